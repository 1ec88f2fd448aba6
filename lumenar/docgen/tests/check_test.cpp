#include "lumenar/docgen/check.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/db/views.h"
#include "lumenar/docgen/tests/fake_check.h"
#include "lumenar/docgen/tests/group_fixture.h"
#include "lumenar/errors/generator_errors.h"

namespace lumenar::docgen {
namespace {

using testing::FakeCheck;

struct RecordingReporter : Reporter {
  std::vector<std::string> lines;
  std::function<void(const BuildEvent&)> on_event;
  void report(const BuildEvent& e) override {
    EventText t = e.fmt(false);
    std::string label = event_level_label(t);
    // Durations differ from run to run.
    std::string message = t.message();
    if (e.kind() == 4) message = message.substr(0, message.find(" in "));
    lines.push_back(label + " " + message);
    if (on_event) on_event(e);
  }
};

struct CheckRun {
  std::unique_ptr<workspace::Workspace> ws;
  RecordingReporter reporter;
  FakeCheck* check = nullptr;  // owned by the result once the check ran
  std::unique_ptr<DocCheckRun> kept;
  bool allow_seen = false;
  std::vector<std::string> checked;
  support::Result<DocCheckResult> result = support::Error("not run");

  // The fake's problems: one on the first line of TStore.Dangling's
  // comment, one inside the include file, per the positions a real check
  // gives.
  void run(bool allow, const std::atomic<bool>* cancel = nullptr,
           void (*adjust)(manifest::DocProject&) = nullptr) {
    ws = testing::load_group("Learn.lmproj", adjust);
    ASSERT_TRUE(ws);
    auto snapshot = ws->host.snapshot();
    const korvex::db::SourceFile types_file =
        *ws->host.db().intern_existing_file(testing::kGroup + "/src/pkg/Core.Types.pas");
    const korvex::db::SourceFile inc_file =
        *ws->host.db().intern_existing_file(testing::kGroup + "/src/pkg/Core.Consts.inc");
    result = check_project_docs(snapshot, *ws, allow, reporter, cancel, [&](bool allow_unresolved) {
      auto fake = std::make_unique<FakeCheck>();
      allow_seen = allow_unresolved;
      fake->problems["Core.Types"] = {{"Unresolved cref 'TMissingType'", types_file, 141, 4},
                                      {"Expected end tag 'b'", types_file, 143, 28}};
      fake->problems["Core.Shapes"] = {};
      fake->problems["App.Main"] = {{"Bad entity", inc_file, 3, 0}};
      fake->outside_log = &checked;
      check = fake.get();
      return fake;
    });
  }
};

TEST(CheckProjectDocsTest, EventsInOrderWithWarnings) {
  CheckRun r;
  r.run(false);
  ASSERT_TRUE(r.result) << r.result.error().report();
  EXPECT_FALSE(r.allow_seen);
  std::string text;
  for (const std::string& l : r.reporter.lines) text += l + "\n";
  EXPECT_EQ(text,
            "Analyzing 2 projects\n"
            "Parsing CoreLib (" + testing::kGroup + "/src/pkg/CoreLib.dpk)\n"
            "Warning: Bad XML documentation comment\n--> Core.Types.pas:142:5: Unresolved cref 'TMissingType'\n"
            "Warning: Bad XML documentation comment\n--> Core.Types.pas:144:29: Expected end tag 'b'\n"
            "Parsing DemoApp (" + testing::kGroup + "/src/app/DemoApp.dpr)\n"
            "Warning: Bad XML documentation comment\n--> Core.Consts.inc:4:1: Bad entity\n"
            "Analyzed 2 projects (3 units)\n");
  EXPECT_EQ(r.result->projects, 2u);
  EXPECT_EQ(r.result->units, 3u);
  EXPECT_EQ(r.result->problems, 3u);
  EXPECT_EQ(r.check, r.result->run.get());
  EXPECT_EQ(r.check->checked, (std::vector<std::string>{"Core.Types", "Core.Shapes", "App.Main"}));
  EXPECT_EQ(r.check->collected, r.check->checked);
}

TEST(CheckProjectDocsTest, FlagsReachTheUnitChecker) {
  CheckRun r;
  r.run(true, nullptr, [](manifest::DocProject& p) { p.show_implementation_section = true; });
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(r.allow_seen);
  // With the implementation section, every unit is checked as parsed with it.
  EXPECT_EQ(r.check->checked, (std::vector<std::string>{"Core.Types+impl", "Core.Shapes+impl", "App.Main+impl"}));
}

TEST(CheckProjectDocsTest, Cancellation) {
  {
    std::atomic<bool> cancel{true};
    CheckRun r;
    r.run(false, &cancel);
    ASSERT_FALSE(r.result);
    EXPECT_TRUE(errors::is_canceled(r.result.error()));
    EXPECT_EQ(r.result.error().message(), "The operation was canceled");
    EXPECT_EQ(r.reporter.lines, (std::vector<std::string>{"Analyzing 2 projects"}));
  }
  {
    // Set while the first unit's warnings are reported: the next unit is
    // not checked.
    std::atomic<bool> cancel{false};
    CheckRun r;
    r.reporter.on_event = [&](const BuildEvent& e) {
      if (e.kind() == 15) cancel = true;
    };
    r.run(false, &cancel);
    ASSERT_FALSE(r.result);
    EXPECT_TRUE(errors::is_canceled(r.result.error()));
    ASSERT_FALSE(r.reporter.lines.empty());
    for (const std::string& l : r.reporter.lines) EXPECT_FALSE(l.starts_with("Analyzed")) << l;
    EXPECT_EQ(r.checked, (std::vector<std::string>{"Core.Types"}));
  }
}

TEST(CheckProjectDocsTest, EmptyGroupAndUncheckableUnit) {
  CheckRun r;
  r.ws = nullptr;
  {
    manifest::DocProject empty;
    workspace::LoadOptions options;
    static const platform::registry::MemoryRegistry no_ide;
    options.registry = &no_ide;
    auto ws = workspace::load_workspace(std::move(empty), testing::kGroup + "/docs/Empty.lmproj", options);
    ASSERT_TRUE(ws);
    auto snapshot = (*ws)->host.snapshot();
    RecordingReporter reporter;
    auto result = check_project_docs(snapshot, **ws, false, reporter, nullptr,
                                     [](bool) { return std::make_unique<FakeCheck>(); });
    ASSERT_TRUE(result);
    EXPECT_EQ(reporter.lines, (std::vector<std::string>{"Analyzing 0 projects", "Analyzed 0 projects (0 units)"}));
  }
  {
    // A unit the checker cannot read is counted and the check goes on.
    auto ws = testing::load_group("Learn.lmproj");
    ASSERT_TRUE(ws);
    auto snapshot = ws->host.snapshot();
    RecordingReporter reporter;
    FakeCheck* fake = nullptr;
    auto result = check_project_docs(snapshot, *ws, false, reporter, nullptr, [&](bool) {
      auto f = std::make_unique<FakeCheck>();
      f->failing_units = {"Core.Types"};
      fake = f.get();
      return f;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->units, 3u);
    EXPECT_EQ(fake->collected.size(), 3u);
  }
}

TEST(CheckProjectDocsTest, WarningText) {
  EXPECT_EQ(bad_doc_comment_warning("C:\\Src\\Unit1.pas", 11, 4, "the message"),
            "Bad XML documentation comment\n--> Unit1.pas:12:5: the message");
  EXPECT_EQ(bad_doc_comment_warning("/src/dir/", 0, 0, "m"), "Bad XML documentation comment\n--> :1:1: m");
  EXPECT_EQ(bad_doc_comment_warning("/src/a\xff.pas", 0, 0, "m"),
            "Bad XML documentation comment\n--> a\xef\xbf\xbd.pas:1:1: m");
}

}  // namespace
}  // namespace lumenar::docgen
