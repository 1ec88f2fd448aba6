/*
 * Runs the cycle of update checks: a timer or the user starts a check, its answer may open an
 * offer window, and the choice made there leads to a download, an installer or a later reminder.
 * Requests go out as tasks over the language client's connection, and their results are brought to
 * the main thread, where the timer, the windows and the schedule are handled. Sending a check
 * stops the timer, and a result that failed or offers nothing arms it again. The schedule is
 * loaded on construction, changed in memory and saved after the user's choice.
 */
#include "extension/ide/update_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/main_thread.h"
#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/lsp/language_client.h"
#include "platform/process/open_path.h"

namespace extension::ide {

namespace {

constexpr std::string_view kUpdateCategory = "Main";

// Days until the same version is offered again, by the new RemindCount.
double update_remind_days(int32_t count) {
  // The count is the one after this reminder, so the first "later" waits 3 days, the second 7, and
  // the third and those after it 10.
  switch (count) {
    case 1:
      return 3;
    case 2:
      return 7;
    default:
      return 10;
  }
}

}  // namespace

// Prefers the minor update when both are there. The pointer leads into `response`, so it must not
// be used after the response is gone; null means no update.
const TUpdateInfo* OfferedUpdate(const TUpdateCheckResponse& response) {
  if (response.MinorUpdate) return &*response.MinorUpdate;
  if (response.MajorUpdate) return &*response.MajorUpdate;
  return nullptr;
}

std::shared_ptr<base::ITask<TUpdateCheckResponse>> TUpdateService::CheckForUpdates(
    const TUpdateCheckRequestParams& params, base::TCancellationToken token) {
  return client_.Connection().SendRequestAsync<TUpdateCheckRequestParams, TUpdateCheckResponse>(
      jsonrpc::DescriptorOf<jsonrpc::TUpdateCheckRequest>(), params, std::move(token));
}

std::shared_ptr<base::ITask<TUpdateDownloadResponse>> TUpdateService::DownloadUpdate(
    const TUpdateDownloadParams& params, base::TCancellationToken token) {
  return client_.Connection().SendRequestAsync<TUpdateDownloadParams, TUpdateDownloadResponse>(
      jsonrpc::DescriptorOf<jsonrpc::TUpdateDownloadRequest>(), params, std::move(token));
}

void OpenWithSystemHandler(const std::string& path) {
  auto opened = platform::process::open_with_system_handler(path);
  // Turns the error result into an exception, which HandleUpdateAction catches and shows to the
  // user.
  if (!opened.ok()) throw base::EInOutError(fmt::format("Cannot open \"{}\": {}", path, opened.error().message()));
}

// self_ is a shared cell with this pointer in it. Callbacks hold the cell and not the manager, and
// check it on the main thread before they use it.
TUpdateManager::TUpdateManager(std::shared_ptr<IUpdateService> service, std::string updates_dir,
                               std::string schedule_file_name, TUpdateManagerHost host)
    : service_(std::move(service)),
      updates_dir_(std::move(updates_dir)),
      schedule_file_name_(std::move(schedule_file_name)),
      host_(std::move(host)),
      self_(std::make_shared<TUpdateManager*>(this)) {
  // Tests the member, since the parameter has been moved from by now.
  if (!service_) throw base::EArgumentNilException("service");
  if (host_.Ide == nullptr || host_.Windows == nullptr || host_.Dialogs == nullptr) {
    throw base::EArgumentNilException("host");
  }
  if (!host_.Now) host_.Now = LocalNow;
  if (!host_.OpenFile) host_.OpenFile = OpenWithSystemHandler;
  LoadSchedule();
  timer_ = host_.Ide->CreateTimer();
  // Off until Start; the first check then comes after the shorter first delay.
  timer_->SetEnabled(false);
  timer_->SetInterval(kFirstCheckDelayMs);
  timer_->SetOnTimer([this] { OnTimer(); });
}

// Clears the cell first, so that results still on their way find null. Requests that are out are
// not cancelled. Must run on the main thread, where the callbacks read the cell without a lock.
TUpdateManager::~TUpdateManager() {
  *self_ = nullptr;
  timer_->SetEnabled(false);
  timer_->SetOnTimer(nullptr);
}

base::TDateTime TUpdateManager::Now() const { return host_.Now(); }

// Turns the timer on just when it is wanted: while a check is out or after an update was found,
// switching AutoCheck on does not start it. The interval is left as it is.
void TUpdateManager::SetOptions(const TUpdateOptions& options) {
  options_ = options;
  timer_->SetEnabled(timer_wanted_ && options_.AutoCheck);
}

void TUpdateManager::Start() { ArmTimer(); }

void TUpdateManager::ArmTimer() {
  // Noted even when AutoCheck is off, so that SetOptions can start the timer later.
  timer_wanted_ = true;
  if (options_.AutoCheck) timer_->SetEnabled(true);
}

void TUpdateManager::StopTimer() {
  timer_wanted_ = false;
  timer_->SetEnabled(false);
}

void TUpdateManager::OnTimer() {
  // Makes the timer fire once per arming; the handling of the result decides when it runs again.
  timer_->SetEnabled(false);
  // The timer never runs without AutoCheck; should it fire all the same,
  // nothing is sent and it waits to be turned on.
  if (!options_.AutoCheck) return;
  CheckForUpdates(TUpdateCheckMode::Auto);
}

void TUpdateManager::CheckForUpdates(TUpdateCheckMode mode) {
  if (update_window_ && update_window_->IsShowing()) {
    if (update_window_->IsMinimized()) {
      update_window_->Restore();
    } else {
      update_window_->ShowWindow();
    }
    return;
  }
  if (download_window_ && download_window_->IsShowing()) {
    download_window_->ShowWindow();
    return;
  }
  // Keeps the timer from sending a second request while this one is out.
  StopTimer();
  // A manual check forgets a postponement, here just in memory; the file changes when the user
  // makes a choice.
  if (mode == TUpdateCheckMode::Manual) ResetSchedule();
  base::EnsureDirectory(updates_dir_);
  TUpdateCheckRequestParams params;
  params.Mode = mode;
  params.AutoDownload = options_.AutoDownload;
  params.UpdatesDir = updates_dir_;
  auto task = service_->CheckForUpdates(params, {});
  // The continuation may run after this manager is gone, so it takes the cell and not `this`.
  std::shared_ptr<TUpdateManager*> self = self_;
  task->ContinueWith(
      [self, mode](const std::shared_ptr<base::ITask<TUpdateCheckResponse>>& done) {
        try {
          // Captures by reference, which holds because the call returns after the handler has run.
          // What the handler throws is caught and logged below.
          base::SynchronizeWithMainThread([&] {
            if (*self != nullptr) (*self)->HandleCheckResult(done, mode);
          });
        } catch (const std::exception& e) {
          base::LogError(kUpdateCategory, e, "Update check result not handled");
        }
      },
      base::TTaskContinuationOptions::NotOnCanceled);
}

void TUpdateManager::HandleCheckResult(const std::shared_ptr<base::ITask<TUpdateCheckResponse>>& task,
                                       TUpdateCheckMode mode) {
  if (task->GetIsFaulted()) {
    const base::EAggregateException* failure = task->GetException();
    const std::string text = failure != nullptr ? failure->ToString() : std::string("Task error.");
    base::LogError(kUpdateCategory, "Update check failed: {}", text);
    if (mode == TUpdateCheckMode::Manual) {
      // A manual failure sets the full interval at once, without the doubling used for automatic
      // checks.
      timer_->SetInterval(kCheckIntervalMs);
      ArmTimer();
      host_.Dialogs->ShowMessage(text);
    } else {
      // Doubles the current wait up to the limit: 5 minutes become 10, 20, 40, 80, then 120 in
      // place of 160.
      timer_->SetInterval(std::min<uint32_t>(timer_->Interval() * 2, kCheckIntervalMs));
      ArmTimer();
    }
    return;
  }
  timer_->SetInterval(kCheckIntervalMs);
  // A local copy that must outlive `offered`, which points into it.
  const TUpdateCheckResponse response = task->GetResult();
  const TUpdateInfo* offered = OfferedUpdate(response);
  if (offered == nullptr) {
    ArmTimer();
    if (mode == TUpdateCheckMode::Manual) {
      host_.Dialogs->ShowMessage(fmt::format(kUpToDateFormat, response.AppName, response.CurrentVersion));
    }
    return;
  }
  // An update was found: no further automatic check until a manual one
  // finds none.
  if (mode == TUpdateCheckMode::Manual || (options_.AutoCheck && ShouldRemind(offered->Version))) {
    // A manual check offers regardless of a postponement. For an automatic one AutoCheck is asked
    // again, as it may have been turned off while the request was out.
    ShowUpdateAvailable(response);
  }
}

void TUpdateManager::ShowUpdateAvailable(const TUpdateCheckResponse& response) {
  // The window and its handler are set up once and used again; each offer just replaces the
  // response.
  if (!update_window_) {
    update_window_ = host_.Windows->CreateUpdateAvailableWindow();
    std::shared_ptr<TUpdateManager*> self = self_;
    update_window_->SetOnResult([self](const TUpdateCheckResponse& r, TUpdateAction action) {
      if (*self != nullptr) (*self)->HandleUpdateAction(r, action);
    });
  }
  update_window_->SetResponse(response);
  update_window_->ShowWindow();
}

void TUpdateManager::HandleUpdateAction(const TUpdateCheckResponse& response, TUpdateAction action) {
  const TUpdateInfo* offered = OfferedUpdate(response);
  if (offered == nullptr) return;
  switch (action) {
    case TUpdateAction::Download:
      // ShowDownloadForm resets and saves the schedule itself.
      ShowDownloadForm(response.AppName, *offered);
      break;
    case TUpdateAction::Install:
      ResetSchedule();
      // Saved before the file is opened, so the reset stands even when opening fails.
      SaveSchedule();
      if (response.VerifiedInstallerPath && !response.VerifiedInstallerPath->empty()) {
        try {
          host_.OpenFile(*response.VerifiedInstallerPath);
        } catch (const std::exception& e) {
          host_.Dialogs->ShowMessage(e.what());
        }
      }
      break;
    case TUpdateAction::RemindLater:
      MarkReminded(offered->Version);
      SaveSchedule();
      break;
  }
}

void TUpdateManager::ShowDownloadForm(const std::string& app_name, const TUpdateInfo& update) {
  if (!download_window_) download_window_ = host_.Windows->CreateDownloadWindow();
  // Each download gets its own source, which also serves as its identity when the result arrives.
  auto source = base::TCancellationTokenSource::Create();
  download_window_->StartDownload(app_name + " Update", source);
  TUpdateDownloadParams params;
  params.UpdatesDir = updates_dir_;
  params.Update = update;
  auto task = service_->DownloadUpdate(params, source->GetToken());
  std::shared_ptr<TUpdateManager*> self = self_;
  task->ContinueWith(
      [self, source](const std::shared_ptr<base::ITask<TUpdateDownloadResponse>>& done) {
        // Only the download the window still shows, and not one the user
        // cancelled (its answer may come all the same).
        auto deliver = [self, source](std::function<void(IDownloadWindow&)> call) {
          // Queued, not waited for, so everything is captured by value. Manager, window and source
          // are looked at when the call runs, because they may have changed by then.
          base::QueueToMainThread([self, source, call = std::move(call)] {
            if (*self == nullptr) return;
            IDownloadWindow* window = (*self)->download_window_.get();
            if (window == nullptr || window->CancellationTokenSource() != source ||
                source->GetIsCancellationRequested()) {
              return;
            }
            call(*window);
          });
        };
        if (done->GetStatus() == base::TTaskStatus::tsRanToCompletion) {
          const std::string path = done->GetResult().VerifiedInstallerPath;
          deliver([path](IDownloadWindow& window) { window.DownloadCompleted(path); });
        } else {
          const base::EAggregateException* failure = done->GetException();
          base::LogError(kUpdateCategory, "Update download failed: {}",
                         failure != nullptr ? failure->ToString() : std::string("Task error."));
          deliver([](IDownloadWindow& window) { window.DownloadFailed(kDownloadFailedText); });
        }
      },
      base::TTaskContinuationOptions::NotOnCanceled);
  // Resets when the download starts, whatever comes of it: after a failed one the version can be
  // offered again at once.
  ResetSchedule();
  SaveSchedule();
}

bool TUpdateManager::ShouldRemind(const std::string& version) const {
  if (version != schedule_.LastRemindedVersion) return true;
  // For a version already postponed: reminded on day 0 with a count of 1, it stays silent on day
  // 2.9 and is offered on day 3.1.
  return Now() >= schedule_.NextCheckTime;
}

void TUpdateManager::MarkReminded(const std::string& version) {
  const base::TDateTime now = Now();
  // The count is that version's: a newer one starts again at 3 days.
  if (version != schedule_.LastRemindedVersion) schedule_.RemindCount = 0;
  schedule_.LastRemindedVersion = version;
  // The clamp also brings a count from the file into range: 99 becomes 3, and -5 becomes 1.
  schedule_.RemindCount = std::clamp(schedule_.RemindCount + 1, 1, 3);
  // A TDateTime counts days, so the delay is simply added.
  schedule_.NextCheckTime = now + update_remind_days(schedule_.RemindCount);
  schedule_.LastCheckTime = now;
}

void TUpdateManager::ResetSchedule() {
  schedule_.LastCheckTime = Now();
  schedule_.RemindCount = 0;
  schedule_.NextCheckTime = 0;
  // With no version remembered, ShouldRemind lets the next one found through.
  schedule_.LastRemindedVersion.clear();
}

void TUpdateManager::LoadSchedule() { schedule_ = LoadUpdateSchedule(schedule_file_name_); }

void TUpdateManager::SaveSchedule() { SaveUpdateSchedule(schedule_file_name_, schedule_); }

}  // namespace extension::ide
