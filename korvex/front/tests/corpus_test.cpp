// Debian's Free Pascal sources, read in place, through the database with
// the real parser and analyser on all cores. Every run reads the fixed
// sample (its folders one after the other, each a corpus of its own, where
// many threads meet on shared units); the whole tree is the opt-in "corpus"
// test.

#include "korvex/db/corpus.h"

#include <gtest/gtest.h>

#include <thread>

#include "korvex/db/input_ops.h"
#include "korvex/front/database_front_end.h"
#include "korvex/lexer/testing/fpc_sample.h"
#include "support/log/log.h"

namespace korvex::front {
namespace {

struct Totals {
  size_t units = 0;
  uint64_t lines = 0;
  size_t diagnostics = 0;
};

// No unit may fail inside the parse or the analysis, and the run must end.
// (Diagnostics are expected: much of that code is in Free Pascal's own
// dialect.)
void analyse(const std::string& root, Totals& totals) {
  db::RootDatabase database = db::RootDatabase::create();
  auto fe = install_front_end(database);
  db::env_options::set(database, db::EnvOptions{});
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  const db::CorpusReport report =
      db::parse_corpus(database, root, std::max(2u, std::thread::hardware_concurrency()));
  support::log::set_target_level("korvex_sema", support::log::Level::Info);
  support::log::set_target_level("korvex_db", support::log::Level::Info);
  totals.units += report.units;
  totals.lines += report.lines;
  totals.diagnostics += fe->diagnostics();
  for (const std::string& e : report.internal_errors) ADD_FAILURE() << e;
}

TEST(FpcSample, SourcesAnalyseWithoutInternalErrors) {
  const std::vector<std::filesystem::path> folders = fpc_sample::folders();
  if (folders.empty()) GTEST_SKIP() << "no " << fpc_sample::kRoot;
  Totals totals;
  for (const std::filesystem::path& folder : folders) analyse(folder.string(), totals);
  EXPECT_GT(totals.units, 80u);
  EXPECT_GT(totals.lines, 60000u);
  EXPECT_GT(totals.diagnostics, 0u);
}

// Threads that put tasks aside while another parses the head they need
// still parse every unit once: the same units, lines and diagnostics as on
// one thread.
TEST(FpcSample, ManyThreadsFindWhatOneFinds) {
  // A folder of units that use each other: the threads meet on them.
  std::filesystem::path folder;
  for (const std::filesystem::path& f : fpc_sample::folders())
    if (f.filename() == "x86_64") folder = f;
  if (folder.empty()) GTEST_SKIP() << "no " << fpc_sample::kRoot;
  struct Run {
    db::CorpusReport report;
    size_t diagnostics = 0;
  };
  auto run = [&](unsigned threads) {
    db::RootDatabase database = db::RootDatabase::create();
    auto fe = install_front_end(database);
    db::env_options::set(database, db::EnvOptions{});
    support::log::set_target_level("korvex_db", support::log::Level::Warn);
    support::log::set_target_level("korvex_sema", support::log::Level::Warn);
    Run r{db::parse_corpus(database, folder.string(), threads), 0};
    support::log::set_target_level("korvex_sema", support::log::Level::Info);
    support::log::set_target_level("korvex_db", support::log::Level::Info);
    r.diagnostics = fe->diagnostics();
    return r;
  };
  const Run one = run(1);
  const Run many = run(8);
  EXPECT_GT(one.report.units, 10u);
  EXPECT_EQ(many.report.units, one.report.units);
  EXPECT_EQ(many.report.lines, one.report.lines);
  EXPECT_EQ(many.report.unit_list, one.report.unit_list);
  EXPECT_EQ(many.diagnostics, one.diagnostics);
  EXPECT_EQ(many.report.internal_errors, one.report.internal_errors);
}

TEST(WholeCorpus, FreePascalSourcesAnalyseWithoutInternalErrors) {
  if (!std::filesystem::is_directory(fpc_sample::kRoot)) GTEST_SKIP() << "no " << fpc_sample::kRoot;
  Totals totals;
  analyse(std::string(fpc_sample::kRoot), totals);
  EXPECT_GT(totals.units, 2000u);
  EXPECT_GT(totals.lines, 500000u);
  EXPECT_GT(totals.diagnostics, 0u);
}

}  // namespace
}  // namespace korvex::front
