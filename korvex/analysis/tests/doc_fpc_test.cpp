// Debian's Free Pascal sources, read in place: their "///" banners and
// plain-text comments are real bad input for the documentation check. Every
// run reads the fixed sample; the whole tree is the opt-in "corpus" test.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "korvex/analysis/doc_check.h"
#include "korvex/db/corpus.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"
#include "korvex/lexer/testing/fpc_sample.h"
#include "support/log/log.h"

namespace korvex::analysis {
namespace {

// The line and column lie inside the file, which is the unit's main file or
// one of its includes.
void expect_inside(db::RootDatabase& db, const source::SourceMap& map, const UnitDocProblem& p, size_t& count) {
  ++count;
  bool known = p.file == map.main_file();
  for (const source::IncludeSpan& s : map.includes()) known = known || p.file == s.file;
  const std::string& path = db::source_file::path(db, p.file);
  ASSERT_TRUE(known) << path << ": " << p.message;
  const source::LineMap& lines = db::source_file::line_map(db, p.file);
  ASSERT_LT(p.line, lines.line_count()) << path << ": " << p.message;
  const std::string& text = db::source_file::text(db, p.file);
  const uint32_t start = *lines.line_start(p.line);
  const size_t end = p.line + 1 < lines.line_count() ? *lines.line_start(p.line + 1) : text.size();
  EXPECT_LE(start + p.column, end) << path << ":" << p.line + 1 << ": " << p.message;
}

struct Counts {
  size_t units = 0;
  size_t checked = 0;
  size_t problems = 0;
  bool docs = false;  // some comment was read as documentation
};

// Checks the head and module unit of every unit under `root`.
void check_corpus(const std::string& root, Counts& counts) {
  db::RootDatabase database = db::RootDatabase::create();
  auto fe = front::install_front_end(database);
  db::env_options::set(database, db::EnvOptions{});
  for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis::doc"})
    support::log::set_target_level(target, support::log::Level::Off);
  const db::CorpusReport report = db::parse_corpus(database, root, std::max(2u, std::thread::hardware_concurrency()));
  counts.units += report.unit_list.size();

  DocCheckOptions options = DocCheckOptions().with_check_flag();
  for (db::UnitInfo info : report.unit_list) {
    const db::Unit head = db::unit_of(database, info);
    for (db::Unit unit : {head, db::unit_module::unit(database, db::module_of(database, head))}) {
      support::Result<std::vector<UnitDocProblem>> found = check_unit_docs(options, database, unit);
      ASSERT_TRUE(found) << found.error().message();
      ++counts.checked;
      const source::SourceMap& map = *db::unit::source_map(database, unit);
      for (const UnitDocProblem& p : *found) expect_inside(database, map, p, counts.problems);
    }
  }
  for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis::doc"})
    support::log::set_target_level(target, support::log::Level::Info);
  counts.docs = counts.docs || !options.docs.empty();
}

TEST(UnitDocsFpcSample, EveryUnitChecksWithItsProblemsInsideTheirFiles) {
  const std::vector<std::filesystem::path> folders = fpc_sample::folders();
  if (folders.empty()) GTEST_SKIP() << "no " << fpc_sample::kRoot;
  Counts counts;
  for (const std::filesystem::path& folder : folders) {
    check_corpus(folder.string(), counts);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(counts.units, 80u);
  EXPECT_GT(counts.problems, 0u);  // the sources hold comments that are no documentation
  EXPECT_TRUE(counts.docs);
}

TEST(WholeCorpusUnitDocs, EveryFreePascalUnitChecksWithItsProblemsInsideTheirFiles) {
  if (!std::filesystem::is_directory(fpc_sample::kRoot)) GTEST_SKIP() << "no " << fpc_sample::kRoot;
  Counts counts;
  check_corpus(std::string(fpc_sample::kRoot), counts);
  if (HasFatalFailure()) return;
  EXPECT_GT(counts.units, 2000u);
  EXPECT_GT(counts.checked, 4000u);
  EXPECT_GT(counts.problems, 0u);
  EXPECT_TRUE(counts.docs);
}

}  // namespace
}  // namespace korvex::analysis
