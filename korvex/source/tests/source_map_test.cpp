/*
 * Checks how a source map lays a main text and its includes out in one 32-bit position space and
 * turns positions back into file offsets. Main positions start at 1 and include positions at
 * 0x80000001. An include covers its start through start plus length, both ends counted, and the
 * next one begins right after. Lengths that do not fit are returned as errors, while resolving a
 * position outside the spans panics.
 */
#include "korvex/source/source_map.h"

#include <gtest/gtest.h>

#include "support/error/panic.h"

namespace korvex::source {
namespace {

const SourceFile kMain(1);
const SourceFile kInc1(2);
const SourceFile kInc2(3);

SourceMap make_map(uint64_t main_len = 100) {
  auto m = SourceMap::create(kMain, main_len);
  EXPECT_TRUE(m.ok());
  return std::move(m).value();
}

std::string panic_message(const SourceMap& m, SourcePos pos) {
  try {
    (void)m.resolve(pos);
  } catch (const support::Panic& p) {
    return p.message;
  }
  return "";
}

TEST(SourceMap, IncludesStartFrom0x80000001AndNeverTouch) {
  SourceMap m = make_map();
  EXPECT_EQ(m.main_file(), kMain);
  EXPECT_EQ(m.next_position(), 0x80000001u);
  auto first = m.add_include(kInc1, 10, 40, 12);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 0x80000001u);
  EXPECT_EQ(m.next_position(), 0x8000000Cu);
  auto second = m.add_include(kInc2, 0, 0x80000003u, 9);  // an empty include still takes one position
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 0x8000000Cu);
  EXPECT_EQ(m.next_position(), 0x8000000Du);
  ASSERT_EQ(m.includes().size(), 2u);
  // The span holds the last two arguments first, then the length. Its end is 0x80000001 + 10 =
  // 0x8000000B, a position of its own for the end of the text.
  EXPECT_EQ(m.includes()[0], (IncludeSpan{40, 12, 10, kInc1, 0x80000001u, 0x8000000Bu}));

  struct Case {
    SourcePos pos;
    FileOffset at;
  };
  // Position 101 is the end of the 100-byte main text. 0x80000000 still resolves to the main file,
  // so the text's length is no bound here.
  for (Case c : {Case{1, {kMain, 0}}, Case{101, {kMain, 100}}, Case{0x80000000u, {kMain, 0x7FFFFFFFu}},
                 Case{0x80000001u, {kInc1, 0}}, Case{0x8000000Bu, {kInc1, 10}}, Case{0x8000000Cu, {kInc2, 0}}}) {
    EXPECT_EQ(m.resolve(c.pos), c.at) << std::hex << c.pos;
  }
  // Only the start is translated, 0x80000003 - 0x80000001 = 2; the length is passed on as it is.
  EXPECT_EQ(m.resolve_range(0x80000003u, 5), (ResolvedRange{kInc1, 2, 5}));
  EXPECT_EQ(m.resolve_range(11, 7), (ResolvedRange{kMain, 10, 7}));
}

TEST(SourceMap, PositionsOutsideEverySpanPanic) {
  SourceMap m = make_map();
  EXPECT_NE(panic_message(m, 0x80000001u), "");  // no includes yet
  ASSERT_TRUE(m.add_include(kInc1, 10, 1, 1).ok());
  EXPECT_NE(panic_message(m, 0), "");
  EXPECT_NE(panic_message(m, 0x8000000Cu), "");  // just past the last span
  EXPECT_NE(panic_message(m, 0xFFFFFFFFu), "");
  EXPECT_EQ(panic_message(m, 0x8000000Bu), "");
}

TEST(SourceMap, RefusesPositionsThatWouldWrap) {
  // A main text of 2 GiB would give its end the first include position.
  EXPECT_TRUE(SourceMap::create(kMain, 0x7FFFFFFFu).ok());
  auto big = SourceMap::create(kMain, 0x80000000u);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().message().find("2147483648 bytes"), std::string::npos) << big.error().message();
  // The length must be checked in 64 bits: cut to 32, this one would be 0 and pass.
  EXPECT_FALSE(SourceMap::create(kMain, uint64_t{1} << 40).ok());

  SourceMap m = make_map();
  // 0x80000001 + 0x7FFFFFFD = 0xFFFFFFFE: the largest include still fits.
  auto huge = m.add_include(kInc1, 0x80000000u, 1, 1);
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().message().find("2147483648 bytes"), std::string::npos) << huge.error().message();
  EXPECT_EQ(m.includes().size(), 0u);  // unchanged
  EXPECT_EQ(m.next_position(), 0x80000001u);
  EXPECT_FALSE(m.add_include(kInc1, uint64_t{1} << 33, 1, 1).ok());  // would wrap to a small position
  auto fits = m.add_include(kInc1, 0x7FFFFFFDu, 1, 1);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(m.includes()[0].end, 0xFFFFFFFEu);
  // An empty include placed here would push the next position to 0x100000000, which no longer fits
  // 32 bits.
  EXPECT_EQ(m.next_position(), 0xFFFFFFFFu);
  EXPECT_EQ(m.resolve(0xFFFFFFFEu), (FileOffset{kInc1, 0x7FFFFFFDu}));
  // The space is now used up; even an empty include is refused.
  EXPECT_FALSE(m.add_include(kInc2, 0, 1, 1).ok());
  EXPECT_EQ(m.includes().size(), 1u);
}

}  // namespace
}  // namespace korvex::source
