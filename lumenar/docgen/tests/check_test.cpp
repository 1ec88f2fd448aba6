/*
 * Runs the documentation check over a fixture group and a small project written to a temporary
 * folder, and compares the events it reports and the result it returns. A run loads a workspace,
 * takes a snapshot of its host and hands both to check_project_docs() with a RecordingReporter,
 * whose normalized lines are matched against golden files or literal text. Runs with several jobs
 * must give the same lines as a run with one. Cancellation, an empty project and the wording of a
 * single warning are covered as well.
 */
#include "lumenar/docgen/check.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumenar/docgen/tests/group_fixture.h"
#include "lumenar/errors/generator_errors.h"
#include "platform/fs/temp_dir.h"

namespace lumenar::docgen {
namespace {

// Keeps one entry per event, with what varies between machines and runs taken out. An entry may
// span several text lines, as a warning does with its "-->" part, so counting entries counts
// events.
struct RecordingReporter : Reporter {
  std::vector<std::string> lines;
  std::function<void(const BuildEvent&)> on_event;
  void report(const BuildEvent& e) override {
    const EventText t = e.fmt(false);
    // An AnalysisDone text is cut at its first " in ", so "2 projects (4 units) in 12 ms" keeps
    // only "2 projects (4 units)". The group path is replaced wherever it occurs; that loop
    // searches from the start each time and ends because the replacement does not contain the
    // path.
    std::string message = t.message();
    // Durations differ from run to run.
    if (std::holds_alternative<event::AnalysisDone>(e.data)) message = message.substr(0, message.find(" in "));
    // Paths of this checkout.
    for (size_t at; (at = message.find(testing::kGroup)) != std::string::npos;)
      message.replace(at, testing::kGroup.size(), "<group>");
    lines.push_back(event_level_label(t) + " " + message);
    // Called after the entry is stored, so an event that makes the callback cancel the run is
    // itself among the lines.
    if (on_event) on_event(e);
  }
  std::string text() const {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
};

// Owns the workspace along with the result, so a test can check the same workspace a second time
// after run() has returned.
struct CheckRun {
  std::unique_ptr<workspace::Workspace> ws;
  RecordingReporter reporter;
  // Starts as an error, so a run() that stops early leaves a failed result for the caller's own
  // assertion to catch.
  support::Result<DocCheckResult> result = support::Error("not run");

  void run(bool allow, const std::atomic<bool>* cancel = nullptr, void (*adjust)(manifest::DocProject&) = nullptr,
           unsigned jobs = 1) {
    ws = testing::load_group("Learn.lmproj", adjust);
    // A failed ASSERT leaves run() only, not the test that called it.
    ASSERT_TRUE(ws);
    auto snapshot = ws->host.snapshot();
    result = check_project_docs(snapshot, *ws, allow, reporter, cancel, jobs);
  }
};

TEST(CheckProjectDocsTest, GoldenEvents) {
  struct Case {
    std::string golden;
    bool allow_unresolved;
    void (*adjust)(manifest::DocProject&);
  };
  // Each golden file serves all three job counts, nine runs in total, so a difference that comes
  // from threading fails against the same text.
  const Case cases[] = {
      {"default.txt", false, nullptr},
      // Unresolved crefs pass; the malformed comment still does not.
      {"allow_unresolved.txt", true, nullptr},
      // Declarations of implementation sections are checked too.
      {"implementation.txt", false, [](manifest::DocProject& p) { p.show_implementation_section = true; }},
  };
  // Checked on several threads, the events are those of one unit after the
  // other.
  for (unsigned jobs : {1u, 2u, 5u}) for (const Case& c : cases) {
    SCOPED_TRACE(c.golden + " at " + std::to_string(jobs) + " jobs");
    CheckRun r;
    r.run(c.allow_unresolved, nullptr, c.adjust, jobs);
    ASSERT_TRUE(r.result) << r.result.error().report();
    testing::expect_golden("check/" + c.golden, r.reporter.text());
    EXPECT_EQ(r.result->projects, 2u);
    EXPECT_EQ(r.result->units, 4u);
    // Each comparison adds 0 or 1. The problem count has to match the warnings reported, also when
    // unresolved references are allowed.
    size_t warnings = 0;
    for (const std::string& l : r.reporter.lines) warnings += l.starts_with("Warning:");
    EXPECT_EQ(r.result->problems, warnings);
  }
}

// A unit the project lists that cannot be read goes missing from the site:
// each is one warning where the project lists it, with the file and the
// reason; so is a .dproj beside the source that cannot be read.
TEST(CheckProjectDocsTest, ListedUnitsThatCannotBeReadAndUnreadProjectFilesAreWarnings) {
  platform::fs::TempDir dir("lumenar-check");
  // Makes the parent folders first and writes in binary mode, so line ends and file sizes are
  // exactly those given; the positions and the size limit below rely on that.
  auto put = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << text;
  };
  put("Lib.dpk", "package Lib;\n\ncontains\n  Here in 'Here.pas',\n  Gone in 'sub\\Gone.pas',\n"
                 "  Big   in  'Big.pas';\n\nend.\n");
  put("Lib.dproj", "<Project>\n  <PropertyGroup>\n    <DCC_Define>RELEASE\n");
  put("Here.pas", "unit Here;\ninterface\n/// <summary>Here.</summary>\nprocedure P;\nimplementation\n"
                  "procedure P; begin end;\nend.\n");
  put("Big.pas", "unit Big;\ninterface\nimplementation\nend.\n" + std::string(2000, ' '));
  manifest::DocProject project;
  project.sources.source = {"Lib.dpk"};
  // An empty registry keeps settings of the machine running the test out of the result. It is
  // static because the options hold only its address.
  static const platform::registry::MemoryRegistry no_ide;
  workspace::LoadOptions options;
  options.registry = &no_ide;
  // Between the two sizes: Here.pas has about a hundred bytes and is read, Big.pas has over 2000
  // and is refused.
  options.database.max_file_size = 1000;
  auto ws = workspace::load_workspace(std::move(project), dir / "Docs.lmproj", options);
  ASSERT_TRUE(ws) << ws.error().report();
  RecordingReporter reporter;
  auto snapshot = (*ws)->host.snapshot();
  auto result = check_project_docs(snapshot, **ws, false, reporter, nullptr, 2);
  ASSERT_TRUE(result) << result.error().report();
  std::string text = reporter.text();
  for (size_t at; (at = text.find(dir.path())) != std::string::npos;) text.replace(at, dir.path().size(), "<dir>");
  EXPECT_EQ(text,
            "Analyzing 1 projects\n"
            "Parsing Lib (<dir>/Lib.dpk)\n"
            "Warning: The Delphi project file <dir>/Lib.dproj is not read, so its defines and search paths are not "
            "used: Expected an end tag for element 'DCC_Define' at line 4, column 1\n"
            "Warning: Listed unit not documented: its file cannot be read\n"
            "--> Lib.dpk:5:3: Gone in 'sub/Gone.pas': <dir>/sub/Gone.pas (No such file or directory (os error 2))\n"
            "Warning: Listed unit not documented: its file cannot be read\n"
            "--> Lib.dpk:6:3: Big in 'Big.pas': <dir>/Big.pas (larger than the limit of 1000 bytes)\n"
            "Analyzed 1 projects (2 units)\n");
  // Three warnings but two problems: the unread .dproj is reported without being counted, unlike
  // the two listed units.
  EXPECT_EQ(result->problems, 2u);
}

TEST(CheckProjectDocsTest, ResultCarriesTheRunsCollections) {
  CheckRun r;
  r.run(false);
  ASSERT_TRUE(r.result);
  // The same collections when the units are checked on several threads
  // over the same workspace (symbol ids are the database's): comments,
  // exclusions, the image and its target, and the relations.
  auto snapshot = r.ws->host.snapshot();
  RecordingReporter reporter;
  auto apart = check_project_docs(snapshot, *r.ws, false, reporter, nullptr, 3);
  ASSERT_TRUE(apart);
  EXPECT_EQ(reporter.text(), r.reporter.text());
  EXPECT_EQ(apart->options.excluded, r.result->options.excluded);
  // An ASSERT, because the loop indexes both lists by the size of one.
  ASSERT_EQ(apart->options.images.size(), r.result->options.images.size());
  for (size_t i = 0; i < r.result->options.images.size(); ++i)
    EXPECT_EQ(apart->options.images[i].target, r.result->options.images[i].target);
  ASSERT_EQ(apart->options.docs.size(), r.result->options.docs.size());
  // Equal sizes together with every key of one map found in the other mean that both hold the same
  // symbols.
  for (const auto& [sym, doc] : r.result->options.docs) {
    ASSERT_TRUE(apart->options.docs.contains(sym));
    EXPECT_EQ(apart->options.docs.at(sym), doc);
  }
  // Every relation of a documented symbol, in its order.
  auto relations = [](const DocCheckResult& res, korvex::types::Sym sym) {
    // The four maps are written one after the other, each closed by a 0 even when it has nothing
    // for the symbol. A relation that moved from one map to the next therefore changes the list: 5
    // 0 0 0 0 is not 0 5 0 0 0.
    std::vector<uint32_t> out;
    for (const korvex::analysis::SymRelationMap* map :
         {&res.type_relations.subtypes, &res.type_relations.supertypes, &res.member_relations.subtypes,
          &res.member_relations.supertypes}) {
      if (const korvex::analysis::SymSet* set = map->find(sym)) set->for_each([&](korvex::types::Sym s) { out.push_back(s.value); });
      out.push_back(0);
    }
    return out;
  };
  size_t related = 0;
  for (const auto& [sym, doc] : r.result->options.docs) {
    EXPECT_EQ(relations(*apart, sym), relations(*r.result, sym));
    // The four closing zeros are always there, so a size above 4 means at least one relation. The
    // count shows that the comparison did not merely match empty lists.
    related += relations(*r.result, sym).size() > 4;
  }
  EXPECT_GT(related, 0u);
  // Core.Internal and TStore.Internal asked to be excluded; TStore's
  // image went to the list.
  EXPECT_EQ(r.result->options.excluded.size(), 2u);
  EXPECT_FALSE(r.result->options.images.empty());
  EXPECT_TRUE(r.result->options.check_crefs);
  EXPECT_FALSE(r.result->options.allow_unresolved);
  EXPECT_FALSE(r.result->options.learn_theme());
  // TCircle derives from TShape and implements ICountable.
  EXPECT_GT(r.result->type_relations.subtypes.size(), 0u);
  EXPECT_TRUE(r.result->type_relations.resolve_generics);
  EXPECT_FALSE(r.result->member_relations.resolve_generics);
}

TEST(CheckProjectDocsTest, Cancellation) {
  {
    std::atomic<bool> cancel{true};
    CheckRun r;
    r.run(false, &cancel);
    ASSERT_FALSE(r.result);
    EXPECT_TRUE(errors::is_canceled(r.result.error()));
    EXPECT_EQ(r.result.error().message(), "The operation was canceled");
    // With the flag set beforehand the opening line is still reported, but no project is parsed.
    EXPECT_EQ(r.reporter.lines, (std::vector<std::string>{"Analyzing 2 projects"}));
  }
  {
    // Set while the first unit's warnings are reported: no further unit
    // or project is checked.
    std::atomic<bool> cancel{false};
    CheckRun r;
    // The callback runs inside report(), so the flag changes in the middle of the check and not
    // between two runs.
    r.reporter.on_event = [&](const BuildEvent& e) {
      if (std::holds_alternative<event::Warning>(e.data)) cancel = true;
    };
    r.run(false, &cancel);
    ASSERT_FALSE(r.result);
    EXPECT_TRUE(errors::is_canceled(r.result.error()));
    // The opening line, the Parsing line and the warning that set the flag make three. More are
    // accepted, since warnings of the same unit may still follow.
    ASSERT_GE(r.reporter.lines.size(), 3u);
    EXPECT_EQ(r.reporter.lines[1], "Parsing CoreLib (<group>/src/pkg/CoreLib.dpk)");
    for (const std::string& l : r.reporter.lines) {
      EXPECT_FALSE(l.starts_with("Analyzed")) << l;
      EXPECT_FALSE(l.starts_with("Parsing DemoApp")) << l;
    }
  }
}

TEST(CheckProjectDocsTest, EmptyGroup) {
  static const platform::registry::MemoryRegistry no_ide;
  workspace::LoadOptions options;
  options.registry = &no_ide;
  // The manifest is passed in as a value with no sources; nothing to check is a success with zero
  // counts, not an error.
  auto ws = workspace::load_workspace(manifest::DocProject{}, testing::kGroup + "/docs/Empty.lmproj", options);
  ASSERT_TRUE(ws);
  auto snapshot = (*ws)->host.snapshot();
  RecordingReporter reporter;
  auto result = check_project_docs(snapshot, **ws, false, reporter, nullptr);
  ASSERT_TRUE(result);
  EXPECT_EQ(reporter.lines, (std::vector<std::string>{"Analyzing 0 projects", "Analyzed 0 projects (0 units)"}));
}

TEST(CheckProjectDocsTest, WarningText) {
  // Positions go in counted from 0 and come out counted from 1, so 11 and 4 become 12:5. Only the
  // part after the last "/" or "\" is shown, which is empty for a path ending in a separator, and
  // an invalid byte becomes U+FFFD.
  EXPECT_EQ(bad_doc_comment_warning("C:\\Src\\Unit1.pas", 11, 4, "the message"),
            "Bad XML documentation comment\n--> Unit1.pas:12:5: the message");
  EXPECT_EQ(bad_doc_comment_warning("/src/dir/", 0, 0, "m"), "Bad XML documentation comment\n--> :1:1: m");
  EXPECT_EQ(bad_doc_comment_warning("/src/a\xff.pas", 0, 0, "m"),
            "Bad XML documentation comment\n--> a\xef\xbf\xbd.pas:1:1: m");
}

}  // namespace
}  // namespace lumenar::docgen
