/*
 * Exercises name hashing, ids, the insertion-ordered map, value boxes, decimal parsing, line ends
 * and the memory estimate, largely through tables of inputs and expected results. The map tests
 * use the name hash and equality as their functors, so they depend on the folding that the first
 * tests check. The memory test works differently: it forks, sets a real resource limit in the
 * child and passes the verdict back as an exit status.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/core/boxed.h"
#include "support/core/id.h"
#include "support/core/id_format.h"
#include "support/core/index_map.h"
#include "support/core/line_ends.h"
#include "support/core/memory_room.h"
#include "support/core/name_hash.h"

namespace support {
namespace {

TEST(NameHash, FoldsAsciiCapitalsOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // Folding sets bit 0x20, which would also turn [ (0x5B) into { (0x7B), @ (0x40) into ` (0x60)
  // and the byte 0x84 into 0xA4. The last three rows fail if the A-Z range check is dropped.
  const Case cases[] = {
      {"TList", "tlist", true},
      {"TLIST", "tList", true},
      {"abc", "abcd", false},
      {"\xC3\x84", "\xC3\xA4", false},  // A and a with diaeresis stay distinct
      {"[", "{", false},                // 0x5B is not a letter
      {"@", "`", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Hashes are compared for equal names only, since different names may collide.
    if (c.equal) {
      EXPECT_EQ(name_hash(c.a), name_hash(c.b));
    }
  }
}

TEST(NameHash, MatchesTheDefinedSteps) {
  // h = ((0 + 'a') * K + ('b')) * K, then arity, rotate left 26.
  uint64_t h = 0;
  // Lower-case letters go in by hand while the calls below pass capitals, so the folding is
  // checked together with the arithmetic.
  h = (h + 'a') * kNameHashK;
  h = (h + 'b') * kNameHashK;
  EXPECT_EQ(name_hash("AB"), std::rotl(h, 26));
  // The arity is mixed in as one more step before the rotation, so it continues from the unrotated
  // h.
  uint64_t ha = (h + 2) * kNameHashK;
  EXPECT_EQ(name_hash("aB", 2), std::rotl(ha, 26));
  // Arity 0 still costs a multiplication, so a name without parameters hashes apart from the same
  // name with one.
  EXPECT_NE(name_hash("x", 0), name_hash("x", 1));
  EXPECT_EQ(name_hash(""), 0u);
}

TEST(IdTest, IndexAndDebugForm) {
  struct Tag {};
  using TestId = Id<Tag>;
  TestId none;
  EXPECT_FALSE(none);
  // The stored value is the index plus one, which leaves 0 for the empty id: index 2 is held as 3.
  TestId third = TestId::from_index(2);
  EXPECT_EQ(third.value, 3u);
  EXPECT_EQ(third.index(), 2u);
  EXPECT_EQ(fmt::format("{}", third), "Id { value: 3 }");
}

using Map = IndexMap<std::string, int, NameHash, NameEq>;

TEST(IndexMapTest, KeepsInsertionOrderAndFirstSpelling) {
  Map m;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(m.try_insert("k" + std::to_string(i), i).second);
  // K5 and k5 are the same key, so the insert is refused and the old value 5 stays;
  // insert_or_assign then replaces the value but keeps the key as first spelled.
  EXPECT_FALSE(m.try_insert("K5", 99).second);
  EXPECT_EQ(*m.find(std::string_view("K5")), 5);
  m.insert_or_assign("K5", 55);
  EXPECT_EQ(m[5].key, "k5");
  EXPECT_EQ(m[5].value, 55);
  int i = 0;
  for (const auto& e : m) {
    // Entry 5 now holds 55; the others must still hold their insertion number.
    if (i != 5) {
      EXPECT_EQ(e.value, i);
    }
    ++i;
  }
  EXPECT_EQ(m.find(std::string_view("nope")), nullptr);
}

TEST(IndexMapTest, MoveToLastAndShiftRemoveKeepIndexValid) {
  Map m;
  m.try_insert("A", 1);
  m.try_insert("B", 2);
  m.try_insert("C", 3);
  // Moving A from the front shifts B and C down by one, so the stored positions have to follow.
  // Removing position 0 then drops B and shifts again: C is found at 0 and A at 1.
  m.move_to_last(*m.index_of(std::string_view("a")));
  std::string order;
  for (const auto& e : m) order += e.key;
  EXPECT_EQ(order, "BCA");
  m.shift_remove(0);
  EXPECT_EQ(*m.index_of(std::string_view("C")), 0u);
  EXPECT_EQ(*m.index_of(std::string_view("A")), 1u);
  EXPECT_FALSE(m.contains(std::string_view("B")));
}

}  // namespace
}  // namespace support

#include "support/core/decimal.h"

namespace support {
namespace {

// A record holding a box must behave as if it held the value: copies are
// independent, comparison is by value, and an empty Boxed is T{}.
TEST(Boxed, CopiesDeeplyAndComparesByValue) {
  const std::string long_text(100, 'x');  // past the short-string buffer
  BoxedOptional<std::string> none;
  BoxedOptional<std::string> from_nullopt{std::nullopt};
  BoxedOptional<std::string> from_optional{std::optional<std::string>(long_text)};
  BoxedOptional<std::string> from_value{long_text};
  BoxedOptional<std::string> other{std::string("y")};
  EXPECT_FALSE(none.has_value());
  EXPECT_FALSE(from_nullopt);
  EXPECT_EQ(none, from_nullopt);
  EXPECT_EQ(from_optional, from_value);
  EXPECT_NE(from_value, other);
  EXPECT_NE(from_value, none);
  EXPECT_EQ(*from_value, long_text);
  EXPECT_EQ(from_value->size(), 100u);
  EXPECT_EQ(from_value.to_optional(), std::optional<std::string>(long_text));
  EXPECT_EQ(none.to_optional(), std::nullopt);

  BoxedOptional<std::string> copy = from_value;
  // Compares the addresses of the held strings, as equal text would not show whether the two boxes
  // share storage.
  EXPECT_NE(&*copy, &*from_value);  // its own allocation
  copy = std::string("changed");
  EXPECT_EQ(*from_value, long_text);
  copy = none;
  EXPECT_FALSE(copy.has_value());
  BoxedOptional<std::string> moved = std::move(from_optional);
  EXPECT_EQ(*moved, long_text);
  copy = moved;
  const BoxedOptional<std::string>& alias = copy;
  copy = alias;  // self-assignment keeps the value
  EXPECT_EQ(*copy, long_text);

  Boxed<std::string> empty;
  Boxed<std::string> explicit_default{std::string()};
  Boxed<std::string> text{long_text};
  EXPECT_EQ(empty, explicit_default);
  EXPECT_EQ(*empty, "");
  EXPECT_NE(empty, text);
  Boxed<std::string> text_copy = text;
  EXPECT_EQ(text_copy, text);
  EXPECT_NE(&*text_copy, &*text);
  text_copy = std::string("z");
  EXPECT_EQ(text.get(), long_text);
  EXPECT_EQ(text_copy->size(), 1u);

  // Records of boxes compare as records of values.
  struct Rec {
    // The defaulted comparison goes through the box's own operator==. Were it to compare pointers,
    // r1 and r2 would differ, since each has its own vector.
    int a = 0;
    BoxedOptional<std::vector<int>> extra;
    bool operator==(const Rec&) const = default;
  };
  const Rec r1{1, std::vector<int>{1, 2}};
  const Rec r2{1, std::vector<int>{1, 2}};
  const Rec r3{1, std::vector<int>{1, 3}};
  const Rec r4{1, std::nullopt};
  EXPECT_EQ(r1, r2);
  EXPECT_NE(r1, r3);
  EXPECT_NE(r1, r4);
  // A box is exactly one pointer wide, so there is no room for a separate flag that says whether
  // it holds a value.
  static_assert(sizeof(BoxedOptional<std::string>) == sizeof(void*));
  static_assert(sizeof(Boxed<std::string>) == sizeof(void*));
}

TEST(ParseDecimal, DigitsWithOneOptionalPlus) {
  struct Case {
    std::string_view text;
    uint64_t max;
    std::optional<uint64_t> value;
  };
  // The maximum is inclusive, and one above it gives no value instead of wrapping, for the full
  // 64-bit range as well as for a smaller maximum.
  const Case cases[] = {
      {"0", UINT64_MAX, 0},
      {"+3", UINT64_MAX, 3},
      {"007", UINT64_MAX, 7},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"4294967295", UINT32_MAX, 4294967295u},
      {"4294967296", UINT32_MAX, std::nullopt},
      {"", UINT64_MAX, std::nullopt},
      {"+", UINT64_MAX, std::nullopt},
      {"++1", UINT64_MAX, std::nullopt},
      {"-1", UINT64_MAX, std::nullopt},
      {" 3", UINT64_MAX, std::nullopt},
      {"3 ", UINT64_MAX, std::nullopt},
      {"0x10", UINT64_MAX, std::nullopt},
      {"1e3", UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text, c.max), c.value) << '"' << c.text << '"';
}

TEST(LineEnds, EveryBreakBecomesOneLfAndBack) {
  struct Case {
    std::string_view text, lf, crlf;
  };
  const Case cases[] = {
      {"", "", ""},
      {"a\r\nb\rc\n", "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
      {"\r\r\n\n", "\n\n\n", "\r\n\r\n\r\n"},  // CR then CR LF: two breaks, not one
      {"end\r", "end\n", "end\r\n"},
      {"no break", "no break", "no break"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lf(c.text), c.lf) << c.text;
    // The text goes through to_lf first because lf_to_crlf puts a CR before each LF whatever
    // precedes it: "a\r\nb" passed directly would become "a\r\r\nb".
    EXPECT_EQ(lf_to_crlf(to_lf(c.text)), c.crlf) << c.text;
  }
}

// What the process may still take: under a limit on its address space or
// on its data, at most what that limit leaves. Each case runs in a child,
// which sets the limit for itself.
TEST(MemoryRoom, AtMostWhatALimitLeaves) {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    // A lowered hard limit cannot be raised again without privilege, so setting it in the test
    // process would bind the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The usage the limit is set above, read the way memory_room reads it.
      FILE* f = std::fopen("/proc/self/statm", "r");
      unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
      // The child leaves through _exit, which skips exit handlers and does not flush stdio buffers
      // copied from the parent. Status 2 means the usage could not be read, 3 that the limit was
      // refused, 1 that the room was wrong.
      if (f == nullptr || std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                                      &data) != 6)
        _exit(2);
      std::fclose(f);
      const unsigned long long page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
      // The usage must be the one the limit counts: total size for the address space, the sixth
      // field for data, both turned from pages into bytes.
      const unsigned long long used = (resource == RLIMIT_AS ? size : data) * page;
      constexpr unsigned long long kAbove = 64ull << 20;
      const rlimit limit{static_cast<rlim_t>(used + kAbove), static_cast<rlim_t>(used + kAbove)};
      if (setrlimit(resource, &limit) != 0) _exit(3);
      const std::optional<std::uint64_t> room = memory_room();
      // The room may not exceed the 64 MiB left above the usage. The lower bound of 32 MiB allows
      // for memory taken between the two readings, yet still catches a result near zero; it also
      // needs that much memory available on the system.
      _exit(room && *room <= kAbove && *room > kAbove / 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (resource == RLIMIT_AS ? "address space" : "data");
  }
  // Without a limit: what the system has.
  EXPECT_TRUE(memory_room().has_value());
}

}  // namespace
}  // namespace support
