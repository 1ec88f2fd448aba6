#include "korvex/source/line_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex::source {
namespace {

LineMap map_of(std::string_view text) {
  auto m = LineMap::build(text);
  EXPECT_TRUE(m.ok());
  return std::move(m).value();
}

std::vector<uint32_t> starts_of(std::string_view text) {
  LineMap m = map_of(text);
  return {m.starts().begin(), m.starts().end()};
}

TEST(LineMap, LineStartsForEveryTerminator) {
  struct Case {
    std::string_view text;
    std::vector<uint32_t> starts;
  };
  const Case cases[] = {
      {"", {0}},
      {"abc", {0}},
      {"a\r\nb", {0, 3}},
      {"a\rb", {0, 2}},
      {"a\n\rb", {0, 2, 3}},
      {"a\n", {0, 2}},
      {"a\r", {0, 2}},            // lone CR at the very end
      {"a\r\n", {0, 3}},
      {"\r\r\n\n", {0, 1, 3, 4}},
      {"\n\n", {0, 1, 2}},
      {"x\r\n\r\ny", {0, 3, 5}},
      {"\r", {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(starts_of(c.text), c.starts) << testing::PrintToString(std::string(c.text));
}

TEST(LineMap, LineColLookup) {
  // Lines start at 0 ("ab\r\n"), 4 ("cd\n"), 7 ("e\r") and 9 (the empty last line).
  LineMap m = map_of("ab\r\ncd\ne\r");
  ASSERT_EQ(m.line_count(), 4u);
  struct Case {
    uint32_t offset;
    LineCol lc;
  };
  for (Case c : {Case{0, {0, 0}}, Case{1, {0, 1}}, Case{3, {0, 3}}, Case{4, {1, 0}}, Case{6, {1, 2}},
                 Case{7, {2, 0}}, Case{8, {2, 1}}, Case{9, {3, 0}}, Case{15, {3, 6}},
                 Case{0xFFFFFFFFu, {3, 0xFFFFFFFFu - 9}}}) {
    EXPECT_EQ(m.line_col(c.offset), c.lc) << c.offset;
  }
  EXPECT_EQ(map_of("").line_col(0), (LineCol{0, 0}));
}

TEST(LineMap, LineStartAndOffsetOf) {
  LineMap m = map_of("ab\ncd\n");  // starts 0, 3, 6
  EXPECT_EQ(m.line_start(0), 0u);
  EXPECT_EQ(m.line_start(2), 6u);
  EXPECT_EQ(m.line_start(3), std::nullopt);  // number of lines
  EXPECT_EQ(m.offset_of(1, 1), 4u);
  EXPECT_EQ(m.offset_of(1, 50), 53u);  // columns are not checked against the line
  EXPECT_EQ(m.offset_of(3, 0), std::nullopt);
  EXPECT_EQ(m.offset_of(2, 0xFFFFFFFFu), std::nullopt);  // would pass 32 bits
  EXPECT_EQ(m.offset_of(2, 0xFFFFFFFFu - 6), 0xFFFFFFFFu);
}

TEST(LineMap, RangePositions) {
  LineMap m = map_of("ab\ncd\n");
  EXPECT_EQ(m.range_positions(1, 3), (LineColRange{0, 1, 1, 1}));
  EXPECT_EQ(m.range_positions(3, 0), (LineColRange{1, 0, 1, 0}));
  // An end past 32 bits is held at the limit instead of wrapping to line 0.
  EXPECT_EQ(m.range_positions(4, 0xFFFFFFFFu), (LineColRange{1, 1, 2, 0xFFFFFFFFu - 6}));
}

}  // namespace
}  // namespace korvex::source

namespace korvex::source {
namespace {

TEST(LineMap, RefusesTextsOf4GiB) {
  // Only the length is looked at before refusing, so no such text is needed.
  static const char kByte = 'x';
  auto m = LineMap::build(std::string_view(&kByte, uint64_t{1} << 32));
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().message().find("4294967296 bytes"), std::string::npos) << m.error().message();
}

}  // namespace
}  // namespace korvex::source
