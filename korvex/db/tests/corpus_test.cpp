// A folder of units through the database as the corpus run reads it.

#include "korvex/db/corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/tests/fake_front_end.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "platform/fs/memory_file_system.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

// src/Widgets.pas includes widgets.inc, which sits in inc/, a folder
// without units; Widgets uses Basics.
TEST(Corpus, FindsUnitsAndIncludeFilesAsAProjectDoes) {
  RootDatabase db = RootDatabase::create();
  auto fe = testing::install_fake_front_end(db);
  env_options::set(db, EnvOptions{});
  const CorpusReport report = parse_corpus(db, std::string(LUMENAR_TESTDATA_DIR) + "/corpus", 2);
  EXPECT_EQ(report.units, 2u);
  EXPECT_EQ(report.lines, 20u);
  for (const std::string& e : report.internal_errors) ADD_FAILURE() << e;

  ASSERT_EQ(project_group::projects(db).size(), 1u);
  const Package pkg = project_package(db, project_group::projects(db)[0]);
  const UnitInfo widgets = resolve_unit_name(db, pkg, "Widgets");
  EXPECT_EQ(unit_info::package(db, widgets), pkg);
  const std::optional<source::SourceMap>& map = unit::source_map(db, unit_of(db, widgets));
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->includes().size(), 1u);
  EXPECT_TRUE(source_file::path(db, map->includes()[0].file).ends_with("/corpus/inc/widgets.inc"));
  EXPECT_EQ(unit_info::package(db, resolve_unit_name(db, pkg, "Basics")), pkg);
}

// Units that fail in their heads, their bodies, or through a unit they use,
// among units that use each other (a chain on a shared one): every unit is
// read, and each failure is reported once, with its unit, in unit order.
std::shared_ptr<platform::fs::MemoryFileSystem> failing_corpus() {
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  fs->add_file("/corpus/a/Base.pas", "unit Base;\ninterface\nimplementation\nend.\n");
  fs->add_file("/corpus/a/Bad.pas", "unit Bad;\ninterface\nuses Base;\n{$PANIC}\nimplementation\nend.\n");
  fs->add_file("/corpus/a/UsesBad.pas", "unit UsesBad;\ninterface\nuses Base, Bad;\nimplementation\nend.\n");
  fs->add_file("/corpus/a/BodyPanics.pas",
               "unit BodyPanics;\ninterface\nuses Base;\nimplementation\n{$PANIC}\n\n\n\n\nend.\n");
  fs->add_file("/corpus/a/BodyUsesBad.pas", "unit BodyUsesBad;\ninterface\nimplementation\nuses Bad;\nend.\n");
  for (int i = 1; i <= 16; ++i) {
    fs->add_file(fmt::format("/corpus/b/Good{}.pas", i),
                 fmt::format("unit Good{};\ninterface\nuses Base{};\nimplementation\nuses UsesBad;\nend.\n", i,
                             i > 1 ? fmt::format(", Good{}", i - 1) : ""));
  }
  return fs;
}

struct CorpusRun {
  CorpusReport report;
  std::vector<std::string> units;  // the units' names, in the report's order
};

CorpusRun corpus_on(std::shared_ptr<const platform::fs::FileSystem> fs, unsigned threads) {
  DatabaseOptions options;
  options.file_system = std::move(fs);
  RootDatabase db = RootDatabase::create(options);
  auto fe = testing::install_fake_front_end(db);
  env_options::set(db, EnvOptions{});
  CorpusRun run{parse_corpus(db, "/corpus", threads), {}};
  for (UnitInfo info : run.report.unit_list) run.units.emplace_back(unit_info::name(db, info).view());
  return run;
}

std::vector<std::string> unit_names(const std::vector<std::string>& errors) {
  std::vector<std::string> names;
  for (const std::string& e : errors) names.push_back(e.substr(0, e.find(' ')));
  return names;
}

TEST(Corpus, FailuresAreReportedOnceEachWhateverTheThreads) {
  support::log::Capture capture;  // each failed parse logs where it stopped
  const auto fs = failing_corpus();
  const CorpusRun one = corpus_on(fs, 1);
  EXPECT_EQ(one.report.units, 21u);
  // The bodies of Good1..16 use UsesBad, whose head fails: they fail with it.
  std::vector<std::string> expected = {"Bad", "UsesBad", "BodyPanics", "BodyUsesBad"};
  for (int i = 1; i <= 16; ++i) expected.push_back(fmt::format("Good{}", i));
  std::vector<std::string> in_unit_order;
  for (const std::string& name : one.units)
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) in_unit_order.push_back(name);
  EXPECT_EQ(unit_names(one.report.internal_errors), in_unit_order);
  EXPECT_EQ(in_unit_order.size(), expected.size());
  for (unsigned threads : {2u, 4u, 8u, 8u, 8u}) {
    const CorpusRun many = corpus_on(fs, threads);
    EXPECT_EQ(many.units, one.units) << threads << " threads";
    EXPECT_EQ(many.report.internal_errors, one.report.internal_errors) << threads << " threads";
  }
}

// Two units whose heads use each other: the engine's cycle is reported with
// the unit, naming the queries on it, on any number of threads.
TEST(Corpus, ACycleIsReportedWithTheQueriesOnIt) {
  support::log::Capture capture;
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  fs->add_file("/corpus/a/CycA.pas", "unit CycA;\ninterface\nuses CycB;\nimplementation\nend.\n");
  fs->add_file("/corpus/a/CycB.pas", "unit CycB;\ninterface\nuses CycA;\nimplementation\nend.\n");
  fs->add_file("/corpus/a/Plain.pas", "unit Plain;\ninterface\nimplementation\nend.\n");
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const CorpusRun run = corpus_on(fs, threads);
    EXPECT_EQ(run.report.units, 3u);
    ASSERT_FALSE(run.report.internal_errors.empty());
    for (const std::string& e : run.report.internal_errors) {
      EXPECT_TRUE(e.starts_with("CycA (") || e.starts_with("CycB (")) << e;
      EXPECT_NE(e.find(": cycle in the queries unit("), std::string::npos) << e;
      EXPECT_NE(e.find(") -> "), std::string::npos) << e;
    }
  }
}

// Reading one file panics, as a fault anywhere in the set-up on a thread
// would: the folder's failure is reported, and the other folders' units are
// parsed on every thread.
class PanickingReads final : public platform::fs::FileSystem {
 public:
  PanickingReads(std::shared_ptr<const platform::fs::FileSystem> fs, std::string name)
      : fs_(std::move(fs)), name_(std::move(name)) {}
  support::Result<std::string> read_bytes(std::string_view path) const override {
    if (path.ends_with(name_)) support::panic(fmt::format("reading {} failed", path));
    return fs_->read_bytes(path);
  }
  std::optional<platform::fs::FileStamp> stamp(std::string_view path) const override { return fs_->stamp(path); }
  bool exists(std::string_view path) const override { return fs_->exists(path); }
  bool is_file(std::string_view path) const override { return fs_->is_file(path); }
  bool is_dir(std::string_view path) const override { return fs_->is_dir(path); }
  support::Result<std::vector<platform::fs::DirEntry>> list_dir(std::string_view path) const override {
    return fs_->list_dir(path);
  }
  std::optional<std::string> resolve(std::string_view path) const override { return fs_->resolve(path); }

 private:
  std::shared_ptr<const platform::fs::FileSystem> fs_;
  std::string name_;
};

TEST(Corpus, AFailureWhileFindingTheUnitsIsReportedAndTheOthersGoOn) {
  auto memory = std::make_shared<platform::fs::MemoryFileSystem>();
  memory->add_file("/corpus/a/Base.pas", "unit Base;\ninterface\nimplementation\nend.\n");
  memory->add_file("/corpus/b/Broken.pas", "unit Broken;\ninterface\nimplementation\nend.\n");
  for (int i = 1; i <= 6; ++i)
    memory->add_file(fmt::format("/corpus/c/Unit{}.pas", i),
                     fmt::format("unit Unit{};\ninterface\nuses Base;\nimplementation\nend.\n", i));
  const auto fs = std::make_shared<PanickingReads>(memory, "Broken.pas");
  for (unsigned threads : {1u, 4u}) {
    const CorpusRun run = corpus_on(fs, threads);
    EXPECT_EQ(run.report.units, 7u) << threads << " threads";
    // (The file system spells folders with backslashes.)
    EXPECT_EQ(run.report.internal_errors,
              std::vector<std::string>{R"(finding the units of \corpus\b: reading \corpus\b\Broken.pas failed)"})
        << threads << " threads";
  }
}

}  // namespace
}  // namespace korvex::db
