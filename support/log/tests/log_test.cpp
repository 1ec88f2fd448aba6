#include "support/log/log.h"

#include <gtest/gtest.h>

namespace support::log {
namespace {

TEST(LogCapture, SeesEveryLevelWhileAlive) {
  Capture cap;
  trace("korvex::lexer", "token {}", 1);
  warn("lumenar::docgen", "Bad XML documentation comment");
  auto recs = cap.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].target, "korvex::lexer");
  EXPECT_EQ(recs[0].level, Level::Trace);
  EXPECT_EQ(recs[0].message, "token 1");
  EXPECT_EQ(cap.messages(Level::Warn), std::vector<std::string>{"Bad XML documentation comment"});
}

TEST(LogLevels, TargetThresholdOverridesGlobal) {
  set_level(Level::Info);
  set_target_level("korvex::engine", Level::Off);
  EXPECT_FALSE(enabled("korvex::engine", Level::Error));
  EXPECT_FALSE(enabled("korvex::engine::memo", Level::Error));
  EXPECT_TRUE(enabled("korvex::engineer", Level::Info));
  EXPECT_FALSE(enabled("korvex::db", Level::Debug));
  EXPECT_TRUE(enabled("korvex::db", Level::Warn));
  set_target_level("korvex::engine", Level::Info);
}

}  // namespace
}  // namespace support::log
