/*
 * Checks version parsing, printing and the choice of error through tables. Accepted rows compare
 * both the parsed numbers and the printed text, which shows absent numbers filled with zero.
 * Rejected rows tell an unreadable piece from a wrong number of pieces.
 */
#include "support/version/version.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace support {
namespace {

TEST(Version, ParsesAndPrints) {
  struct Case {
    std::string_view text;
    Version parsed;
    std::string printed;
  };
  // Leading zeros and one plus sign are accepted but not kept, so "007.+8" prints as 7.8.0.0.
  // 4294967295 is the largest value a piece can hold.
  const Case cases[] = {
      {"2026.1.0.1062", {2026, 1, 0, 1062}, "2026.1.0.1062"},
      {"2.5", {2, 5, 0, 0}, "2.5.0.0"},
      {"1.2.3", {1, 2, 3, 0}, "1.2.3.0"},
      {"007.+8", {7, 8, 0, 0}, "7.8.0.0"},
      {"4294967295.0", {4294967295u, 0, 0, 0}, "4294967295.0.0.0"},
  };
  for (const Case& c : cases) {
    auto r = Version::parse(c.text);
    // ASSERT leaves the test here on a mismatch; std::get below would throw if the other
    // alternative were held.
    ASSERT_TRUE(std::holds_alternative<Version>(r)) << c.text;
    EXPECT_EQ(std::get<Version>(r), c.parsed) << c.text;
    EXPECT_EQ(fmt::format("{}", std::get<Version>(r)), c.printed);
  }
}

TEST(Version, RejectsMalformedText) {
  struct Case {
    std::string_view text;
    VersionError error;
  };
  // An empty text is one empty piece, so it fails as a number before the count matters.
  // "1.2.3.4.x" is wrong in both ways and reports the piece.
  const Case cases[] = {
      {"1", VersionError::InvalidFormat},          {"1.2.3.4.5", VersionError::InvalidFormat},
      {"", VersionError::ParseIntError},           {"1..2", VersionError::ParseIntError},
      {"1.2.", VersionError::ParseIntError},       {".1.2", VersionError::ParseIntError},
      {"1.x", VersionError::ParseIntError},        {"1.-2", VersionError::ParseIntError},
      {" 1.2", VersionError::ParseIntError},       {"1.2 ", VersionError::ParseIntError},
      {"1.4294967296", VersionError::ParseIntError}, {"1.2.3.4.x", VersionError::ParseIntError},
      {"1.+", VersionError::ParseIntError},        {"1.++2", VersionError::ParseIntError},
      {"1.99999999999999999999", VersionError::ParseIntError},
  };
  for (const Case& c : cases) {
    auto r = Version::parse(c.text);
    ASSERT_TRUE(std::holds_alternative<VersionError>(r)) << '"' << c.text << '"';
    EXPECT_EQ(std::get<VersionError>(r), c.error) << '"' << c.text << '"';
  }
  EXPECT_EQ(fmt::format("{}", VersionError::InvalidFormat), "Invalid version format");
  EXPECT_EQ(fmt::format("{}", VersionError::ParseIntError), "Failed to parse integer");
  EXPECT_EQ(version_error_name(VersionError::ParseIntError), "ParseIntError");
}

}  // namespace
}  // namespace support
