/*
 * Checks that NameSet folds only ASCII letters, keeps the first spelling and the insertion order,
 * and still finds names after removals. Each test fills its own set and compares the returned
 * flags or the list that stored() copies out through the iterator.
 */
#include "wisp-text/name_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wisp {
namespace {

std::vector<std::string> stored(const NameSet& s) {
  std::vector<std::string> out;
  for (const WispText& n : s) out.push_back(n.str());
  return out;
}

TEST(NameSet, InsertKeepsFirstSpelling) {
  NameSet s;
  // insert() returns true for a name that was already there, the reverse of the flag std::set
  // gives.
  EXPECT_FALSE(s.insert(WispText("sysutils")));
  EXPECT_TRUE(s.insert(WispText("SysUtils")));
  EXPECT_TRUE(s.insert(WispText("SYSUTILS")));
  EXPECT_FALSE(s.insert(WispText("Classes")));
  EXPECT_EQ(stored(s), (std::vector<std::string>{"sysutils", "Classes"}));
}

TEST(NameSet, ContainsAndRemoveIgnoreAsciiCaseOnly) {
  NameSet s;
  EXPECT_FALSE(s.contains("DEBUG"));  // empty set
  EXPECT_FALSE(s.remove("DEBUG"));
  s.insert(WispText("DEBUG"));
  s.insert(WispText("\xC3\x89t\xC3\xA9"));  // "Été": capital E-acute
  struct Case {
    std::string_view name;
    bool present;
  };
  // É is C3 89 and é is C3 A9, so they differ only in bit 5 of a non-ASCII byte and must stay
  // apart, while the plain t between them still folds.
  for (Case c : {Case{"debug", true}, Case{"Debug", true}, Case{"DEBUG", true}, Case{"DEBU", false},
                 Case{"DEBUGX", false}, Case{"\xC3\x89t\xC3\xA9", true}, Case{"\xC3\xA9t\xC3\xA9", false},
                 Case{"\xC3\x89T\xC3\xA9", true}, Case{"", false}}) {
    EXPECT_EQ(s.contains(c.name), c.present) << c.name;
  }
  // Bytes that differ only in bit 5 outside A-Z are different names.
  s.insert(WispText("a@"));
  // The at sign is 0x40 and the backquote 0x60; setting 0x20 in every byte would merge them.
  EXPECT_FALSE(s.contains("a`"));
  EXPECT_FALSE(s.contains("A_"));
  EXPECT_TRUE(s.remove("debug"));
  EXPECT_FALSE(s.contains("DEBUG"));
  EXPECT_FALSE(s.remove("debug"));
  EXPECT_TRUE(s.contains("a@"));  // the rest still found after a removal
  EXPECT_EQ(s.size(), 2u);
}

TEST(NameSet, ExtendKeepsFirstSpellingAndOrder) {
  NameSet s;
  s.extend(std::vector<std::string_view>{"Windows", "WINDOWS", "MSWindows", "windows", "CPUX64"});
  EXPECT_EQ(stored(s), (std::vector<std::string>{"Windows", "MSWindows", "CPUX64"}));
  // The set holds 3 names here, so extend() reserves 3 + (2 + 1) / 2 = 4 places; cpux64 is a
  // duplicate and one name is added.
  s.extend(std::vector<WispText>{WispText("cpux64"), WispText("a name long enough to be shared")});
  EXPECT_EQ(stored(s), (std::vector<std::string>{"Windows", "MSWindows", "CPUX64", "a name long enough to be shared"}));
  EXPECT_TRUE(s.contains("A NAME LONG ENOUGH TO BE SHARED"));
}

TEST(NameSet, ManyNamesSurviveRehashAndRemoval) {
  NameSet s;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(s.insert(WispText("Name" + std::to_string(i))));
  // Three spellings are used for insertion, removal and lookup, so hash and comparison must fold
  // case alike.
  for (int i = 0; i < 1000; i += 2) EXPECT_TRUE(s.remove("NAME" + std::to_string(i)));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(s.contains("name" + std::to_string(i)), i % 2 == 1) << i;
  EXPECT_EQ(s.size(), 500u);
}

}  // namespace
}  // namespace wisp
