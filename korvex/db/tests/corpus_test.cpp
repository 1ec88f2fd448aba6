#include "korvex/db/corpus.h"

#include <gtest/gtest.h>

#include <thread>

#include "korvex/db/input_ops.h"
#include "korvex/db/tests/recording_front_end.h"
#include "platform/fs/file_system.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

constexpr std::string_view kFpcSource = "/usr/share/fpcsrc";

// Every unit of Debian's Free Pascal sources, read in place, through the
// database on all cores: no unit may fail inside the parse. (Diagnostics
// are expected: much of that code is in Free Pascal's own dialect.)
TEST(Corpus, FreePascalSourcesParseWithoutInternalErrors) {
  RootDatabase db = RootDatabase::create();
  if (!db.file_system().is_dir(kFpcSource)) GTEST_SKIP() << "no " << kFpcSource;
  auto fe = std::make_shared<testing::RecordingFrontEnd>();
  db.set_front_end(fe);
  env_options::set(db, EnvOptions{});
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  const CorpusReport report = parse_corpus(db, kFpcSource, std::max(2u, std::thread::hardware_concurrency()));
  support::log::set_target_level("korvex_db", support::log::Level::Info);
  EXPECT_GT(report.units, 2000u);
  EXPECT_GT(report.lines, 500000u);
  EXPECT_GT(fe->diagnostics.load(), 0u);
  for (const std::string& e : report.internal_errors) ADD_FAILURE() << e;
}

}  // namespace
}  // namespace korvex::db
