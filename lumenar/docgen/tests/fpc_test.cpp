// Real code read in place: a generated program naming the units of Free
// Pascal's fcl-base with `in` paths, checked and laid out in both themes.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumenar/docgen/check.h"
#include "lumenar/docgen/tests/group_fixture.h"
#include "lumenar/docgen/toc_builder.h"
#include "lumenar/workspace/workspace.h"
#include "platform/fs/temp_dir.h"
#include "platform/registry/memory_registry.h"
#include "support/log/log.h"

namespace lumenar::docgen {
namespace {

namespace fs = std::filesystem;

// Depends on the machine: where this folder is missing, the test skips itself and does not fail.
const fs::path kFclBase = "/usr/share/fpcsrc/3.2.2/packages/fcl-base/src";

// Counts the events the test has expectations for and ignores the others. Warning texts are kept
// in order of arrival, so two runs can be compared entry by entry and not just by number.
struct CountingReporter : Reporter {
  size_t warnings = 0;
  size_t errors = 0;
  size_t parsing = 0;
  std::vector<std::string> texts;  // the warnings
  void report(const BuildEvent& e) override {
    if (const auto* w = std::get_if<event::Warning>(&e.data)) {
      ++warnings;
      texts.push_back(w->text);
    }
    if (std::holds_alternative<event::Error>(e.data)) ++errors;
    if (std::holds_alternative<event::ParsingProject>(e.data)) ++parsing;
  }
};

TEST(FclBaseTest, CheckAndBothTablesOfContents) {
  if (!fs::is_directory(kFclBase)) GTEST_SKIP() << "Free Pascal sources not installed";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kFclBase))
    if (e.path().extension() == ".pp" || e.path().extension() == ".pas") files.push_back(e.path());
  // Directory iteration has no fixed order; sorting gives the same uses clause on every run.
  std::sort(files.begin(), files.end());
  // With almost no files the equal counts further down would hold too, but prove little.
  ASSERT_GT(files.size(), 30u);

  platform::fs::TempDir dir;
  std::string text = "program FclBase;\n\nuses\n";
  // Builds lines such as "contnrs in '/path/contnrs.pp'", each followed by a comma except the
  // last, whose semicolon closes the clause. The check above rules out an empty list, which would
  // leave the clause open.
  for (size_t i = 0; i < files.size(); ++i)
    text += "  " + files[i].stem().string() + " in '" + files[i].string() + "'" + (i + 1 < files.size() ? ",\n" : ";\n");
  text += "\nbegin\nend.\n";
  std::ofstream(dir / "FclBase.dpr") << text;

  manifest::DocProject project;
  project.title = "fcl-base";
  project.sources.source = {"FclBase.dpr"};
  project.show_protected_members = true;
  project.target_platform = manifest::TargetPlatform::Linux64;
  project.compiler_version = manifest::ManifestCompilerVersion::Delphi12;
  // An empty registry keeps any IDE on the machine out of the result. The options hold its
  // address, so it is declared before the workspace and outlives it.
  const platform::registry::MemoryRegistry no_ide;
  workspace::LoadOptions options;
  options.registry = &no_ide;
  // The manifest exists only in memory and no FclBase.lmproj is written; the path places the
  // project in the folder that holds FclBase.dpr.
  auto ws = workspace::load_workspace(std::move(project), dir / "FclBase.lmproj", options);
  ASSERT_TRUE(ws) << ws.error().report();

  auto snapshot = (*ws)->host.snapshot();
  CountingReporter reporter;
  // Has to start before the check, or the records examined below would be missed.
  support::log::Capture log;
  auto checked = check_project_docs(snapshot, **ws, false, reporter, nullptr);
  // No unit failed to be checked.
  for (const support::log::Record& r : log.records())
    EXPECT_NE(r.target, "lumenar::docgen::check") << r.message;
  ASSERT_TRUE(checked) << checked.error().report();
  EXPECT_EQ(checked->projects, 1u);
  EXPECT_EQ(checked->units, files.size());
  EXPECT_EQ(reporter.parsing, 1u);
  EXPECT_EQ(reporter.errors, 0u);
  EXPECT_EQ(reporter.warnings, checked->problems);

  auto legacy = build_legacy_toc(snapshot, **ws, checked->options);
  ASSERT_TRUE(legacy) << legacy.error().report();
  // The theme is state inside the checked options, so the legacy tree must be built before this
  // switch.
  checked->options.set_learn_theme(true);
  auto learn = build_learn_toc(snapshot, **ws, checked->options);
  ASSERT_TRUE(learn) << learn.error().report();

  // One package with every unit; the Learn tree adds its start page.
  ASSERT_EQ(legacy->nodes.size(), 1u);
  EXPECT_EQ(legacy->nodes[0].children.size(), files.size());
  ASSERT_EQ(learn->nodes.size(), 2u);
  EXPECT_EQ(learn->nodes[1].children.size(), files.size());
  EXPECT_GT(learn->topics, 1000u);
  EXPECT_GT(legacy->topics, 1000u);
  // An empty string means that no link lacks its page; otherwise the failure text lists the links
  // concerned.
  for (const TocBuild* b : {&*learn, &*legacy}) EXPECT_EQ(testing::links_to_missing_pages(*b), "");

  // On eight threads: the same warnings in the same order, and the same
  // contents in both themes.
  auto apart = (*ws)->host.snapshot();
  // A separate reporter leaves the first run's texts untouched as the expected list.
  CountingReporter apart_reporter;
  auto apart_checked = check_project_docs(apart, **ws, false, apart_reporter, nullptr, 8);
  ASSERT_TRUE(apart_checked) << apart_checked.error().report();
  EXPECT_EQ(apart_reporter.texts, reporter.texts);
  EXPECT_EQ(apart_checked->options.excluded, checked->options.excluded);
  EXPECT_EQ(apart_checked->options.docs.size(), checked->options.docs.size());
  auto apart_legacy = build_legacy_toc(apart, **ws, apart_checked->options, 8);
  ASSERT_TRUE(apart_legacy) << apart_legacy.error().report();
  // The dump sorts the url and anchor tables, so their iteration order cannot cause a difference,
  // while nodes and search items must agree in order as well.
  EXPECT_EQ(testing::dump_toc(*apart_legacy), testing::dump_toc(*legacy));
  apart_checked->options.set_learn_theme(true);
  auto apart_learn = build_learn_toc(apart, **ws, apart_checked->options, 8);
  ASSERT_TRUE(apart_learn) << apart_learn.error().report();
  EXPECT_EQ(testing::dump_toc(*apart_learn), testing::dump_toc(*learn));
}

}  // namespace
}  // namespace lumenar::docgen
