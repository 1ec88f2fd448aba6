/*
 * Implements two reusable dialogs and the factory that wires them to the host's message boxes. In
 * the first, a button stores a choice and closes the window; the close event then hides it and
 * reports that choice, so the buttons, Esc and the title bar end in one place. The second moves
 * from StartDownload to DownloadCompleted or DownloadFailed, and its second button is rebound from
 * cancelling to closing on the way. Handlers run under a guard that passes exceptions to OnError,
 * which the factory sets after construction.
 */
#include "extension/qt/update_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>

#include "extension/base/log.h"

namespace extension::qt {

namespace {

constexpr const char* kCancelDownloadText = "Cancel the download?";

QString update_text(const std::string& text) { return QString::fromStdString(text); }

// Centred on the screen (no owner window to centre on).
void update_centre(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // The frame, not the client area, is centred, then moved by its top-left: a 400 by 300 frame on
  // a 1000 by 800 area lands at 300, 250.
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

// A failure of a handler stops at the window and goes to its error sink
// (and the log); it never crosses the event loop.
template <class F>
void update_guarded(const std::function<void(const QString&)>& on_error, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    base::LogError("Main", "{}", e.what());
    if (on_error) on_error(QString::fromUtf8(e.what()));
  }
}

}  // namespace

TfrmUpdateAvailable::TfrmUpdateAvailable(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Software Update"));
  setWindowIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(476, 341);

  stMessage = new QLabel(QStringLiteral("New update is available."), this);
  QFont message_font(QStringLiteral("Segoe UI"));
  message_font.setPixelSize(13);
  stMessage->setFont(message_font);

  pnlMain = new QFrame(this);
  pnlMain->setFrameShape(QFrame::NoFrame);
  wbReleaseNotes = new TWebBrowserEx(pnlMain);
  // A foreign page: no bridge, the control's own popup menu (none).
  wbReleaseNotes->RemoveExternal();
  wbReleaseNotes->CustomContextMenu = true;
  wbReleaseNotes->setFocusPolicy(Qt::NoFocus);
  auto* panel_layout = new QVBoxLayout(pnlMain);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  panel_layout->addWidget(wbReleaseNotes);

  btnDownloadOrInstall = new QPushButton(QStringLiteral("Download"), this);
  btnDownloadOrInstall->setDefault(true);
  btnDownloadOrInstall->setAutoDefault(true);
  btnRemindMeLater = new QPushButton(QStringLiteral("Remind Me Later"), this);
  btnRemindMeLater->setAutoDefault(false);
  connect(btnDownloadOrInstall, &QPushButton::clicked, this, [this] { btnDownloadOrInstallClick(); });
  connect(btnRemindMeLater, &QPushButton::clicked, this, [this] { btnRemindMeLaterClick(); });

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnDownloadOrInstall);
  buttons->addWidget(btnRemindMeLater);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stMessage);
  layout->addWidget(pnlMain, 1);
  layout->addLayout(buttons);
  update_centre(*this);
}

TfrmUpdateAvailable::~TfrmUpdateAvailable() = default;

void TfrmUpdateAvailable::SetResponse(const ide::TUpdateCheckResponse& response) {
  response_ = response;
  // A choice left from an earlier response must not be reported for this one.
  chosen_.reset();
  setWindowTitle(update_text(response.AppName + " Update"));
  // The same flag picks the button's text here and its action in btnDownloadOrInstallClick, so the
  // two agree.
  installer_available_ = response.VerifiedInstallerPath.has_value();
  btnDownloadOrInstall->setText(installer_available_ ? QStringLiteral("Install") : QStringLiteral("Download"));
  const ide::TUpdateInfo* offered = ide::OfferedUpdate(response);
  // Nothing offered: the message keeps its previous text, and closeEvent will report no result.
  if (offered == nullptr) return;
  // The three-argument arg() fills the markers in one pass, so a "%2" inside a name is not
  // replaced. Name "App", offered "2.1" and current "2.0" give "App 2.1 is available, you have
  // 2.0".
  stMessage->setText(QStringLiteral("%1 %2 is available, you have %3")
                         .arg(update_text(response.AppName), update_text(offered->Version),
                              update_text(response.CurrentVersion)));
}

void TfrmUpdateAvailable::ShowWindow() {
  show();
  raise();
  activateWindow();
}

void TfrmUpdateAvailable::Restore() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
}

void TfrmUpdateAvailable::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore from the taskbar; reloading
  // then would lose the reader's place in the notes.
  if (event->spontaneous()) return;
  if (response_.ReleaseNotesHtmlPath && !response_.ReleaseNotesHtmlPath->empty()) {
    // The file has to be set first: the browser refuses navigation to a page it was not given.
    wbReleaseNotes->SetPageFile(update_text(*response_.ReleaseNotesHtmlPath));
    wbReleaseNotes->NavigateToPageFile();
  } else {
    wbReleaseNotes->NavigateToBlank();
  }
}

void TfrmUpdateAvailable::btnDownloadOrInstallClick() {
  // Set before close(), which delivers closeEvent before it returns.
  chosen_ = installer_available_ ? ide::TUpdateAction::Install : ide::TUpdateAction::Download;
  close();
}

void TfrmUpdateAvailable::btnRemindMeLaterClick() {
  chosen_ = ide::TUpdateAction::RemindLater;
  close();
}

// Esc takes the button's path, so chosen_ is set and closeEvent does the reporting.
void TfrmUpdateAvailable::reject() { btnRemindMeLaterClick(); }

void TfrmUpdateAvailable::closeEvent(QCloseEvent* event) {
  event->accept();
  // A hidden window reports nothing: only a closing the user saw counts.
  if (!isVisible()) return;
  // No choice means the title bar's close, or the like, and counts as RemindLater.
  const ide::TUpdateAction action = chosen_.value_or(ide::TUpdateAction::RemindLater);
  // The next showing starts without a choice.
  chosen_.reset();
  // Hidden before the handler runs, so IsShowing() is already false there.
  hide();
  if (ide::OfferedUpdate(response_) == nullptr || !OnResult) return;
  // A copy: the handler may set a new response.
  const ide::TUpdateCheckResponse response = response_;
  update_guarded(OnError, [&] { OnResult(response, action); });
}

TfrmDownloadUpdate::TfrmDownloadUpdate(ide::IMessageDialogs& dialogs, std::function<void(const std::string&)> open_file,
                                       QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), open_file_(std::move(open_file)) {
  // Top-level with a taskbar entry of its own and a fixed size.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Software Update"));
  setFixedSize(367, 106);

  lblMessage = new QLabel(QStringLiteral("Downloading..."), this);
  pbDownload = new QProgressBar(this);
  pbDownload->setTextVisible(false);
  actCancel = new QAction(QStringLiteral("Cancel"), this);
  actClose = new QAction(QStringLiteral("Close"), this);
  actInstall = new QAction(QStringLiteral("Install"), this);
  connect(actCancel, &QAction::triggered, this, [this] { actCancelExecute(); });
  connect(actClose, &QAction::triggered, this, [this] { CloseWindow(); });
  connect(actInstall, &QAction::triggered, this, [this] { actInstallExecute(); });

  btnInstall = new QPushButton(this);
  btnInstall->setText(actInstall->text());
  btnInstall->setDefault(true);
  connect(btnInstall, &QPushButton::clicked, actInstall, &QAction::trigger);
  connect(actInstall, &QAction::enabledChanged, btnInstall, &QPushButton::setEnabled);
  btnCancel = new QPushButton(this);
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    // Looked up at each click, so BindCancelButton can swap the action without reconnecting.
    if (cancel_binding_ != nullptr) cancel_binding_->trigger();
  });

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnInstall);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblMessage);
  layout->addWidget(pbDownload);
  layout->addLayout(buttons);
  // A null source sets up the starting state, cancel_binding_ included, without showing the
  // window.
  StartDownload("Software Update", nullptr);
  update_centre(*this);
  hide();
}

void TfrmDownloadUpdate::BindCancelButton(QAction* action) {
  cancel_binding_ = action;
  btnCancel->setText(action->text());
}

void TfrmDownloadUpdate::StartDownload(const std::string& caption,
                                       std::shared_ptr<base::ICancellationTokenSource> source) {
  // The window is reused, so whatever a previous download left (path, error flag, red bar, Close
  // binding) is reset below.
  source_ = std::move(source);
  installer_path_.clear();
  bar_error_ = false;
  setWindowTitle(update_text(caption));
  lblMessage->setText(QStringLiteral("Downloading..."));
  // A busy indicator while the server downloads.
  pbDownload->setStyleSheet(QString());
  pbDownload->setRange(0, 0);
  actInstall->setEnabled(false);
  // enabledChanged fires only on a change, so the button is also set directly.
  btnInstall->setEnabled(false);
  BindCancelButton(actCancel);
  if (source_) ShowWindow();
}

void TfrmDownloadUpdate::ShowWindow() {
  show();
  raise();
  activateWindow();
}

void TfrmDownloadUpdate::DownloadCompleted(const std::string& installer_path) {
  installer_path_ = installer_path;
  lblMessage->setText(QStringLiteral("Download completed."));
  pbDownload->setRange(0, 100);
  pbDownload->setValue(100);
  actInstall->setEnabled(true);
  // From here the button closes without a question, as CloseWindow sets closing_.
  BindCancelButton(actClose);
  btnInstall->setFocus();
}

void TfrmDownloadUpdate::DownloadFailed(const std::string& message) {
  lblMessage->setText(update_text(message));
  // Leaves busy mode with a full bar, so the red chunk covers its whole width.
  pbDownload->setRange(0, 100);
  pbDownload->setValue(100);
  pbDownload->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #c42b1c; }"));
  bar_error_ = true;
  BindCancelButton(actClose);
}

void TfrmDownloadUpdate::actCancelExecute() {
  // Answering No, or an exception from the question, leaves the download and the window as they
  // are; on Yes the source is cancelled before the window closes.
  update_guarded(OnError, [&] {
    if (!dialogs_.Confirm(kCancelDownloadText)) return;
    if (source_) source_->Cancel();
    CloseWindow();
  });
}

void TfrmDownloadUpdate::actInstallExecute() {
  update_guarded(OnError, [&] {
    if (!installer_path_.empty()) open_file_(installer_path_);
  });
  // Outside the guard, so the window closes also when opening the installer throws a
  // std::exception.
  CloseWindow();
}

void TfrmDownloadUpdate::CloseWindow() {
  // closing_ tells closeEvent that the question is settled. close() delivers the event
  // synchronously, so the flag need only span this call.
  closing_ = true;
  close();
  closing_ = false;
}

void TfrmDownloadUpdate::reject() {
  // Triggers the bound action in place of QDialog's own reject, so Esc asks while downloading and
  // just closes afterwards.
  if (cancel_binding_ != nullptr) cancel_binding_->trigger();
}

void TfrmDownloadUpdate::closeEvent(QCloseEvent* event) {
  if (closing_ || !isVisible()) {
    event->accept();
    return;
  }
  // actCancel's question, answered here: a close inside this event would
  // be ignored by the toolkit.
  bool yes = false;
  // yes stays false when the question throws, so a failing dialog keeps the window open.
  update_guarded(OnError, [&] { yes = dialogs_.Confirm(kCancelDownloadText); });
  if (!yes) {
    event->ignore();
    return;
  }
  if (source_) source_->Cancel();
  event->accept();
}

void TQtMessageDialogs::ShowMessage(const std::string& text) {
  QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Lumenar"), update_text(text));
}

bool TQtMessageDialogs::Confirm(const std::string& text) {
  // No is the default button, so a stray Enter declines; any result but Yes is false.
  return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Lumenar"), update_text(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::unique_ptr<ide::IUpdateAvailableWindow> TQtUpdateWindowFactory::CreateUpdateAvailableWindow() {
  auto window = std::make_unique<TfrmUpdateAvailable>();
  // The handler captures the dialogs pointer, not the factory, so the window may outlive the
  // factory but not the dialogs.
  ide::IMessageDialogs* dialogs = &dialogs_;
  window->OnError = [dialogs](const QString& text) { dialogs->ShowMessage(text.toStdString()); };
  return window;
}

std::unique_ptr<ide::IDownloadWindow> TQtUpdateWindowFactory::CreateDownloadWindow() {
  auto window = std::make_unique<TfrmDownloadUpdate>(dialogs_, open_file_);
  ide::IMessageDialogs* dialogs = &dialogs_;
  window->OnError = [dialogs](const QString& text) { dialogs->ShowMessage(text.toStdString()); };
  return window;
}

}  // namespace extension::qt
