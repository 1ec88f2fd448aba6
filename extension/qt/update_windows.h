#pragma once
// The update service's windows: "Software Update", which offers a release
// with its notes, and the download window with its Cancel, Close and
// Install. Both are top-level, shown modelessly, hidden on close and
// reused by the update manager; message boxes go through the host.

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extension/ide/message_dialogs.h"
#include "extension/ide/update_manager.h"
#include "extension/qt/web_browser.h"

namespace extension::qt {

class TfrmUpdateAvailable final : public QDialog, public ide::IUpdateAvailableWindow {
  Q_OBJECT
 public:
  explicit TfrmUpdateAvailable(QWidget* parent = nullptr);
  ~TfrmUpdateAvailable() override;

  void SetOnResult(ide::TUpdateResultEvent handler) override { OnResult = std::move(handler); }
  // Caption, button ("Install" with a verified installer, else "Download")
  // and message; the chosen action is cleared.
  void SetResponse(const ide::TUpdateCheckResponse& response) override;
  void ShowWindow() override;
  bool IsShowing() const override { return isVisible(); }
  bool IsMinimized() const override { return isMinimized(); }
  void Restore() override;

  const ide::TUpdateCheckResponse& Response() const { return response_; }
  bool InstallerAvailable() const { return installer_available_; }

  QLabel* stMessage;
  QFrame* pnlMain;
  TWebBrowserEx* wbReleaseNotes;
  QPushButton* btnDownloadOrInstall;
  QPushButton* btnRemindMeLater;
  ide::TUpdateResultEvent OnResult;
  // A failure of OnResult stops here (it never crosses the event loop).
  std::function<void(const QString&)> OnError;

 protected:
  // Shown (not restored): the release notes, or the empty page.
  void showEvent(QShowEvent* event) override;
  // Every way of closing reports the chosen action, RemindLater when none
  // was chosen, for a response that offers an update; the window hides.
  void closeEvent(QCloseEvent* event) override;
  // Esc: "Remind Me Later".
  void reject() override;

 private:
  void btnDownloadOrInstallClick();
  void btnRemindMeLaterClick();

  ide::TUpdateCheckResponse response_;
  bool installer_available_ = false;
  std::optional<ide::TUpdateAction> chosen_;
};

class TfrmDownloadUpdate final : public QDialog, public ide::IDownloadWindow {
  Q_OBJECT
 public:
  // `dialogs` asks "Cancel the download?"; `open_file` opens the installer
  // (the system's handler). Both outlive the window.
  TfrmDownloadUpdate(ide::IMessageDialogs& dialogs, std::function<void(const std::string&)> open_file,
                     QWidget* parent = nullptr);

  void StartDownload(const std::string& caption, std::shared_ptr<base::ICancellationTokenSource> source) override;
  std::shared_ptr<base::ICancellationTokenSource> CancellationTokenSource() const override { return source_; }
  void ShowWindow() override;
  bool IsShowing() const override { return isVisible(); }
  // "Download completed.", a full bar, Install enabled and focused; Cancel
  // becomes Close.
  void DownloadCompleted(const std::string& installer_path) override;
  // The message, the bar in its error state; Cancel becomes Close.
  void DownloadFailed(const std::string& message) override;

  const std::string& InstallerPath() const { return installer_path_; }
  // The action btnCancel runs now (actCancel or actClose).
  QAction* CancelButtonAction() const { return cancel_binding_; }
  bool BarInErrorState() const { return bar_error_; }

  QLabel* lblMessage;
  QProgressBar* pbDownload;
  QPushButton* btnCancel;
  QPushButton* btnInstall;
  QAction* actCancel;
  QAction* actClose;
  QAction* actInstall;
  std::function<void(const QString&)> OnError;

 protected:
  // The window manager's close (title bar, Alt+F4) asks as Cancel does,
  // also after the download has completed.
  void closeEvent(QCloseEvent* event) override;
  // Esc: the action btnCancel is bound to.
  void reject() override;

 private:
  void BindCancelButton(QAction* action);
  void CloseWindow();
  void actCancelExecute();
  void actInstallExecute();

  ide::IMessageDialogs& dialogs_;
  std::function<void(const std::string&)> open_file_;
  std::shared_ptr<base::ICancellationTokenSource> source_;
  std::string installer_path_;
  QAction* cancel_binding_ = nullptr;
  bool closing_ = false;
  bool bar_error_ = false;
};

// The host's message boxes as Qt message boxes.
class TQtMessageDialogs final : public ide::IMessageDialogs {
 public:
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
};

class TQtUpdateWindowFactory final : public ide::IUpdateWindowFactory {
 public:
  // Without `open_file` the installer is opened with the system's handler
  // (extension/ide's OpenWithSystemHandler: xdg-open, no shell).
  TQtUpdateWindowFactory(ide::IMessageDialogs& dialogs, std::function<void(const std::string&)> open_file = {})
      : dialogs_(dialogs), open_file_(open_file ? std::move(open_file) : ide::OpenWithSystemHandler) {}
  std::unique_ptr<ide::IUpdateAvailableWindow> CreateUpdateAvailableWindow() override;
  std::unique_ptr<ide::IDownloadWindow> CreateDownloadWindow() override;

 private:
  ide::IMessageDialogs& dialogs_;
  std::function<void(const std::string&)> open_file_;
};

}  // namespace extension::qt
