#include "korvex/utils/subsequence_automaton.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex::utils {
namespace {

bool accepts(std::string_view query, std::string_view key) {
  const SubsequenceAutomaton a(query);
  SubsequenceAutomaton::State s = a.start();
  for (char c : key) {
    EXPECT_TRUE(a.can_match(s));
    s = a.accept(s, static_cast<uint8_t>(c));
  }
  return a.is_match(s);
}

TEST(SubsequenceAutomaton, AcceptsKeysHoldingTheQueryInOrder) {
  const struct {
    std::string query, key;
    bool want;
  } cases[] = {
      {"tsl", "tstringlist", true},
      {"TSL", "tstringlist", true},
      {"tsl", "TStringList", true},
      {"tsl", "tset", false},
      {"tsl", "lst", false},
      {"", "", true},
      {"", "anything", true},
      {"a", "", false},
      {"tstringlist.add", "tstringlist.add", true},
      {"aa", "a", false},
      // A query character of two bytes needs both in a row ...
      {"\xc3\xa9", "x\xc3\xa9y", true},
      // ... not the lead byte of one character and the tail of another,
      {"\xc3\xa9", "\xc3\xa0\xc2\xa9", false},
      // and a lead byte that breaks a started character starts it over.
      {"\xc3\xa9", "\xc3\xc3\xa9", true},
      {"a\xc3\xa9" "b", "a\xc3\xa0\xc3\xa9" "b", true},
      // Only ASCII letters ignore case.
      {"\xc3\x89", "\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts(c.query, c.key), c.want) << c.query << " in " << c.key;
}

}  // namespace
}  // namespace korvex::utils
