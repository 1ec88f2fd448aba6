#include "support/fuzzy/fuzzy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace support::fuzzy {
namespace {

constexpr Settings kSettings{
    .match = 16,
    .gap_start = -3,
    .gap_extension = -1,
    .first_char_multiplier = 2,
    .bonus_head = 8,
    .bonus_separator = 7,
    .bonus_camel = 6,
    .bonus_consecutive = 4,
    .case_mismatch = -2,
};

std::optional<int64_t> s(std::string_view candidate, std::string_view query) {
  return score(candidate, query, kSettings);
}

TEST(Fuzzy, ScoresOfKnownAlignments) {
  const struct {
    std::string candidate, query;
    std::optional<int64_t> want;
  } cases[] = {
      // Head bonus doubled on the first character, then two runs.
      {"abc", "abc", 32 + 20 + 20},
      {"ABC", "abc", 32 + 20 + 20 - 3 * 2},
      // T(head, case) S(run, case) then a five-character gap to the hump L.
      {"TStringList", "tsl", 30 + 18 - 7 + 20},
      // The best alignment wins: b after the separator beats the b in "abc".
      {"abc_b", "b", 16 + 7 * 2},
      {"x", "", 0},
      {"", "", 0},
      {"TSet", "tsl", std::nullopt},
      {"ab", "abc", std::nullopt},
      {"ba", "ab", std::nullopt},
      {"", "a", std::nullopt},
      // Characters, not bytes: "é" is not its two bytes spread over "Ã©".
      {"Gr\xc3\xb6\xc3\x9f" "e", "\xc3\xb6\xc3\x9f", 16 + 20},
      {"\xc3\x83\xc2\xa9", "\xc3\xa9", std::nullopt},
      // An ill-formed byte is a character of its own and matches itself.
      {"_\xff", "\xff", 16 + 7 * 2},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.candidate, c.query), c.want) << c.candidate << " / " << c.query;
}

TEST(Fuzzy, RankingPrefersHeadsHumpsRunsAndExactCase) {
  const struct {
    std::string better, worse, query;
  } cases[] = {
      {"foo_bar", "foobar", "b"},
      {"fooBar", "foobar", "b"},
      {"foo bar", "foo_bar", "b"},
      {"abx", "axb", "ab"},
      {"axb", "axxxxxb", "ab"},
      {"TPasResolver", "TPasElementResolver", "TPasResolver"},
      {"TPasResolver", "XTPasResolver", "TPasResolver"},
      {"GetDecl", "getdecl", "GetDecl"},
  };
  for (const auto& c : cases) {
    const auto b = s(c.better, c.query), w = s(c.worse, c.query);
    ASSERT_TRUE(b && w) << c.better << " / " << c.worse;
    EXPECT_GT(*b, *w) << c.better << " over " << c.worse << " for " << c.query;
  }
}

TEST(Fuzzy, LongGapsCanScoreBelowZero) {
  const std::string far = "a" + std::string(200, 'x') + "b";
  const auto v = s(far, "ab");
  ASSERT_TRUE(v);
  EXPECT_LT(*v, 0);
}

}  // namespace
}  // namespace support::fuzzy
