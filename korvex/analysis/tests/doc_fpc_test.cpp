// Debian's Free Pascal sources, read in place: their "///" banners and
// plain-text comments are real bad input for the documentation check.

#include <gtest/gtest.h>

#include <thread>

#include "korvex/analysis/doc_check.h"
#include "korvex/db/corpus.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"
#include "support/log/log.h"

namespace korvex::analysis {
namespace {

constexpr std::string_view kFpcSource = "/usr/share/fpcsrc";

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

TEST(UnitDocsCorpus, EveryFreePascalUnitChecksWithItsProblemsInsideTheirFiles) {
  db::RootDatabase database = db::RootDatabase::create();
  if (!database.file_system().is_dir(kFpcSource)) GTEST_SKIP() << "no " << kFpcSource;
  auto fe = front::install_front_end(database);
  db::env_options::set(database, db::EnvOptions{});
  for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis::doc"})
    support::log::set_target_level(target, support::log::Level::Off);
  const db::CorpusReport report =
      db::parse_corpus(database, kFpcSource, std::max(2u, std::thread::hardware_concurrency()));
  ASSERT_GT(report.unit_list.size(), 2000u);

  DocCheckOptions options = DocCheckOptions().with_check_flag();
  size_t problems = 0, checked = 0;
  for (db::UnitInfo info : report.unit_list) {
    const db::Unit head = db::unit_of(database, info);
    for (db::Unit unit : {head, db::unit_module::unit(database, db::module_of(database, head))}) {
      support::Result<std::vector<UnitDocProblem>> found = check_unit_docs(options, database, unit);
      ASSERT_TRUE(found) << found.error().message();
      ++checked;
      const source::SourceMap& map = *db::unit::source_map(database, unit);
      for (const UnitDocProblem& p : *found) expect_inside(database, map, p, problems);
    }
  }
  for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis::doc"})
    support::log::set_target_level(target, support::log::Level::Info);
  EXPECT_GT(checked, 4000u);
  EXPECT_GT(problems, 0u);  // the sources hold comments that are no documentation
  EXPECT_FALSE(options.docs.empty());
}

}  // namespace
}  // namespace korvex::analysis
