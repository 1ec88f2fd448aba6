/*
 * Owns the documentation lens, its controller and the navigator, and connects them to the IDE.
 * Windows are created on demand and given the current provider, edit function and dialog hooks;
 * SetDocProvider later passes a new provider to everything that is open. The lens reports through
 * its static events, which enable, suspend or resume the controller that follows the caret. The
 * controller refers to the lens's presenter, so it is created after the lens and freed before it.
 * Page edits are flushed before the IDE asks about saving and when the view is unregistered.
 */
#include "extension/qt/doc_views.h"

#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QTreeView>

#include <filesystem>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/threading.h"
#include "extension/doceditor/history_adapter.h"
#include "extension/doceditor/lens_controller.h"
#include "extension/doceditor/presenter.h"
#include "extension/ide/structure_tree_data_provider.h"
#include "extension/qt/doc_editor_frame.h"
#include "extension/qt/doc_forms.h"
#include "extension/qt/doc_navigator.h"
#include "extension/qt/hyperlink_adapter.h"
#include "extension/qt/hyperlink_form.h"
#include "extension/qt/structure_view.h"
#include "extension/tessel/active_editor_provider.h"
#include "extension/tessel/key_binding.h"
#include "extension/tessel/utils.h"
#include "support/ini/ini.h"

namespace extension::qt {

namespace {

constexpr std::string_view kViewsLog = "Main";

// Zero means no shortcut and gives an empty sequence, which clears the one on the action. Other
// values go through their text form, parsed as PortableText so that the user's language does not
// matter.
QKeySequence doc_views_key(platform::ide::TShortCut shortcut) {
  if (shortcut == 0) return {};
  return QKeySequence::fromString(QString::fromStdString(tessel::ShortCutToText(shortcut)), QKeySequence::PortableText);
}

// Before the IDE asks about modified buffers, the pages' edits reach them.
class DocViewsSaveNotifier final : public platform::ide::IIdeNotifier {
 public:
  // Keeps a plain reference, so the notifier must be removed before the views go;
  // ~TDocumentationViews does that first.
  explicit DocViewsSaveNotifier(TDocumentationViews& views) : views_(views) {}
  void FileNotification(platform::ide::TOTAFileNotification, const std::string&, bool&) override {}
  void BeforeSaveQuery() override { views_.FlushEdits(); }

 private:
  TDocumentationViews& views_;
};

// The lens in the IDE's desktop, section "DocumentationView".
class DocViewsDesktopForm final : public platform::ide::IDesktopForm {
 public:
  // The lens is looked up through a function on every call, because it can be created and deleted
  // while this registration stays in place.
  DocViewsDesktopForm(std::function<TfrmDocumentationViewHost*()> lens, std::function<void()> create)
      : lens_(std::move(lens)), create_(std::move(create)) {}
  bool Exists() const override { return lens_() != nullptr; }
  bool IsVisible() const override { return lens_() != nullptr && lens_()->isVisible(); }
  // Loading a desktop creates the lens if there is none, since its saved visibility can only be
  // applied to an existing window.
  void LoadWindowState(const support::ini::IniFile& desktop, const std::string& section) override {
    if (lens_() == nullptr) create_();
    if (TfrmDocumentationViewHost* lens = lens_()) lens->LoadWindowState(desktop, section);
  }
  // Unlike loading, saving does not create a lens: without one the section is left untouched.
  void SaveWindowState(support::ini::IniFile& desktop, const std::string& section, bool) override {
    if (TfrmDocumentationViewHost* lens = lens_()) lens->SaveWindowState(desktop, section);
  }

 private:
  std::function<TfrmDocumentationViewHost*()> lens_;
  std::function<void()> create_;
};

constexpr const char* kLensDesktopSection = "DocumentationView";

}  // namespace

// Takes over the lens's static events, so only one object of this class can be connected at a
// time: a second one would redirect the events, and its destructor would clear them. The provider
// and images are fetched before the events are set, since a handler may need them at once.
TDocumentationViews::TDocumentationViews(ide::TBootstrapper& bootstrapper, std::function<QMainWindow*()> dock_site)
    : boot_(bootstrapper), dock_site_(std::move(dock_site)) {
  images_ = boot_.ImageService()->GetImageListProvider(image_owner_);
  provider_ = boot_.SharedDocProvider();
  TfrmDocumentationViewHost::OnDocumentationLensEnabled = [this](bool enabled, bool design_mode) {
    DoNotifyDocumentationLensEnabled(enabled, design_mode);
  };
  TfrmDocumentationViewHost::OnDocumentationLensActivation = [this](TfrmDocumentationViewHost*, bool activated) {
    DoDocLensActivation(activated);
  };
  ide_notifier_ = boot_.Ide().AddNotifier(std::make_shared<DocViewsSaveNotifier>(*this));
}

// The order matters. The notifier and the static events go first, so that nothing calls back into
// a half-destroyed object while the windows close. The controller goes before the lens because it
// refers to the lens's presenter.
TDocumentationViews::~TDocumentationViews() {
  if (ide_notifier_ != 0) boot_.Ide().RemoveNotifier(ide_notifier_);
  TfrmDocumentationViewHost::OnDocumentationLensEnabled = nullptr;
  TfrmDocumentationViewHost::OnDocumentationLensActivation = nullptr;
  FreeLensController();
  FreeNavigator();
  delete lens_.data();
}

TfrmDocumentationViewHost* TDocumentationViews::LensForm() const { return lens_.data(); }
TfrmDocNavigator* TDocumentationViews::Navigator() const { return navigator_.data(); }

// Gives the folder of the settings file with a closing slash: "/cfg/settings.ini" becomes "/cfg/".
// Callers append file names directly, as in "/cfg/LastRun.ini", so the slash must stay.
std::string TDocumentationViews::DataDir() const {
  return std::filesystem::path(ide::TBootstrapper::Settings().SettingsPath).parent_path().string() + "/";
}

// Uses the user interface's error display when one is installed, and otherwise only the log.
void TDocumentationViews::ReportError(const std::string& text) const {
  if (ide::TBootstrapper::Ui().ShowError) {
    ide::TBootstrapper::Ui().ShowError(text);
  } else {
    base::LogError(kViewsLog, "{}", text);
  }
}

// Undoing the registration is left to the returned object. It captures this object, so it has to
// be disposed of while the views still exist.
tessel::IDisposablePtr TDocumentationViews::RegisterDocumentationView() {
  auto* desktop = boot_.Ide().DesktopServices();
  int desktop_index = 0;
  if (desktop != nullptr) {
    desktop_index = desktop->RegisterDesktopForm(
        kLensDesktopSection, std::make_shared<DocViewsDesktopForm>([this] { return lens_.data(); }, [this] { CreateLens(); }));
  }
  return tessel::MakeDisposable([this, desktop_index] {
    // Index 0 stands for not registered. The services are asked for again instead of being kept,
    // as they may be gone by now.
    if (desktop_index != 0) {
      if (auto* services = boot_.Ide().DesktopServices()) services->UnregisterDesktopForm(desktop_index);
    }
    // The server still runs: what the pages hold reaches the buffers.
    FlushEdits();
    // The controller follows the caret into the lens's presenter: it stops
    // before the window goes (it is freed with the bootstrapper).
    if (controller_) controller_->SetEnabled(false);
    delete lens_.data();
  });
}

void TDocumentationViews::FlushEdits() {
  std::vector<doceditor::TDocEditorPresenter*> presenters;
  if (lens_) presenters.push_back(&lens_->GetPresenter());
  if (navigator_) presenters.push_back(&navigator_->GetPresenter());
  for (doceditor::TDocEditorPresenter* presenter : presenters) {
    // Each presenter has its own handler, so a failed flush in the lens does not keep the
    // navigator's edits from being saved.
    try {
      presenter->FlushPageEdits();
    } catch (const std::exception& e) {
      ReportError(std::string("The documentation edit was not saved: ") + e.what());
    }
  }
}

// Only the open pages change; the provider stays until SetDocProvider brings another.
void TDocumentationViews::ServerStopped(const std::string& text) {
  if (lens_) lens_->GetPresenter().ShowMessagePage(text);
  if (navigator_) navigator_->GetPresenter().ShowMessagePage(text);
}

// The shortcut is remembered even without a lens; ShowDocumentationLensMode sets it on one created
// later.
void TDocumentationViews::SetLensSwitchShortcut(platform::ide::TShortCut shortcut) {
  lens_shortcut_ = shortcut;
  if (lens_) lens_->SetSwitchShortcut(doc_views_key(shortcut));
}

// The provider is stored first, because InitializeStructureView reads it from the member when the
// trees are rebuilt below.
void TDocumentationViews::SetDocProvider(const std::shared_ptr<lsp::IDocProvider>& provider) {
  provider_ = provider;
  if (lens_) lens_->GetPresenter().SetDocProvider(provider_);
  if (controller_) controller_->SetDocProvider(provider_);
  if (navigator_) navigator_->GetPresenter().SetDocProvider(provider_);
  // The open trees hold nodes loaded through the old server: each starts
  // again over the new one.
  for (TfrmStructureView* view : StructureViews()) {
    // A tree that fails is logged and skipped, so the remaining trees still get the new provider.
    try {
      InitializeStructureView(*view);
    } catch (const std::exception& e) {
      base::LogError(kViewsLog, e, "A structure view did not take the new server");
    }
  }
  // Subscribing comes after the loop, because ConnectSelection needs the tree in its newly
  // initialised state.
  if (navigator_) navigator_->ConnectSelection();
}

// Runs once for the navigator and again whenever the lens mode is set, so its hooks are assigned
// and not added to. `window` becomes the parent of the hyperlink dialogs and is captured as a
// plain pointer: it must be the window that holds this presenter.
void TDocumentationViews::WirePresenter(doceditor::TDocEditorPresenter& presenter, QWidget* window) {
  presenter.SetDocProvider(provider_);
  presenter.SetXmlDocConfiguration(boot_.XmlDocConfiguration());
  presenter.SetApplyEdit([this](const jsonrpc::TWorkspaceEdit& edit) { boot_.ApplyEdit(edit); });
  // The hyperlink dialogs' trees are structure views of their own.
  presenter.CreateHyperlinkDialog = [window] { return std::make_unique<THyperlinkDialogAdapter>(window); };
  presenter.OnInitStructureView = [this](void* dialog) {
    auto* adapter = dynamic_cast<THyperlinkDialogAdapter*>(static_cast<doceditor::IHyperlinkDialog*>(dialog));
    if (adapter == nullptr) return;
    // Registering the dialog's tree also lets SetDocProvider reach it while the dialog is open.
    DoStructureViewCreated(*adapter->Form().StructureView);
    adapter->Form().FollowTreeSelection();
  };
}

// Every tree gets a data provider of its own, while the documentation provider and the images are
// shared.
void TDocumentationViews::InitializeStructureView(TfrmStructureView& view) {
  view.Initialize(std::make_shared<ide::TStructureTreeDataProvider>(boot_.Ide(), provider_), images_);
}

// Used for the trees of hyperlink dialogs. The list holds guarded pointers that turn null when a
// dialog is deleted; those are removed on the next addition, so the list does not grow with every
// dialog opened.
void TDocumentationViews::DoStructureViewCreated(TfrmStructureView& view) {
  InitializeStructureView(view);
  // Closed dialogs leave their places.
  std::erase_if(views_, [](const QPointer<TfrmStructureView>& open) { return open.isNull(); });
  views_.emplace_back(&view);
  view.RevealActiveFile(boot_.GetActiveFileInfo());
}

// The navigator's tree is not kept in views_, because ShowDocumentationNavigator initialises it
// directly. It is added here separately and so appears once.
std::vector<TfrmStructureView*> TDocumentationViews::StructureViews() const {
  std::vector<TfrmStructureView*> open;
  if (navigator_) open.push_back(navigator_->fStructureView);
  for (const auto& view : views_) {
    if (!view.isNull()) open.push_back(view.data());
  }
  return open;
}

// Creates the controller on first use. It is bound to the presenter of the lens, so calling this
// with neither a controller nor a lens is an error and throws.
doceditor::TDocLensController& TDocumentationViews::GetLensController() {
  if (!controller_) {
    if (lens_.isNull()) throw base::EAssertionFailed("Assertion failure");
    controller_ = std::make_unique<doceditor::TDocLensController>(
        boot_.Ide(), lens_->GetPresenter(), provider_, std::make_shared<tessel::TActiveEditorProvider>(boot_.Ide()));
  }
  return *controller_;
}

// Does nothing when a lens exists, so callers need not check. Without a dock site the lens becomes
// a window without a parent, and no dock size is planned.
void TDocumentationViews::CreateLens() {
  if (!lens_.isNull()) return;
  QMainWindow* site = dock_site_ ? dock_site_() : nullptr;
  lens_ = new TfrmDocumentationViewHost(boot_.Ide(), std::make_unique<doceditor::TDocHistoryAdapter>(), DataDir(),
                                        site);
  // An explicit hide keeps Qt from showing the new child together with its parent window.
  lens_->hide();
  // Docked where the host's saved layout had it; else on the right, where
  // the page takes most of the height it shares with other docks.
  if (site != nullptr && !lens_->RestoreDocked(site)) {
    site->addDockWidget(Qt::RightDockWidgetArea, lens_);
    // Sized when first shown: a hidden dock takes no size.
    size_lens_on_show_ = true;
  }
  lens_->EditorFrame().OnError = [this](const QString& text) { ReportError(text.toStdString()); };
  WirePresenter(lens_->GetPresenter(), lens_.data());
}

// Prepares the lens without showing it. On the first call it creates and enables the controller
// and waits for its first load; if GetLensController already ran, as it does in
// DoNotifyDocumentationLensEnabled, that wait is skipped.
void TDocumentationViews::ShowDocumentationLensMode(bool design_mode) {
  CreateLens();
  WirePresenter(lens_->GetPresenter(), lens_.data());
  if (!controller_) {
    doceditor::TDocLensController& controller = GetLensController();
    controller.SetEnabled(true);
    // Until the first element is shown; no progress window.
    base::WaitForTaskWithProgress(controller.Reload(), [](const std::shared_ptr<base::ITask<>>&) {}, 300);
  }
  lens_->SetSwitchHandler([this] {
    auto* editors = boot_.Ide().EditorServices();
    if (editors == nullptr) return;
    if (auto view = editors->TopView()) tessel::ShowEditView(view);
  });
  lens_->SetSwitchShortcut(doc_views_key(lens_shortcut_));
  // A visible lens is not reloaded. When ShowDocumentationLens shows the window, showEvent leads
  // back here with the lens already visible, so the page prepared a moment ago is kept.
  if (!lens_->isVisible() && controller_->Enabled()) lens_->ReloadDocumentation(design_mode);
}

// The page is prepared before the window appears, and the focus is set last, once there is a
// visible window to take it.
void TDocumentationViews::ShowDocumentationLens() {
  ShowDocumentationLensMode(true);
  lens_->show();
  if (size_lens_on_show_) {
    // The flag is cleared before the checks, so the size is given only once and later changes by
    // the user are kept. With a host 900 high the lens gets 900 * 2 / 3 = 600.
    size_lens_on_show_ = false;
    if (auto* site = qobject_cast<QMainWindow*>(lens_->parentWidget()); site != nullptr && !lens_->isFloating())
      site->resizeDocks({lens_}, {site->height() * 2 / 3}, Qt::Vertical);
  }
  // Brings the lens to the front when it shares its place with other docks as a tab.
  lens_->raise();
  lens_->FocusEditor();
}

// Runs inside the lens's show and hide events, so exceptions are logged here and not passed into
// Qt. On showing, the controller is enabled before the mode is set, because
// ShowDocumentationLensMode reloads only for an enabled controller.
void TDocumentationViews::DoNotifyDocumentationLensEnabled(bool enabled, bool design_mode) {
  try {
    base::LogDebug(kViewsLog, "DocLens Enabled: {}", enabled ? -1 : 0);
    GetLensController().SetEnabled(enabled);
    if (enabled) {
      ShowDocumentationLensMode(design_mode);
      lens_->GetPresenter().FocusSummaryPending = true;
    }
  } catch (const std::exception& e) {
    base::LogError(kViewsLog, e, "TBootstrapper.DoNotifyDocumentationLensEnabled Exception.");
  }
}

// The controller is suspended while the user works inside the lens and enabled again when the
// focus leaves.
void TDocumentationViews::DoDocLensActivation(bool activated) {
  try {
    base::LogDebug(kViewsLog, "DocLens Activated: {}", activated ? -1 : 0);
    if (activated) {
      GetLensController().Suspend();
    } else if (lens_ && lens_->isVisible()) {
      GetLensController().SetEnabled(true);
    }
  } catch (const std::exception& e) {
    base::LogError(kViewsLog, e, "TBootstrapper.DoDocLensActivation Exception.");
  }
}

// Creates the window on the first call and brings the existing one forward afterwards. The active
// file is revealed in both cases.
void TDocumentationViews::ShowDocumentationNavigator() {
  if (navigator_.isNull()) {
    const std::string data_dir = DataDir();
    navigator_ = new TfrmDocNavigator(boot_.Ide(), std::make_unique<doceditor::TDocHistoryAdapter>(), data_dir,
                                      data_dir + "LastRun.ini");
    // The tree is initialised before ConnectSelection, which would otherwise find no controller,
    // and the presenter gets its provider before a selection can ask it for a page.
    InitializeStructureView(*navigator_->fStructureView);
    WirePresenter(navigator_->GetPresenter(), navigator_.data());
    navigator_->fEditorFrame->OnError = [this](const QString& text) { ReportError(text.toStdString()); };
    navigator_->ConnectSelection();
  } else if (navigator_->isMinimized()) {
    navigator_->showNormal();
  }
  navigator_->fStructureView->RevealActiveFile(boot_.GetActiveFileInfo());
  navigator_->show();
  navigator_->raise();
  navigator_->FocusStructureView();
}

// Has to run while the lens still exists, as the controller refers to its presenter. A later
// GetLensController call creates a new one.
void TDocumentationViews::FreeLensController() {
  controller_.reset();
}

// Deleting a null pointer has no effect, so this may be called when no navigator is open.
void TDocumentationViews::FreeNavigator() {
  delete navigator_.data();
}

}  // namespace extension::qt
