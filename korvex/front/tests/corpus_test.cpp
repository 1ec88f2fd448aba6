// Debian's Free Pascal sources, read in place, through the database with
// the real parser and analyser on all cores.

#include "korvex/db/corpus.h"

#include <gtest/gtest.h>

#include <thread>

#include "korvex/db/input_ops.h"
#include "korvex/front/database_front_end.h"
#include "support/log/log.h"

namespace korvex::front {
namespace {

constexpr std::string_view kFpcSource = "/usr/share/fpcsrc";

#if defined(__SANITIZE_THREAD__)
// Under the thread checker the run-time library's sources are enough to
// have many threads meet on shared units, at a fraction of the cost.
constexpr bool kWholeCorpus = false;
#else
constexpr bool kWholeCorpus = true;
#endif

// The folder to analyse: everything, or the rtl folder of the first version.
std::string corpus_root(db::RootDatabase& database) {
  if (kWholeCorpus) return std::string(kFpcSource);
  auto listing = database.file_system().list_dir(kFpcSource);
  if (listing)
    for (const auto& e : *listing) {
      std::string rtl = std::string(kFpcSource) + "/" + e.name + "/rtl";
      if (database.file_system().is_dir(rtl)) return rtl;
    }
  return std::string(kFpcSource);
}

// No unit may fail inside the parse or the analysis, and the run must end.
// (Diagnostics are expected: much of that code is in Free Pascal's own
// dialect.)
TEST(Corpus, FreePascalSourcesAnalyseWithoutInternalErrors) {
  db::RootDatabase database = db::RootDatabase::create();
  if (!database.file_system().is_dir(kFpcSource)) GTEST_SKIP() << "no " << kFpcSource;
  auto fe = install_front_end(database);
  db::env_options::set(database, db::EnvOptions{});
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  const db::CorpusReport report =
      db::parse_corpus(database, corpus_root(database), std::max(2u, std::thread::hardware_concurrency()));
  support::log::set_target_level("korvex_sema", support::log::Level::Info);
  support::log::set_target_level("korvex_db", support::log::Level::Info);
  EXPECT_GT(report.units, kWholeCorpus ? 2000u : 50u);
  EXPECT_GT(report.lines, kWholeCorpus ? 500000u : 20000u);
  EXPECT_GT(fe->diagnostics(), 0u);
  for (const std::string& e : report.internal_errors) ADD_FAILURE() << e;
}

}  // namespace
}  // namespace korvex::front
