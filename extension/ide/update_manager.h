#pragma once
// The extension's update service: when to ask its own language server for
// a release ("tarnwell/update/check"), whether to offer one in the
// "Software Update" window, how often to remind the user of it, and the
// download ("tarnwell/update/download") with its window. The extension
// never talks to the maker's update service itself.
//
// Main thread only, except the service's tasks: a check's result comes to
// the main thread synchronously, a download's result is queued there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "extension/base/cancellation.h"
#include "extension/base/threading.h"
#include "extension/ide/message_dialogs.h"
#include "extension/ide/update_options.h"
#include "extension/ide/update_schedule.h"
#include "extension/jsonrpc/protocol_messages.h"
#include "platform/ide/services.h"

namespace extension::lsp {
class TLanguageClient;
}

namespace extension::ide {

using jsonrpc::TUpdateCheckMode;
using jsonrpc::TUpdateCheckRequestParams;
using jsonrpc::TUpdateCheckResponse;
using jsonrpc::TUpdateDownloadParams;
using jsonrpc::TUpdateDownloadResponse;
using jsonrpc::TUpdateInfo;

// What the user chose in the update window.
enum class TUpdateAction : uint8_t { Download = 0, Install = 1, RemindLater = 2 };
using TUpdateResultEvent = std::function<void(const TUpdateCheckResponse& response, TUpdateAction action)>;

// The update offered by a response: the minor one when there is one, else
// the major one; null with neither.
const TUpdateInfo* OfferedUpdate(const TUpdateCheckResponse& response);

class IUpdateService {
 public:
  virtual ~IUpdateService() = default;
  virtual std::shared_ptr<base::ITask<TUpdateCheckResponse>> CheckForUpdates(const TUpdateCheckRequestParams& params,
                                                                            base::TCancellationToken token) = 0;
  virtual std::shared_ptr<base::ITask<TUpdateDownloadResponse>> DownloadUpdate(const TUpdateDownloadParams& params,
                                                                              base::TCancellationToken token) = 0;
};

// The two requests on the language client's connection.
class TUpdateService final : public IUpdateService {
 public:
  // The client is not owned and outlives the service.
  explicit TUpdateService(lsp::TLanguageClient& client) : client_(client) {}
  std::shared_ptr<base::ITask<TUpdateCheckResponse>> CheckForUpdates(const TUpdateCheckRequestParams& params,
                                                                    base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<TUpdateDownloadResponse>> DownloadUpdate(const TUpdateDownloadParams& params,
                                                                      base::TCancellationToken token) override;

 private:
  lsp::TLanguageClient& client_;
};

// The "Software Update" window (shown modelessly, hidden on close, reused).
class IUpdateAvailableWindow {
 public:
  virtual ~IUpdateAvailableWindow() = default;
  // Called once per closing, by every way of closing, when the response
  // offers an update.
  virtual void SetOnResult(TUpdateResultEvent handler) = 0;
  virtual void SetResponse(const TUpdateCheckResponse& response) = 0;
  // Shows the window and brings it forward.
  virtual void ShowWindow() = 0;
  virtual bool IsShowing() const = 0;
  virtual bool IsMinimized() const = 0;
  // From minimised to its normal state.
  virtual void Restore() = 0;
};

// The download window.
class IDownloadWindow {
 public:
  virtual ~IDownloadWindow() = default;
  // A new download: back to "Downloading...", the caption, the source its
  // Cancel cancels; shown.
  virtual void StartDownload(const std::string& caption, std::shared_ptr<base::ICancellationTokenSource> source) = 0;
  virtual std::shared_ptr<base::ICancellationTokenSource> CancellationTokenSource() const = 0;
  virtual void ShowWindow() = 0;
  virtual bool IsShowing() const = 0;
  virtual void DownloadCompleted(const std::string& installer_path) = 0;
  virtual void DownloadFailed(const std::string& message) = 0;
};

class IUpdateWindowFactory {
 public:
  virtual ~IUpdateWindowFactory() = default;
  virtual std::unique_ptr<IUpdateAvailableWindow> CreateUpdateAvailableWindow() = 0;
  virtual std::unique_ptr<IDownloadWindow> CreateDownloadWindow() = 0;
};

// What the manager uses of its host; all of it outlives the manager.
struct TUpdateManagerHost {
  platform::ide::IIdeServices* Ide = nullptr;  // the timer
  IUpdateWindowFactory* Windows = nullptr;
  IMessageDialogs* Dialogs = nullptr;
  // The local time now (LocalNow; tests pass their clock).
  std::function<base::TDateTime()> Now;
  // Opens a file with the system's handler (OpenWithSystemHandler); raises
  // on failure.
  std::function<void(const std::string&)> OpenFile;
};

// Runs `xdg-open` with the path as its one argument (no shell);
// EInOutError naming the path when that fails.
void OpenWithSystemHandler(const std::string& path);

class TUpdateManager {
 public:
  static constexpr uint32_t kFirstCheckDelayMs = 300000;  // 5 minutes after Start
  static constexpr uint32_t kCheckIntervalMs = 7200000;   // 2 hours, and the longest back-off
  static constexpr const char* kDownloadFailedText = "Failed to download update";
  static constexpr const char* kUpToDateFormat = "{} (Version {}) is up to date.";

  // Reads the schedule from `schedule_file_name` when it exists; the timer
  // is made disabled with the first delay.
  TUpdateManager(std::shared_ptr<IUpdateService> service, std::string updates_dir, std::string schedule_file_name,
                 TUpdateManagerHost host);
  // Frees the timer and both windows; results still on their way find
  // nothing.
  ~TUpdateManager();
  TUpdateManager(const TUpdateManager&) = delete;
  TUpdateManager& operator=(const TUpdateManager&) = delete;

  // At start and on every change of the "Update" settings. While AutoCheck
  // is off the timer does not run (no automatic request is sent); turning
  // it on starts the timer with its current interval when it was meant to
  // run.
  void SetOptions(const TUpdateOptions& options);
  // Starts the timer: the first automatic check comes after 5 minutes.
  void Start();
  // A shown update window is restored or brought forward, a shown download
  // window brought forward, and nothing is sent. Otherwise the request goes
  // out (Manual resets the schedule first); creating the updates folder may
  // raise EInOutError.
  void CheckForUpdates(TUpdateCheckMode mode);
  void ShowDownloadForm(const std::string& app_name, const TUpdateInfo& update);

  const TUpdateSchedule& Schedule() const { return schedule_; }
  const TUpdateOptions& Options() const { return options_; }
  const platform::ide::ITimer& Timer() const { return *timer_; }
  IUpdateAvailableWindow* UpdateWindow() const { return update_window_.get(); }
  IDownloadWindow* DownloadWindow() const { return download_window_.get(); }

 private:
  void OnTimer();
  void HandleCheckResult(const std::shared_ptr<base::ITask<TUpdateCheckResponse>>& task, TUpdateCheckMode mode);
  void ShowUpdateAvailable(const TUpdateCheckResponse& response);
  void HandleUpdateAction(const TUpdateCheckResponse& response, TUpdateAction action);
  bool ShouldRemind(const std::string& version) const;
  void MarkReminded(const std::string& version);
  void ResetSchedule();
  void LoadSchedule();
  void SaveSchedule();
  // The timer is meant to run (with AutoCheck it does), or not.
  void ArmTimer();
  void StopTimer();
  base::TDateTime Now() const;

  std::shared_ptr<IUpdateService> service_;
  std::string updates_dir_;
  std::string schedule_file_name_;
  TUpdateManagerHost host_;
  std::unique_ptr<platform::ide::ITimer> timer_;
  bool timer_wanted_ = false;
  TUpdateOptions options_;
  TUpdateSchedule schedule_;
  std::unique_ptr<IUpdateAvailableWindow> update_window_;
  std::unique_ptr<IDownloadWindow> download_window_;
  // Read and cleared on the main thread only: what a late result finds.
  std::shared_ptr<TUpdateManager*> self_;
};

}  // namespace extension::ide
