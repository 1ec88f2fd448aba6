/*
 * Checks the platform table against a second copy written as character grids, so a changed range
 * must be changed here by hand too. The first test walks every pair of valid bytes; the second
 * gives bytes past the limits, which must yield false or an empty name.
 */
#include "korvex/targets/targets.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

namespace korvex::targets {
namespace {

// One row per platform, one character per version byte: "." no compiler,
// "S" supported, "A" supported by an automatic-reference-counting compiler.
struct Row {
  const char* name;
  const char* grid;
};
// Indexed by platform byte, so rows follow platform_id. In Android32, positions 10 to 17 hold A
// and 18 to 21 hold S.
const Row kRows[] = {
    {"Win32", "SSSSSSSSSSSSSSSSSSSSSS"},
    {"Win64", ".......SSSSSSSSSSSSSSS"},
    {"Win64x", "....................SS"},
    {"OSX32", ".......SSSSSSSSSSS...."},
    {"OSX64", ".................SSSSS"},
    {"OSXArm64", "...................SSS"},
    {"iOSDevice32", "........AAAAAAAAAA...."},
    {"iOSDevice64", ".............AAAAASSSS"},
    {"iOSSimulator32", "........AAAAAAAAAA...."},
    {"iOSSimulatorArm64", "...................SSS"},
    {"Android32", "..........AAAAAAAASSSS"},
    {"Android64", ".................ASSSS"},
    {"Linux64", "................ASSSSS"},
};

TEST(Targets, EveryVersionAndPlatform) {
  ASSERT_EQ(std::size(kRows), kPlatformCount);
  for (uint8_t p = 0; p < kPlatformCount; ++p) {
    const std::string grid = kRows[p].grid;
    // Stops the test before grid[v] could read past a string that is too short.
    ASSERT_EQ(grid.size(), kCompilerVersionCount) << kRows[p].name;
    EXPECT_EQ(platform_name(p), kRows[p].name);
    for (uint8_t v = 0; v < kCompilerVersionCount; ++v) {
      SCOPED_TRACE(std::string(kRows[p].name) + " version " + std::to_string(v));
      EXPECT_EQ(compiler_supports_platform(v, p), grid[v] != '.');
      EXPECT_EQ(version_has_feature(v, p), grid[v] == 'A');
    }
  }
}

TEST(Targets, BytesOutOfRange) {
  // Each pair has a bad byte: version 22, platform 13, both, then platform 200 beside a valid
  // version.
  const std::pair<uint8_t, uint8_t> pairs[] = {
      {kCompilerVersionCount, platform_id::Win32}, {0, kPlatformCount}, {255, 255}, {17, 200}};
  for (auto [v, p] : pairs) {
    SCOPED_TRACE(std::to_string(v) + "/" + std::to_string(p));
    EXPECT_FALSE(compiler_supports_platform(v, p));
    EXPECT_FALSE(version_has_feature(v, p));
  }
  EXPECT_EQ(platform_name(kPlatformCount), "");
  EXPECT_EQ(platform_name(255), "");
}

}  // namespace
}  // namespace korvex::targets
