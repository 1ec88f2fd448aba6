/*
 * Builds the dock window around the documentation editor frame, and the About and scope dialogs.
 * Show, hide and focus changes of the dock arrive as Qt events and leave through two static
 * callbacks, which are tested for being set before each call. The restoring_ flag mutes the show
 * and hide callbacks while a saved layout is applied, and active_ drops repeated focus reports.
 * The dialogs only collect input: a caller reads the chosen scope or receives the clicked link
 * through a function it supplies.
 */
#include "extension/qt/doc_forms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "extension/base/log.h"
#include "extension/ide/endpoints.h"
#include "support/ini/ini.h"

namespace extension::qt {

// Both events are static, so they belong to the class and not to one window: setting them again
// replaces the former listener for every lens. A listener must clear them before it goes away.
std::function<void(bool, bool)> TfrmDocumentationViewHost::OnDocumentationLensEnabled;
std::function<void(TfrmDocumentationViewHost*, bool)> TfrmDocumentationViewHost::OnDocumentationLensActivation;

TfrmDocumentationViewHost::TfrmDocumentationViewHost(platform::ide::IIdeServices& ide,
                                                     std::unique_ptr<doceditor::IDocHistory> history,
                                                     const std::string& data_dir, QWidget* parent)
    : QDockWidget(QStringLiteral("Documentation Lens"), parent) {
  // QMainWindow finds a dock in its saved layout by object name, so RestoreDocked depends on this
  // string staying the same.
  setObjectName(QStringLiteral("DocumentationView"));
  frame_ = new TDocumentationEditorFrame(ide, std::move(history), data_dir, this);
  setWidget(frame_);
  // The first page the lens shows opens in design mode.
  frame_->Presenter().DesignOnNextReload = true;
  frame_->UpdateToolbars();

  // The two actions are checked before their toggled signals are connected, so building the menu
  // does not call into the frame.
  act_toolbar_ = new QAction(QStringLiteral("Toolbar"), this);
  act_toolbar_->setCheckable(true);
  act_toolbar_->setChecked(true);
  connect(act_toolbar_, &QAction::toggled, this, [this](bool on) { frame_->SetToolbarVisible(on); });
  act_tabs_ = new QAction(QStringLiteral("Tabs"), this);
  act_tabs_->setCheckable(true);
  act_tabs_->setChecked(true);
  connect(act_tabs_, &QAction::toggled, this, [this](bool on) { frame_->SetTabsVisible(on); });
  view_menu_ = new QMenu(QStringLiteral("View"), this);
  view_menu_->setObjectName(QStringLiteral("mmView"));
  view_menu_->addAction(act_toolbar_);
  view_menu_->addAction(act_tabs_);
  view_menu_->addSeparator();
  QAction* on_top = view_menu_->addAction(QStringLiteral("StayOnTop"));
  on_top->setCheckable(true);
  // Qt hides a widget when its window flags change, so a floating lens has to be shown again.
  connect(on_top, &QAction::toggled, this, [this](bool on) {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (isFloating()) show();
  });
  QAction* dockable = view_menu_->addAction(QStringLiteral("Dockable"));
  dockable->setCheckable(true);
  dockable->setChecked(true);
  // Switching off floats the lens before its dock areas are taken away, so it is not left docked
  // where docking is forbidden. Switching on only allows docking again; the lens stays where it
  // is.
  connect(dockable, &QAction::toggled, this, [this](bool on) {
    if (!on) setFloating(true);
    setAllowedAreas(on ? Qt::AllDockWidgetAreas : Qt::NoDockWidgetArea);
  });
  frame_->PageMenu()->addMenu(view_menu_);
  // The lens is active while the focus is inside it: a docked lens shares
  // its window with the code editor, so window activation alone says little.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    Activated(now != nullptr && (now == this || isAncestorOf(now)));
  });
  // Docking keeps the frame and its page; the page's focused element gets
  // the focus back.
  connect(this, &QDockWidget::topLevelChanged, this, [this] {
    // Refocusing is a convenience: the move has already happened, and an exception must not escape
    // from a slot into Qt's event loop.
    try {
      frame_->Presenter().RefocusActiveElement();
    } catch (const std::exception&) {
    }
  });
}

// Qt would drop the connection by itself only in ~QObject, which runs after ~QWidget has deleted
// the children. Their focus changes would then still reach Activated on a partly destroyed lens.
TfrmDocumentationViewHost::~TfrmDocumentationViewHost() { disconnect(focus_watch_); }

// The mode is set before Reload so that it applies to this reload and not to the following one.
void TfrmDocumentationViewHost::ReloadDocumentation(bool design_mode) {
  frame_->Presenter().DesignOnNextReload = design_mode;
  frame_->Presenter().Reload();
}

bool TfrmDocumentationViewHost::FocusEditor() { return frame_->Presenter().FocusSummary(); }

void TfrmDocumentationViewHost::SetSwitchShortcut(const QKeySequence& shortcut) {
  frame_->Action("actSwitchToCodeEditor")->setShortcut(shortcut);
}

// Removes every receiver of the action's triggered signal before connecting the new one.
// ShowDocumentationLensMode calls this each time it runs, and without the disconnect one click
// would run several handlers. An empty handler leaves the action without effect.
void TfrmDocumentationViewHost::SetSwitchHandler(std::function<void()> handler) {
  QAction* action = frame_->Action("actSwitchToCodeEditor");
  disconnect(action, &QAction::triggered, nullptr, nullptr);
  connect(action, &QAction::triggered, this, [handler = std::move(handler)] {
    if (handler) handler();
  });
}

// Applies the saved toolbar and tab states, then shows the lens if it was saved visible and
// somebody listens. A saved "Visible" of false does not hide a lens that is already open.
void TfrmDocumentationViewHost::LoadWindowState(const support::ini::IniFile& desktop, const std::string& section) {
  const bool visible = desktop.read_bool(section, "Visible", false);
  act_toolbar_->setChecked(desktop.read_bool(section, "Toolbar", true));
  act_tabs_->setChecked(desktop.read_bool(section, "Tabs", true));
  // setChecked emits toggled only on a change. With "Toolbar" saved as true and the action already
  // checked nothing would reach the frame, so both states are also applied directly.
  frame_->SetToolbarVisible(act_toolbar_->isChecked());
  frame_->SetTabsVisible(act_tabs_->isChecked());
  if (visible && OnDocumentationLensEnabled) {
    // The flag silences showEvent, which would report design mode true; the explicit call after it
    // reports (true, false) instead.
    restoring_ = true;
    show();
    restoring_ = false;
    OnDocumentationLensEnabled(true, false);
  }
}

// The values come from the frame, which holds the real state of its bars, and not from the menu's
// check marks.
void TfrmDocumentationViewHost::SaveWindowState(support::ini::IniFile& desktop, const std::string& section) const {
  (void)desktop.write_bool(section, "Toolbar", frame_->ToolbarVisible());
  (void)desktop.write_bool(section, "Tabs", frame_->GetTabsVisible());
}

// restoreDockWidget may show the lens as part of restoring it, so the flag covers both that call
// and the hide after it. Neither then reaches the listener as a change made by the user.
bool TfrmDocumentationViewHost::RestoreDocked(QMainWindow* site) {
  restoring_ = true;
  const bool restored = site->restoreDockWidget(this);
  hide();
  restoring_ = false;
  return restored;
}

// The base class handles the event first, and the lens already counts as visible when the listener
// runs. ShowDocumentationLensMode relies on that to skip a second reload.
void TfrmDocumentationViewHost::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  if (!restoring_ && OnDocumentationLensEnabled) OnDocumentationLensEnabled(true, true);
}

void TfrmDocumentationViewHost::hideEvent(QHideEvent* event) {
  QDockWidget::hideEvent(event);
  if (!restoring_ && OnDocumentationLensEnabled) OnDocumentationLensEnabled(false, true);
}

void TfrmDocumentationViewHost::closeEvent(QCloseEvent* event) {
  // Hiding follows and tells the event.
  QDockWidget::closeEvent(event);
}

// Focus changes and window deactivation can both report the same loss: the first call stores
// false, and a second one with false returns at once, so the listener runs and the edits are
// flushed once per change. active_ is set before the listener is called, so a nested report of the
// same state ends here too.
void TfrmDocumentationViewHost::Activated(bool active) {
  if (active == active_) return;
  active_ = active;
  try {
    if (OnDocumentationLensActivation) OnDocumentationLensActivation(this, active);
    // Pending edits are saved when the lens loses the focus.
    // ... without pulling the focus back into the page.
    if (!active) {
      auto& presenter = frame_->Presenter();
      presenter.RefocusAfterSave = false;
      // The flag is put back on the normal and on the throwing path, so a failed flush does not
      // change how later saves treat the focus. The rethrown exception goes to the outer handler,
      // which logs it.
      try {
        presenter.FlushChanges();
      } catch (...) {
        presenter.RefocusAfterSave = true;
        throw;
      }
      presenter.RefocusAfterSave = true;
    }
  } catch (const std::exception& e) {
    if (active) {
      base::LogError("Main", e, "Error in TfrmDocumentationViewHost.Activate: {}", e.what());
    } else {
      base::LogError("Main", e, "Error in TfrmDocumentationViewHost.Deactivate: {}", e.what());
    }
  }
}

// Only the loss is taken from the window; gaining the focus is left to the focusChanged
// connection, because an activated host window may have its focus in the code editor.
bool TfrmDocumentationViewHost::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) Activated(false);
  return QDockWidget::event(event);
}

// ---- dialogs ----

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  resize(487, 532);
  auto* layout = new QVBoxLayout(this);
  // The product's picture to the left of the title and the notice.
  auto* head = new QHBoxLayout();
  image_ = new QLabel(this);
  image_->setObjectName(QStringLiteral("imgProduct"));
  image_->setAlignment(Qt::AlignTop);
  image_->hide();
  head->addWidget(image_);
  auto* head_text = new QVBoxLayout();
  version_ = new QLabel(QStringLiteral("Version %S"), this);
  version_->setObjectName(QStringLiteral("lblVersion"));
  QFont bold = version_->font();
  bold.setBold(true);
  bold.setPointSize(11);
  version_->setFont(bold);
  head_text->addWidget(version_);
  auto* notice = new QLabel(QStringLiteral("Documentation and code insight for Object Pascal projects."), this);
  notice->setWordWrap(true);
  head_text->addWidget(notice);
  head->addLayout(head_text, 1);
  layout->addLayout(head);
  // The length is passed along, so the constant needs no terminating zero.
  const QString site = QString::fromUtf8(ide::endpoints::kWebsite.data(), ide::endpoints::kWebsite.size());
  // A single arg call replaces both %1 marks, so the address serves as link target and as visible
  // text.
  auto* website = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(site), this);
  website->setObjectName(QStringLiteral("lblWebsite"));
  website->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // QLabel does not open links by itself unless told to; a click only emits this signal, and
  // without OnOpenUrl it has no effect.
  connect(website, &QLabel::linkActivated, this, [this](const QString& url) {
    if (OnOpenUrl) OnOpenUrl(url);
  });
  layout->addWidget(website);
  auto* ack = new QLabel(QStringLiteral("Acknowledgements"), this);
  ack->setFont(bold);
  layout->addWidget(ack);
  credits_ = new QPlainTextEdit(this);
  credits_->setObjectName(QStringLiteral("mmCredits"));
  credits_->setReadOnly(true);
  credits_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(credits_, 1);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  ok->setFixedSize(90, 25);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  ok->setFocus();
}

// Replaces the whole label, so the caller passes the complete line and not just a number.
void TfrmAbout::SetVersionText(const QString& title) { version_->setText(title); }

// The image format is detected from the bytes. Empty or unreadable bytes also hide a picture set
// earlier, so a failed call does not leave the old one on screen.
void TfrmAbout::SetProductImage(const QByteArray& bytes) {
  QPixmap picture;
  if (bytes.isEmpty() || !picture.loadFromData(bytes)) {
    image_->hide();
    return;
  }
  image_->setPixmap(picture);
  image_->show();
}

// When the file is missing or cannot be opened, the box keeps the text it had. The content is read
// as UTF-8.
void TfrmAbout::LoadCredits(const QString& file_name) {
  QFile file(file_name);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
  credits_->setPlainText(QString::fromUtf8(file.readAll()));
}

// The button ids are the positions in the item list, and GetScopeIndex returns them as the scope.
// Reordering the items therefore changes the meaning of the result for the callers.
TfrmScopeDialog::TfrmScopeDialog(const QString& caption, std::function<void()> options, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Scope"), this);
  group->setObjectName(QStringLiteral("rgScope"));
  auto* group_layout = new QVBoxLayout(group);
  scope_ = new QButtonGroup(this);
  const char* items[] = {"Current File", "Open Files", "Active Project", "Project Group"};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(items[i]), group);
    scope_->addButton(radio, i);
    group_layout->addWidget(radio);
  }
  scope_->button(0)->setChecked(true);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(this);
  // The Options button exists only for a non-empty function, which is why its click handler calls
  // the function without a test. ResetRole emits neither accepted nor rejected, so the dialog
  // stays open.
  if (options) {
    QPushButton* opt = buttons->addButton(QStringLiteral("Options..."), QDialogButtonBox::ResetRole);
    opt->setObjectName(QStringLiteral("btnOptions"));
    // An auto-default button becomes the default while it has the focus; this keeps Enter on OK.
    opt->setAutoDefault(false);
    connect(opt, &QPushButton::clicked, this, [options = std::move(options)] { options(); });
  }
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  scope_->button(0)->setFocus();
}

// checkedId is -1 when no button is checked, and that falls back to 0, Current File. With "Active
// Project" checked the id and the result are both 2.
uint8_t TfrmScopeDialog::GetScopeIndex() const {
  const int id = scope_->checkedId();
  return static_cast<uint8_t>(id < 0 ? 0 : id);
}

// The caller owns the dialog through the returned pointer even when a parent is given. It must be
// released before the parent goes, because a Qt parent deletes its remaining children.
std::unique_ptr<TfrmScopeDialog> CreateFormatDocDialog(std::function<void()> options, QWidget* parent) {
  auto dialog = std::make_unique<TfrmScopeDialog>(QStringLiteral("Format Documentation"), std::move(options), parent);
  dialog->resize(332, 167);
  return dialog;
}

// The empty function leaves the dialog without an Options button.
std::unique_ptr<TfrmScopeDialog> CreateCheckDocDialog(QWidget* parent) {
  auto dialog = std::make_unique<TfrmScopeDialog>(QStringLiteral("Check Documentation"), std::function<void()>{}, parent);
  dialog->resize(366, 160);
  return dialog;
}

}  // namespace extension::qt
