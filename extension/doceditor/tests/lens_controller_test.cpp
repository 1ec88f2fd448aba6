#include "extension/doceditor/lens_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "extension/base/main_thread.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/jsonrpc/file_uri.h"
#include "platform/ide/fake_ide.h"

namespace extension::doceditor {
namespace {

using namespace std::chrono_literals;
using testing::FakeDocBrowser;
using testing::FakeDocProvider;
using testing::FakeHistory;
using testing::PumpFor;
using testing::PumpUntil;

// The caret as the test sets it; every change is told to the listeners.
class LensFakeEditorProvider final : public tessel::IActiveEditorProvider {
 public:
  std::optional<tessel::TDocumentPosition> GetActivePosition() override { return position; }
  tessel::IDisposablePtr OnChanged(tessel::TNotifyEvent handler) override {
    const int id = next_++;
    handlers_[id] = handler;
    handler(nullptr);
    return tessel::MakeDisposable([this, id] { handlers_.erase(id); });
  }
  void Move(std::string file, int64_t version, int32_t line) {
    position = tessel::TDocumentPosition{std::move(file), version, jsonrpc::TPosition::Create(line, 0)};
    auto copy = handlers_;
    for (auto& [id, handler] : copy) handler(nullptr);
  }
  int Listeners() const { return static_cast<int>(handlers_.size()); }
  std::optional<tessel::TDocumentPosition> position;

 private:
  std::map<int, tessel::TNotifyEvent> handlers_;
  int next_ = 1;
};

class LensControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_ = std::make_shared<FakeDocProvider>();
    editor_ = std::make_shared<LensFakeEditorProvider>();
    presenter_ = std::make_unique<TDocEditorPresenter>(ide_, std::make_unique<FakeHistory>(),
                                                       std::filesystem::temp_directory_path().string() + "/");
    presenter_->SetView(nullptr, &browser_);
    presenter_->SetDocProvider(provider_);
    controller_ = std::make_unique<TDocLensController>(ide_, *presenter_, provider_, editor_);
  }
  // Waits for the request count the worker threads reach.
  bool WaitRequests(size_t count) {
    return PumpUntil([&] { return provider_->EnclosingCount() >= count; }) && provider_->EnclosingCount() == count;
  }
  void TearDown() override {
    controller_.reset();
    presenter_.reset();
  }
  // The shown elements, in order (each load of the presenter).
  std::vector<std::string> Loaded() {
    std::lock_guard lock(provider_->mutex);
    std::vector<std::string> ids;
    for (const auto& load : provider_->loads) ids.push_back(load.ElementId);
    return ids;
  }

  base::TMainThreadRegistration main_thread_;
  platform::ide::FakeIde ide_;
  FakeDocBrowser browser_;
  std::shared_ptr<FakeDocProvider> provider_;
  std::shared_ptr<LensFakeEditorProvider> editor_;
  std::unique_ptr<TDocEditorPresenter> presenter_;
  std::unique_ptr<TDocLensController> controller_;
};

// The wait after a caret move: 100 ms of rest in one unchanged file, 350 ms
// while the user types (the version changes), 100 ms after a file switch.
TEST_F(LensControllerTest, DebounceFollowsWhatTheUserDoes) {
  struct Step {
    const char* file;
    int64_t version;
    std::chrono::milliseconds not_yet;  // no request after this wait
    std::chrono::milliseconds rest;     // a request after this wait in all
  };
  const std::vector<Step> steps = {
      {"/src/A.pas", 1, 99ms, 100ms},   // moved in one unchanged file
      {"/src/A.pas", 2, 349ms, 350ms},  // typed
      {"/src/A.pas", 3, 349ms, 350ms},  // typed again
      {"/src/B.pas", 3, 99ms, 100ms},   // another file
      {"/src/B.pas", 3, 99ms, 100ms},
  };
  provider_->auto_answer = true;
  editor_->position = tessel::TDocumentPosition{"/src/A.pas", 1, jsonrpc::TPosition::Create(1, 0)};
  controller_->SetEnabled(true);
  ide_.AdvanceTime(10ms);
  ASSERT_TRUE(WaitRequests(1));
  size_t requests = 1;
  int line = 2;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.file) + " v" + std::to_string(step.version));
    editor_->Move(step.file, step.version, line++);
    if (step.not_yet.count() > 0) ide_.AdvanceTime(step.not_yet);
    EXPECT_TRUE(controller_->TimerEnabled());  // still waiting
    ide_.AdvanceTime(step.rest - step.not_yet);
    EXPECT_FALSE(controller_->TimerEnabled());
    ASSERT_TRUE(WaitRequests(requests + 1));
    requests = provider_->EnclosingCount();
    EXPECT_EQ(provider_->enclosing.back().TextDocument.fUri, jsonrpc::FilePathToUri(step.file));
    EXPECT_EQ(provider_->enclosing.back().Position.fLine, line - 1);
  }
  // The answers reach the presenter on the main thread.
  ASSERT_TRUE(PumpUntil([&] { return provider_->LoadCount() >= 1; }));
}

TEST_F(LensControllerTest, TenQuickMovesGiveOneRequestForTheLastPosition) {
  provider_->auto_answer = true;
  editor_->position = tessel::TDocumentPosition{"/src/A.pas", 1, jsonrpc::TPosition::Create(1, 0)};
  controller_->SetEnabled(true);
  ide_.AdvanceTime(10ms);
  ASSERT_TRUE(WaitRequests(1));
  std::vector<base::TCancellationToken> tokens;
  for (int i = 0; i < 10; ++i) {
    editor_->Move("/src/A.pas", 1, 10 + i);
    tokens.push_back(controller_->CurrentToken());
    ide_.AdvanceTime(5ms);
  }
  ide_.AdvanceTime(100ms);
  ASSERT_TRUE(WaitRequests(2));
  PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(provider_->EnclosingCount(), 2u);
  EXPECT_EQ(provider_->enclosing.back().Position.fLine, 19);
  int cancelled = 0;
  for (const auto& token : tokens) cancelled += token.IsCancellationRequested() ? 1 : 0;
  EXPECT_EQ(cancelled, 9);
  EXPECT_FALSE(tokens.back().IsCancellationRequested());
  EXPECT_FALSE(provider_->enclosing_tokens.back().IsCancellationRequested());
}

// A move cancels the request in flight; its answer, even when the server
// sends one after the move, is never shown.
TEST_F(LensControllerTest, AMoveCancelsTheRequestInFlightAndItsLateAnswerIsDropped) {
  editor_->position = tessel::TDocumentPosition{"/src/A.pas", 1, jsonrpc::TPosition::Create(1, 0)};
  controller_->SetEnabled(true);
  ide_.AdvanceTime(10ms);
  ASSERT_TRUE(WaitRequests(1));
  editor_->Move("/src/A.pas", 1, 40);
  EXPECT_TRUE(provider_->enclosing_tokens[0].IsCancellationRequested());
  ide_.AdvanceTime(100ms);
  ASSERT_TRUE(WaitRequests(2));
  const lsp::TElementInfo newer{"T:Unit1.TNew", {jsonrpc::FilePathToUri("/src/A.pas"), {}, {}}};
  const lsp::TElementInfo older{"T:Unit1.TOld", {jsonrpc::FilePathToUri("/src/A.pas"), {}, {}}};
  provider_->ReleaseEnclosing(1, newer);
  ASSERT_TRUE(PumpUntil([&] { return provider_->LoadCount() == 1; }));
  provider_->ReleaseEnclosing(0, older);
  PumpFor(100ms);
  EXPECT_EQ(Loaded(), std::vector<std::string>{"T:Unit1.TNew"});
  ASSERT_TRUE(presenter_->GetActiveElement());
  EXPECT_EQ(presenter_->GetActiveElement()->TextDocument.fVersion, 1);
}

// A failed request is logged; the presenter keeps its element.
TEST_F(LensControllerTest, AFailedRequestKeepsThePresentersElement) {
  provider_->auto_answer = true;
  editor_->position = tessel::TDocumentPosition{"/src/A.pas", 1, jsonrpc::TPosition::Create(3, 0)};
  controller_->SetEnabled(true);
  ide_.AdvanceTime(10ms);
  ASSERT_TRUE(PumpUntil([&] { return presenter_->GetActiveElement().has_value(); }));
  provider_->auto_answer = false;
  editor_->Move("/src/A.pas", 1, 9);
  ide_.AdvanceTime(100ms);
  ASSERT_TRUE(WaitRequests(2));
  {
    std::lock_guard lock(provider_->mutex);
    provider_->enclosing_gates[1]->error = "No active project.";
  }
  provider_->enclosing_gates[1]->released.SetEvent();
  PumpFor(100ms);
  ASSERT_TRUE(presenter_->GetActiveElement());
  EXPECT_EQ(presenter_->GetActiveElement()->ElementId, "T:3");
}

// Turned off, the controller shows nothing more: not the answer to a
// request on its way, nor a reload its timer had due after a Suspend (the
// lens window may be freed right after).
TEST_F(LensControllerTest, TurnedOffItShowsNoAnswerOnItsWayAndNoReloadDue) {
  for (const bool suspended_first : {false, true}) {
    SCOPED_TRACE(suspended_first ? "a reload due after Suspend" : "a request on its way");
    // A fresh controller, presenter and provider per case.
    TearDown();
    SetUp();
    editor_->position = tessel::TDocumentPosition{"/src/A.pas", 1, jsonrpc::TPosition::Create(1, 0)};
    controller_->SetEnabled(true);
    if (suspended_first) {
      controller_->Suspend();
      ASSERT_TRUE(controller_->TimerEnabled());
    } else {
      ide_.AdvanceTime(10ms);
      ASSERT_TRUE(WaitRequests(1));
    }
    controller_->SetEnabled(false);
    EXPECT_FALSE(controller_->TimerEnabled());
    ide_.AdvanceTime(1000ms);
    if (!suspended_first) {
      const lsp::TElementInfo late{"T:Unit1.TLate", {jsonrpc::FilePathToUri("/src/A.pas"), {}, {}}};
      provider_->ReleaseEnclosing(0, late);
    }
    PumpFor(100ms);
    EXPECT_EQ(provider_->EnclosingCount(), suspended_first ? 0u : 1u);
    EXPECT_FALSE(presenter_->GetActiveElement().has_value());
    EXPECT_EQ(provider_->LoadCount(), 0u);
  }
}

TEST_F(LensControllerTest, ReenablingForgetsThePositionAndNoEditorBlanksThePage) {
  provider_->auto_answer = true;
  editor_->position = tessel::TDocumentPosition{"/src/A.pas", 1, jsonrpc::TPosition::Create(1, 0)};
  controller_->SetEnabled(true);
  EXPECT_EQ(editor_->Listeners(), 1);
  editor_->Move("/src/A.pas", 2, 2);  // typing: 350 ms
  EXPECT_EQ(controller_->Interval(), 350u);
  controller_->SetEnabled(false);
  EXPECT_EQ(editor_->Listeners(), 0);
  EXPECT_FALSE(controller_->TimerEnabled());
  // Enabling tells the controller the caret at once: unchanged file and
  // version would give 100 ms, had the position been kept.
  controller_->SetEnabled(true);
  EXPECT_EQ(controller_->Interval(), 350u);
  editor_->Move("/src/A.pas", 2, 4);
  EXPECT_EQ(controller_->Interval(), 100u);

  // Suspended: caret moves are not followed.
  controller_->Suspend();
  EXPECT_EQ(editor_->Listeners(), 0);
  EXPECT_FALSE(controller_->Enabled());

  // No code editor: the page goes blank at once.
  ide_.AdvanceTime(1000ms);
  ASSERT_TRUE(PumpUntil([&] { return presenter_->GetActiveElement().has_value(); }));
  editor_->position.reset();
  controller_->Reload();
  EXPECT_FALSE(presenter_->GetActiveElement());
  EXPECT_EQ(browser_.navigations.back(), "about:blank");
}

}  // namespace
}  // namespace extension::doceditor
