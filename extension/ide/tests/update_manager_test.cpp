// The update manager on FakeIde's manual clock against a fake update
// service and fake windows: when it asks, what it offers, how it reminds,
// and what it writes into UpdateSchedule.ini.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/ide/update_manager.h"
#include "extension/ide/update_schedule.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"
#include "extension/lsp/language_client.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace update_manager_test {

using namespace extension::ide;
namespace base = extension::base;
using namespace std::chrono_literals;

// Timer intervals are in milliseconds, so 5 * kUpdMinute is 300000, the wait before the first
// automatic check.
constexpr uint32_t kUpdMinute = 60000;

// Opens in binary mode so that CR LF pairs come back unchanged; the schedule test compares the
// file byte for byte.
std::string upd_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The version alone tells two of these apart: the URL and the file name are built from it, the
// rest is fixed. The fakes download and verify nothing, so the checksum just has to be a string.
TUpdateInfo upd_info(const std::string& version) {
  TUpdateInfo info;
  info.Version = version;
  info.ReleaseDate = "2026-12-01";
  info.DownloadUrl = "https://example.org/Setup-" + version + ".exe";
  info.FileName = "Setup-" + version + ".exe";
  info.FileSize = 21;
  info.Checksum = std::string(64, 'a');
  return info;
}

// An argument left as nullopt leaves its field unset, so upd_response(std::nullopt) is the answer
// "no update", and a response with both set tests which of the two is offered.
TUpdateCheckResponse upd_response(std::optional<std::string> minor, std::optional<std::string> major = std::nullopt) {
  TUpdateCheckResponse r;
  r.AppName = "Lumenar";
  r.CurrentVersion = "1.0.0.0";
  if (minor) r.MinorUpdate = upd_info(*minor);
  if (major) r.MajorUpdate = upd_info(*major);
  return r;
}

// Answers each request with the next scripted outcome (a response, or a
// failure text), an empty response when none is left.
class UpdFakeService final : public IUpdateService {
 public:
  using CheckOutcome = std::function<TUpdateCheckResponse()>;
  using DownloadOutcome = std::function<TUpdateDownloadResponse()>;

  // Records the request and takes its outcome on the calling thread, before the task starts. A
  // test can therefore check the size of `checks` right after the call, without Pump, and the task
  // never touches the queues.
  std::shared_ptr<base::ITask<TUpdateCheckResponse>> CheckForUpdates(const TUpdateCheckRequestParams& params,
                                                                    base::TCancellationToken token) override {
    checks.push_back(params);
    CheckOutcome outcome = [] { return upd_response(std::nullopt); };
    if (!check_outcomes.empty()) {
      outcome = std::move(check_outcomes.front());
      check_outcomes.pop_front();
    }
    // The outcome runs inside the task, so one that throws gives the manager a faulted task, as a
    // server error would, and not an exception out of this call.
    return base::TTask<>::Run(std::move(outcome), std::move(token));
  }
  std::shared_ptr<base::ITask<TUpdateDownloadResponse>> DownloadUpdate(const TUpdateDownloadParams& params,
                                                                      base::TCancellationToken token) override {
    downloads.push_back(params);
    // The answer when no outcome is scripted; InstallOrDownloadResetsTheSchedule relies on this
    // path.
    DownloadOutcome outcome = [] { return TUpdateDownloadResponse{"/updates/Setup.exe"}; };
    if (!download_outcomes.empty()) {
      outcome = std::move(download_outcomes.front());
      download_outcomes.pop_front();
    }
    // Run without the token: the answer of a cancelled download may come
    // all the same, as the server's may.
    (void)token;
    return base::TTask<>::Run(std::move(outcome));
  }

  // Outcomes are used in the order they were added, one per check, so a test must queue them
  // before the clock or a manual check sends the request.
  void Answer(TUpdateCheckResponse response) {
    check_outcomes.push_back([response] { return response; });
  }
  // The exception is thrown when the task runs the outcome, not here.
  void Fail(std::string message) {
    check_outcomes.push_back([message]() -> TUpdateCheckResponse { throw base::Exception(message); });
  }

  std::vector<TUpdateCheckRequestParams> checks;
  std::vector<TUpdateDownloadParams> downloads;
  std::deque<CheckOutcome> check_outcomes;
  std::deque<DownloadOutcome> download_outcomes;
};

// Stands for the user's side of the offer window: the manager sets the handler and the response, a
// test then calls Close with a choice. ShowWindow and Restore have separate counters, so that a
// test can tell a window brought forward from one restored.
class UpdFakeUpdateWindow final : public IUpdateAvailableWindow {
 public:
  void SetOnResult(TUpdateResultEvent handler) override { on_result = std::move(handler); }
  void SetResponse(const TUpdateCheckResponse& r) override { response = r; }
  void ShowWindow() override {
    ++shows;
    showing = true;
    minimized = false;
  }
  bool IsShowing() const override { return showing; }
  bool IsMinimized() const override { return minimized; }
  void Restore() override {
    ++restores;
    minimized = false;
  }
  // The user closes the window with a choice.
  void Close(TUpdateAction action) {
    // Hidden before the handler runs, as the manager treats a showing window as a reason not to
    // send a check.
    showing = false;
    // Hands back the response last set, from which the manager works out again which version was
    // offered.
    on_result(response, action);
  }

  TUpdateResultEvent on_result;
  TUpdateCheckResponse response;
  bool showing = false;
  bool minimized = false;
  int shows = 0;
  int restores = 0;
};

// Keeps what the manager told it as one text in `state`. It stays at "Downloading..." until a
// result is delivered, which is how the tests see that a result was dropped.
class UpdFakeDownloadWindow final : public IDownloadWindow {
 public:
  void StartDownload(const std::string& c, std::shared_ptr<base::ICancellationTokenSource> s) override {
    caption = c;
    // The manager compares this source with the one of an arriving result to find out whether the
    // result belongs to the download on show, so it must be replaced on each start.
    source = std::move(s);
    state = "Downloading...";
    showing = true;
    ++shows;
  }
  std::shared_ptr<base::ICancellationTokenSource> CancellationTokenSource() const override { return source; }
  void ShowWindow() override { ++shows; }
  bool IsShowing() const override { return showing; }
  void DownloadCompleted(const std::string& path) override { state = "completed " + path; }
  void DownloadFailed(const std::string& message) override { state = "failed " + message; }

  std::string caption;
  std::shared_ptr<base::ICancellationTokenSource> source;
  std::string state;
  bool showing = false;
  // Counts starts as well as calls of ShowWindow, so tests compare it with an earlier value.
  int shows = 0;
};

// The manager owns the windows it gets from here; the raw pointers are for the tests to look at
// and hold just as long as that manager lives. A null pointer means that no such window was
// created.
class UpdFakeWindows final : public IUpdateWindowFactory {
 public:
  std::unique_ptr<IUpdateAvailableWindow> CreateUpdateAvailableWindow() override {
    auto w = std::make_unique<UpdFakeUpdateWindow>();
    update = w.get();
    return w;
  }
  std::unique_ptr<IDownloadWindow> CreateDownloadWindow() override {
    auto w = std::make_unique<UpdFakeDownloadWindow>();
    download = w.get();
    return w;
  }
  UpdFakeUpdateWindow* update = nullptr;
  UpdFakeDownloadWindow* download = nullptr;
};

// Records texts in place of modal dialogs, which would block the test; Confirm answers yes.
class UpdFakeDialogs final : public IMessageDialogs {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    confirmations.push_back(text);
    return true;
  }
  std::vector<std::string> messages;
  std::vector<std::string> confirmations;
};

// The clock of FakeIde as a TDateTime (its own time zone: UTC).
base::TDateTime upd_date_time(std::chrono::system_clock::time_point t) {
  // A TDateTime counts days, with the time of day as the fraction: 43200 seconds after the Unix
  // epoch give kUnixEpochDateTime + 0.5.
  return base::kUnixEpochDateTime + std::chrono::duration<double>(t.time_since_epoch()).count() / 86400.0;
}

// The manager keeps plain pointers to ide_, windows_ and dialogs_ and uses its timer in its
// destructor. manager_ is therefore declared after them, so that it is destroyed first.
class UpdateManagerFixture : public ::testing::Test {
 protected:
  base::TMainThreadRegistration main_thread_;
  platform::fs::TempDir dir_{"update-manager-test"};
  // Nothing creates this directory beforehand; the first test checks that the manager does so
  // before it sends a request.
  std::string updates_dir_ = dir_ / "Lumenar/Updates";
  std::string schedule_path_ = dir_ / "Lumenar/UpdateSchedule.ini";
  platform::ide::FakeIde ide_;
  std::shared_ptr<UpdFakeService> service_ = std::make_shared<UpdFakeService>();
  UpdFakeWindows windows_;
  UpdFakeDialogs dialogs_;
  std::vector<std::string> opened_;
  std::unique_ptr<TUpdateManager> manager_;

  void SetUp() override { NewManager(); }

  // A new run of the IDE: a manager that reads the schedule again.
  void NewManager(TUpdateOptions options = {}) {
    // The old manager goes first: its destructor turns its timer off, so later clock moves reach
    // just the new one. It takes its windows with it, which is why the pointers in windows_ are
    // cleared next.
    manager_.reset();
    windows_ = {};
    TUpdateManagerHost host;
    host.Ide = &ide_;
    host.Windows = &windows_;
    host.Dialogs = &dialogs_;
    // The schedule's clock and the timer both follow ide_, so one AdvanceTime moves them together.
    host.Now = [this] { return Now(); };
    // Notes the path where the default handler would really open the file.
    host.OpenFile = [this](const std::string& path) { opened_.push_back(path); };
    manager_ = std::make_unique<TUpdateManager>(service_, updates_dir_, schedule_path_, host);
    manager_->SetOptions(options);
  }
  base::TDateTime Now() const { return upd_date_time(ide_.Now()); }

  // Runs the calls the service's results post to the main thread until
  // `calls` of them have run (each check or download result posts one).
  void Pump(int calls = 1) {
    // The deadline is in real time: the tasks run on real threads while the clock of ide_ stands
    // still between AdvanceTime calls.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int ran = 0;
    while (ran < calls && std::chrono::steady_clock::now() < deadline) {
      // True counts as one call run; false means that nothing was waiting yet, so the loop sleeps
      // a little and asks again.
      if (base::CheckSynchronize()) {
        ++ran;
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    // Reached with too few calls when the deadline passes. The ASSERT leaves just this helper; the
    // calling test goes on with the failure recorded.
    ASSERT_EQ(ran, calls) << "results that never reached the main thread";
  }
  // Moves the clock so that the timer fires once, and handles the result.
  void AutomaticCheck() {
    // Compared with the count before, so that the helper can be used several times in a test
    // without clearing the list.
    const size_t before = service_->checks.size();
    ASSERT_TRUE(manager_->Timer().Enabled());
    // Advancing by exactly the interval fires the timer once: the manager turns it off before it
    // sends the request, and turns it on again at the earliest when Pump handles the result.
    ide_.AdvanceTime(std::chrono::milliseconds(manager_->Timer().Interval()));
    ASSERT_EQ(service_->checks.size(), before + 1);
    Pump();
  }
};

// The wait starts at 5 minutes and doubles with each failed automatic check up to a limit of 120
// minutes.
TEST_F(UpdateManagerFixture, AutomaticChecksStartAfterFiveMinutesAndBackOffWhenTheyFail) {
  manager_->Start();
  EXPECT_EQ(manager_->Timer().Interval(), 5 * kUpdMinute);
  // One millisecond short of the first check, to pin the boundary; the missing millisecond follows
  // below and must send exactly one request.
  ide_.AdvanceTime(5min - 1ms);
  EXPECT_TRUE(service_->checks.empty());
  // Seven outcomes for the seven checks of this test: the first one, sent by the clock directly,
  // and six through AutomaticCheck.
  for (int i = 0; i < 6; ++i) service_->Fail("Failed to connect to update server");
  service_->Answer(upd_response(std::nullopt));

  // The wait after each result. The fifth failure would give 160 minutes and the sixth 240, both
  // cut to 120; the last entry follows the successful check, which sets 120 outright.
  const uint32_t expected_minutes[] = {10, 20, 40, 80, 120, 120, 120};
  ide_.AdvanceTime(1ms);
  ASSERT_EQ(service_->checks.size(), 1u);
  EXPECT_EQ(service_->checks[0].Mode, TUpdateCheckMode::Auto);
  EXPECT_TRUE(service_->checks[0].AutoDownload);
  EXPECT_EQ(service_->checks[0].UpdatesDir, updates_dir_);
  EXPECT_TRUE(std::filesystem::is_directory(updates_dir_));
  // No second request while one is out.
  EXPECT_FALSE(manager_->Timer().Enabled());
  Pump();
  for (size_t i = 0; i < std::size(expected_minutes); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(manager_->Timer().Interval(), expected_minutes[i] * kUpdMinute);
    // No check after the last entry, as the seven scripted outcomes are then used up.
    if (i + 1 < std::size(expected_minutes)) AutomaticCheck();
  }
  // Automatic checks fail silently, and one without an update says nothing.
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(windows_.update, nullptr);
  EXPECT_TRUE(manager_->Timer().Enabled());
}

// A manual check reports what an automatic one keeps quiet about: a failure and the absence of an
// update both end in a message. With both a minor and a major update the minor one is offered.
TEST_F(UpdateManagerFixture, ManualCheckOutcomes) {
  struct Case {
    const char* name;
    std::function<void(UpdFakeService&)> script;
    std::vector<std::string> messages;
    const char* offered;  // the version the update window offers; null: no window
  };
  // The failure text has two lines, the task's own heading and the message of the exception below
  // it.
  const Case cases[] = {
      {"failure", [](UpdFakeService& s) { s.Fail("Failed to connect to update server"); },
       {"Task error.\r\nFailed to connect to update server"}, nullptr},
      {"no update", [](UpdFakeService& s) { s.Answer(upd_response(std::nullopt)); },
       {"Lumenar (Version 1.0.0.0) is up to date."}, nullptr},
      {"minor and major", [](UpdFakeService& s) { s.Answer(upd_response("1.1.0.0", "2.0.0.0")); }, {}, "1.1.0.0"},
      {"major only", [](UpdFakeService& s) { s.Answer(upd_response(std::nullopt, "2.0.0.0")); }, {}, "2.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewManager();
    // The dialogs and the service belong to the fixture and outlast NewManager, so their records
    // are cleared for each case.
    dialogs_.messages.clear();
    service_->checks.clear();
    manager_->Start();
    c.script(*service_);
    manager_->CheckForUpdates(TUpdateCheckMode::Manual);
    ASSERT_EQ(service_->checks.size(), 1u);
    EXPECT_EQ(service_->checks[0].Mode, TUpdateCheckMode::Manual);
    Pump();
    EXPECT_EQ(dialogs_.messages, c.messages);
    if (c.offered == nullptr) {
      EXPECT_EQ(windows_.update, nullptr);
      // Every check that finds nothing waits two hours for the next.
      EXPECT_TRUE(manager_->Timer().Enabled());
      EXPECT_EQ(manager_->Timer().Interval(), 120 * kUpdMinute);
    } else {
      // The window exists once Pump has handled the result, because the manager creates it on the
      // main thread at that moment.
      ASSERT_NE(windows_.update, nullptr);
      EXPECT_TRUE(windows_.update->showing);
      ASSERT_NE(OfferedUpdate(windows_.update->response), nullptr);
      EXPECT_EQ(OfferedUpdate(windows_.update->response)->Version, c.offered);
      // After an update was found no automatic check runs.
      EXPECT_FALSE(manager_->Timer().Enabled());
      // Saves a postponement that the next case's manager loads. It does not get in the way there,
      // as a manual check resets the schedule and offers without asking about reminders.
      windows_.update->Close(TUpdateAction::RemindLater);
      EXPECT_EQ(manager_->Schedule().LastRemindedVersion, c.offered);
    }
  }
}

// Each step is a new run of the IDE whose first automatic check finds
// `version`, `days` after the step before.
TEST_F(UpdateManagerFixture, RemindMeLaterDefersThreeSevenTenDaysAndANewerVersionAtOnce) {
  struct Step {
    double days;
    const char* version;
    bool offered;
    int remind_count;   // after "Remind Me Later"
    double next_days;   // NextCheckTime - now after it
  };
  // The days add up as follows: reminded on day 0, the version is due on day 3, so day 2.9 is
  // refused and day 3.1 offered. It is then due on day 10.1, so 10.0 is refused and 10.2 offered,
  // due on day 20.2. Day 20.3 shows that count and delay stay at 3 and 10. The new version of the
  // last step is offered without a wait and starts again at 1 and 3.
  const Step steps[] = {
      {0, "1.1.0.0", true, 1, 3},   {2.9, "1.1.0.0", false, 1, 0}, {0.2, "1.1.0.0", true, 2, 7},
      {6.9, "1.1.0.0", false, 2, 0}, {0.2, "1.1.0.0", true, 3, 10}, {10.1, "1.1.0.0", true, 3, 10},
      {0, "1.2.0.0", true, 1, 3},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    // The manager of the step before still exists while the clock moves. It found an update,
    // offered or not, so its timer is stopped and it sends nothing.
    ide_.AdvanceTime(std::chrono::milliseconds(static_cast<int64_t>(s.days * 86400000)));
    // The new manager knows the postponement just from the file, so the steps also test that it
    // was saved and is read back.
    NewManager();
    manager_->Start();
    service_->Answer(upd_response(s.version));
    AutomaticCheck();
    if (!s.offered) {
      // A refused update creates no window at all in a fresh run; the second half also allows for
      // a window that is there but hidden.
      EXPECT_TRUE(windows_.update == nullptr || !windows_.update->showing);
      continue;
    }
    ASSERT_NE(windows_.update, nullptr);
    ASSERT_TRUE(windows_.update->showing);
    windows_.update->Close(TUpdateAction::RemindLater);
    const TUpdateSchedule saved = LoadUpdateSchedule(schedule_path_);
    EXPECT_EQ(saved.LastRemindedVersion, s.version);
    EXPECT_EQ(saved.RemindCount, s.remind_count);
    // The file keeps whole seconds.
    EXPECT_NEAR(saved.NextCheckTime - Now(), s.next_days, 1.0 / 86400);
    EXPECT_NEAR(saved.LastCheckTime, Now(), 1.0 / 86400);
  }
}

// Both choices mean that the user has dealt with the offer, so an earlier postponement must be
// gone from the file afterwards, and the time of the last check must be now.
TEST_F(UpdateManagerFixture, InstallOrDownloadResetsTheSchedule) {
  for (const TUpdateAction action : {TUpdateAction::Install, TUpdateAction::Download}) {
    SCOPED_TRACE(static_cast<int>(action));
    TUpdateSchedule postponed;
    // A version other than the one found below, so that the offer appears although NextCheckTime
    // lies five days ahead. With the same version the automatic check would stay silent and there
    // would be no window to close.
    postponed.LastRemindedVersion = "1.0.9.0";
    postponed.RemindCount = 2;
    postponed.NextCheckTime = Now() + 5;
    SaveUpdateSchedule(schedule_path_, postponed);
    NewManager();
    manager_->Start();
    service_->downloads.clear();
    opened_.clear();
    TUpdateCheckResponse response = upd_response("1.1.0.0", "2.0.0.0");
    // Opening an installer needs its path in the response; the download case leaves it out and
    // gets its path from the download's answer.
    if (action == TUpdateAction::Install) response.VerifiedInstallerPath = updates_dir_ + "/Setup-1.1.0.0.exe";
    service_->Answer(response);
    AutomaticCheck();
    ASSERT_NE(windows_.update, nullptr);
    windows_.update->Close(action);

    // Read before Pump: the schedule is saved when the user chooses, not when the download ends.
    const TUpdateSchedule saved = LoadUpdateSchedule(schedule_path_);
    EXPECT_EQ(saved.RemindCount, 0);
    EXPECT_EQ(saved.LastRemindedVersion, "");
    EXPECT_EQ(saved.NextCheckTime, 0);
    EXPECT_NEAR(saved.LastCheckTime, Now(), 1.0 / 86400);
    if (action == TUpdateAction::Install) {
      EXPECT_EQ(opened_, std::vector<std::string>{updates_dir_ + "/Setup-1.1.0.0.exe"});
      // Installing opens the file that is already there and starts no download.
      EXPECT_EQ(windows_.download, nullptr);
    } else {
      EXPECT_TRUE(opened_.empty());
      ASSERT_NE(windows_.download, nullptr);
      EXPECT_EQ(windows_.download->caption, "Lumenar Update");
      ASSERT_EQ(service_->downloads.size(), 1u);
      EXPECT_EQ(service_->downloads[0].Update.Version, "1.1.0.0");  // the minor one
      EXPECT_EQ(service_->downloads[0].UpdatesDir, updates_dir_);
      Pump();
      EXPECT_EQ(windows_.download->state, "completed /updates/Setup.exe");
    }
  }
}

// One request at most while the user has a window open: the check brings that window to the front
// in place of asking the server again.
TEST_F(UpdateManagerFixture, ManualCheckWhileAWindowShowsSendsNothing) {
  service_->Answer(upd_response("1.1.0.0"));
  manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  Pump();
  ASSERT_NE(windows_.update, nullptr);
  // The reference stays good through the test, since the manager keeps its window and uses it
  // again.
  UpdFakeUpdateWindow& window = *windows_.update;
  EXPECT_EQ(window.shows, 1);

  // A minimized window is restored and not shown anew, so `restores` goes up and `shows` stays at
  // 1.
  window.minimized = true;
  manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  EXPECT_EQ(window.restores, 1);
  EXPECT_FALSE(window.minimized);
  EXPECT_EQ(window.shows, 1);
  manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  EXPECT_EQ(window.shows, 2);  // brought forward
  EXPECT_EQ(service_->checks.size(), 1u);

  // The download window, likewise.
  window.Close(TUpdateAction::Download);
  ASSERT_NE(windows_.download, nullptr);
  // The result has arrived by now, but the window is still on show, and that alone decides whether
  // a check is sent.
  Pump();
  const int shows = windows_.download->shows;
  manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  EXPECT_EQ(windows_.download->shows, shows + 1);
  EXPECT_EQ(service_->checks.size(), 1u);
}

// AutoCheck governs the timer and nothing else: manual checks work without it, and turning it on
// or off takes effect at once, without a new Start.
TEST_F(UpdateManagerFixture, NoAutomaticRequestWhileAutoCheckIsOff) {
  TUpdateOptions off;
  off.AutoCheck = false;
  NewManager(off);
  // With the option off, Start just notes that the timer is wanted; SetOptions below acts on that
  // note.
  manager_->Start();
  EXPECT_FALSE(manager_->Timer().Enabled());
  ide_.AdvanceTime(24h);
  EXPECT_TRUE(service_->checks.empty());

  // A manual check still runs, and passes AutoDownload.
  service_->Answer(upd_response(std::nullopt));
  manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  ASSERT_EQ(service_->checks.size(), 1u);
  EXPECT_TRUE(service_->checks[0].AutoDownload);
  Pump();
  // The check found nothing, which would normally start the timer again; the option still holds it
  // back.
  EXPECT_FALSE(manager_->Timer().Enabled());
  ide_.AdvanceTime(24h);
  EXPECT_EQ(service_->checks.size(), 1u);

  // Turned on: the timer runs with its current interval.
  manager_->SetOptions({});
  EXPECT_TRUE(manager_->Timer().Enabled());
  // 120 minutes, not the initial 5, because the manual check above has set the interval in the
  // meantime.
  EXPECT_EQ(manager_->Timer().Interval(), 120 * kUpdMinute);
  ide_.AdvanceTime(120min);
  ASSERT_EQ(service_->checks.size(), 2u);
  EXPECT_EQ(service_->checks[1].Mode, TUpdateCheckMode::Auto);
  // Handling the result turns the timer on again, so that the next step really stops a running
  // one.
  Pump();

  // Turned off again while the timer runs: it stops.
  manager_->SetOptions(off);
  EXPECT_FALSE(manager_->Timer().Enabled());
  ide_.AdvanceTime(24h);
  EXPECT_EQ(service_->checks.size(), 2u);
}

// A result is shown just when the window still belongs to the same download and the user has not
// cancelled it.
TEST_F(UpdateManagerFixture, DownloadResultsReachOnlyTheirOwnDownload) {
  struct Case {
    const char* name;
    std::function<TUpdateDownloadResponse()> outcome;
    bool cancel;
    const char* state;
  };
  // A failed download shows a fixed text; the exception's own message does not reach the window.
  const Case cases[] = {
      {"completed", [] { return TUpdateDownloadResponse{"/u/Setup.exe"}; }, false, "completed /u/Setup.exe"},
      {"failed",
       []() -> TUpdateDownloadResponse { throw base::Exception("Downloaded file checksum mismatch"); }, false,
       "failed Failed to download update"},
      // The answer comes although the user cancelled: the window, closed,
      // hears nothing.
      {"cancelled", [] { return TUpdateDownloadResponse{"/u/Setup.exe"}; }, true, "Downloading..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewManager();
    // Holds the answer back until the test lets it go, so that Cancel surely comes before the
    // result. The task waits on a shared_future because the outcome is stored in a std::function,
    // which needs something copyable.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    service_->download_outcomes.push_back([released, outcome = c.outcome] {
      released.wait();
      return outcome();
    });
    manager_->ShowDownloadForm("Lumenar", upd_info("1.1.0.0"));
    ASSERT_NE(windows_.download, nullptr);
    if (c.cancel) windows_.download->source->Cancel();
    release->set_value();
    // A cancelled download's result is queued all the same and dropped on
    // the main thread.
    Pump();
    // For the cancelled case the text from StartDownload must still stand: Pump has seen the
    // result's call run, and it changed nothing.
    EXPECT_EQ(windows_.download->state, c.state);
  }

  // A late answer of an earlier download does not reach the next one.
  NewManager();
  // Keeps the first download unanswered while the second starts in the same window, whose
  // cancellation source is then the second's.
  auto first = std::make_shared<std::promise<void>>();
  std::shared_future<void> first_done = first->get_future().share();
  service_->download_outcomes.push_back([first_done] {
    first_done.wait();
    return TUpdateDownloadResponse{"/u/old.exe"};
  });
  manager_->ShowDownloadForm("Lumenar", upd_info("1.1.0.0"));
  service_->download_outcomes.push_back([] { return TUpdateDownloadResponse{"/u/new.exe"}; });
  manager_->ShowDownloadForm("Lumenar", upd_info("1.2.0.0"));
  // Just the second result can arrive here, as the first task is still waiting.
  Pump();
  EXPECT_EQ(windows_.download->state, "completed /u/new.exe");
  first->set_value();
  // The late result does run its call on the main thread. It is dropped there because its source
  // is no longer the window's.
  Pump();
  EXPECT_EQ(windows_.download->state, "completed /u/new.exe");
}

// The manager is destroyed between request and answer. The result still posts its call, which Pump
// waits for, and the call must notice that there is no manager left.
TEST_F(UpdateManagerFixture, AResultAfterTheManagerIsGoneFindsNothing) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  service_->check_outcomes.push_back([released] {
    released.wait();
    return upd_response("1.1.0.0");
  });
  manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  // Must come before the release, or the result could be handled while the manager still exists.
  manager_.reset();
  release->set_value();
  Pump();
  EXPECT_EQ(windows_.update, nullptr);
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST(UpdateSchedule, FileRoundTripAndUnreadableValues) {
  platform::fs::TempDir dir{"update-schedule-test"};
  // The directory "sub" does not exist yet, so saving has to create it.
  const std::string path = dir / "sub/UpdateSchedule.ini";

  // Missing file: zeros.
  EXPECT_EQ(LoadUpdateSchedule(path), TUpdateSchedule{});

  TUpdateSchedule s;
  s.LastCheckTime = EncodeDateTime(2026, 12, 18, 7, 5, 9) + 0.4 / 86400;  // sub-second part dropped
  // Zero stands for "no time". It is written as an empty value and read back as zero.
  s.NextCheckTime = 0;
  s.LastRemindedVersion = "1.2.0.0";
  s.RemindCount = 2;
  SaveUpdateSchedule(path, s);
  EXPECT_EQ(upd_read(path),
            "[UpdateSchedule]\r\nLastCheckTime=2026-12-18T07:05:09\r\nNextCheckTime=\r\n"
            "LastRemindedVersion=1.2.0.0\r\nRemindCount=2\r\n");
  const TUpdateSchedule back = LoadUpdateSchedule(path);
  EXPECT_EQ(back.LastCheckTime, EncodeDateTime(2026, 12, 18, 7, 5, 9));
  EXPECT_EQ(back.NextCheckTime, 0);
  EXPECT_EQ(back.LastRemindedVersion, "1.2.0.0");
  EXPECT_EQ(back.RemindCount, 2);

  struct Case {
    const char* text;
    base::TDateTime time;
  };
  // Date and time are checked for range and for digits: February 29 reads in 2024 but not in 2026,
  // hour 24 and minute 60 are refused, and so is a sign in place of a digit. Whatever is refused
  // gives zero, the same as no time.
  const Case cases[] = {
      {"2026-02-28T23:59:59", EncodeDateTime(2026, 2, 28, 23, 59, 59)},
      {"2024-02-29T00:00:00", EncodeDateTime(2024, 2, 29)},
      {"2026-12-18T07:05:09.250", EncodeDateTime(2026, 12, 18, 7, 5, 9)},  // more is ignored
      {"0001-01-01T00:00:00", EncodeDateTime(1, 1, 1)},
      {"2026-13-01T00:00:00", 0},  // month 13
      {"2026-02-29T00:00:00", 0},
      {"2026-12-18T24:00:00", 0},
      {"2026-12-18T07:60:00", 0},
      {"0000-01-01T00:00:00", 0},
      {"2026-12-18T07:05", 0},  // short
      {"2026-1a-18T07:05:09", 0},
      {"2026-+1-18T07:05:09", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseScheduleTime(c.text), c.time) << c.text;
  EXPECT_EQ(FormatScheduleTime(EncodeDateTime(9999, 12, 31, 23, 59, 59)), "9999-12-31T23:59:59");
  // Half a millisecond before midnight is written as midnight and not as 23:59:59 of the day
  // before, so the small error of a floating-point day does not cost a second.
  EXPECT_EQ(FormatScheduleTime(EncodeDateTime(2026, 1, 1) - 0.5 / 86400000), "2026-01-01T00:00:00");
  // A day before year 1 cannot be written with four digits of year, so the text is empty.
  EXPECT_EQ(FormatScheduleTime(EncodeDateTime(1, 1, 1) - 1), "");

  // Values that do not read: zeros, without a failure.
  std::ofstream(path, std::ios::binary) << "[UpdateSchedule]\nLastCheckTime=2026-13-01T00:00:00\n"
                                           "NextCheckTime=soon\nRemindCount=many\n";
  // The version is missing from this file and comes back empty like the default.
  EXPECT_EQ(LoadUpdateSchedule(path), TUpdateSchedule{});
}

// The requests over real pipes to the scripted server: what goes on the
// wire, and how the server's errors reach the user.
TEST_F(UpdateManagerFixture, RequestsOverTheScriptedServer) {
  namespace scripted = extension::jsonrpc::scripted;
  const std::string found =
      R"({"appName":"Lumenar","currentVersion":"1.0.0.0","minorUpdate":{"version":"1.1.0.0","releaseDate":"2026-12-01",)"
      R"("releaseNotes":"Fixes","releaseNotesUrl":null,"downloadUrl":"https://127.0.0.1:1/Setup.exe",)"
      R"("fileName":"Setup.exe","fileSize":21,"checksum":")" +
      std::string(64, 'a') + R"("},"majorUpdate":null,"releaseNotesHtmlPath":null,"verifiedInstallerPath":null})";
  // Three exchanges in this order: the automatic check, the download and the manual check. The
  // test must send its requests in the same order.
  scripted::ScriptedServer server({
      "expect tarnwell/update/check",
      "reply " + found,
      "expect tarnwell/update/download",
      "error -32603 Download file size mismatch: expected 21, got 3",
      "expect tarnwell/update/check",
      "error -32603 Failed to connect to update server",
  });
  extension::jsonrpc::TPipeJsonRpcConnectionFactory factory;
  extension::jsonrpc::TCommandOptions options;
  // The server process gets its settings through the environment, so they must be in the options
  // before the launch.
  for (auto& [name, value] : server.EnvironmentPairs()) options.Environments.emplace_back(name, value);
  extension::lsp::TLanguageServerLauncher launcher(&factory);
  std::unique_ptr<extension::lsp::TLanguageClient> client =
      launcher.Launch({scripted::ScriptedServerPath(), {"server"}}, options);
  client->Listen();
  auto service = std::make_shared<TUpdateService>(*client);
  // The fixture's fake is given up, so AutomaticCheck, which reads its list of checks, cannot be
  // used in this test.
  service_ = nullptr;
  manager_.reset();
  // OpenFile is not set, so the manager takes its default; nothing here chooses Install, so it is
  // not called.
  TUpdateManagerHost host;
  host.Ide = &ide_;
  host.Windows = &windows_;
  host.Dialogs = &dialogs_;
  host.Now = [this] { return Now(); };
  manager_ = std::make_unique<TUpdateManager>(service, updates_dir_, schedule_path_, host);
  manager_->SetOptions({});
  manager_->Start();

  // The automatic check finds the release; the user downloads it.
  ide_.AdvanceTime(5min);
  Pump();
  ASSERT_NE(windows_.update, nullptr);
  ASSERT_TRUE(windows_.update->showing);
  EXPECT_EQ(OfferedUpdate(windows_.update->response)->Checksum, std::string(64, 'a'));
  windows_.update->Close(TUpdateAction::Download);
  Pump();
  ASSERT_NE(windows_.download, nullptr);
  // The server's own message about the size goes to the log and not to the window.
  EXPECT_EQ(windows_.download->state, "failed Failed to download update");

  // The user closes the download window; a manual check fails.
  windows_.download->showing = false;
  manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  Pump();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].find("Failed to connect to update server"), std::string::npos) << dialogs_.messages[0];

  // The manager goes before the client, since its service sends through that client's connection.
  manager_.reset();
  client.reset();
  const scripted::ScriptedServerRecord record = server.WaitForExit();
  EXPECT_TRUE(record.Errors.empty()) << record.Errors.front();
  std::vector<std::string> params;
  for (const std::string& body : record.Received) {
    auto parsed = support::json::parse(body);
    ASSERT_TRUE(parsed.ok());
    std::string text;
    // The raw text of "params" is kept, so the comparisons below also cover the order of the
    // members.
    support::json::append_text(text, *parsed->as_object().find("params"));
    params.push_back(text);
  }
  std::string dir_json;
  // The path is quoted by the JSON writer, so characters that need escaping do not upset the
  // comparison.
  support::json::append_quoted(dir_json, updates_dir_);
  ASSERT_EQ(params.size(), 3u);
  // "mode" travels as a number.
  EXPECT_EQ(params[0], R"({"mode":0,"autoDownload":true,"updatesDir":)" + dir_json + "}");
  // rfind with position 0 tests for a prefix: the rest of the update object is left unchecked.
  EXPECT_EQ(params[1].rfind(R"({"updatesDir":)" + dir_json + R"(,"update":{"version":"1.1.0.0",)", 0), 0u) << params[1];
  EXPECT_EQ(params[2], R"({"mode":1,"autoDownload":true,"updatesDir":)" + dir_json + "}");
}

}  // namespace update_manager_test
