/*
 * Covers the writer that turns UTF-8 text into a quoted literal, and the tables that tell whether
 * a 16-bit code is printable. The writer is checked by its whole output and through a sink that
 * fails midway. The tables are compared with ICU's character categories for each 16-bit code, then
 * the lookup is tried on small tables written by hand.
 */
#include "korvex/utils/string_literal.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "korvex/utils/printable.h"

namespace korvex::utils {
namespace {

// Quotes close before a code and open again after it, so `a`, CR, LF, `b` becomes `'a'#$0D#$0A'b'`
// with no joining sign.
TEST(StringLiteralWriter, QuotesPrintableRunsAndCodesTheRest) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"It's", "'It''s'"},
      {"'", "''''"},
      {"a\r\nb", "'a'#$0D#$0A'b'"},
      {"\x07", "#$07"},
      {"\x07" "a", "#$07'a'"},
      {"a\x7F", "'a'#$7F"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},               // accented letter stays quoted
      {"\xC2\xA7", "#$A7"},                            // section sign: punctuation
      {"\xE2\x80\x94", "#$2014"},                      // em dash: four digits
      {"\xD9\xA3", "'\xD9\xA3'"},                      // Arabic-Indic digit three: numeric
      {"\xC2\xBD", "'\xC2\xBD'"},                      // one half: numeric (No)
      {"\xF0\x9F\x98\x80", "#$D83D#$DE00"},            // emoji: surrogate pair, high first
      {"\xF0\x9D\x90\x80", "'\xF0\x9D\x90\x80'"},      // mathematical bold A: alphabetic
      {"x\xFFy", "'x'#$FFFD'y'"},                      // a stray byte
      {std::string_view("\0", 1), "#$00"},
  };
  for (const Case& c : cases) EXPECT_EQ(string_literal(c.text), c.want) << c.text;
}

TEST(StringLiteralWriter, StopsAtTheSinksFirstFailure) {
  std::vector<std::string> pieces;
  int calls = 0;
  support::Status st = write_string_literal("a\r\nb", [&](std::string_view piece) -> support::Status {
    // The third piece fails after two were kept. The counter must stay at 3, which shows that the
    // writer does not call the sink again after an error.
    if (++calls == 3) return support::Error("disk full");
    pieces.emplace_back(piece);
    return {};
  });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(pieces.size(), 2u);

  std::string joined;
  EXPECT_TRUE(write_string_literal("It's", [&](std::string_view p) -> support::Status {
                joined.append(p);
                return {};
              }).ok());
  EXPECT_EQ(joined, "'It''s'");
}

// The reference answer, taken from ICU. Space is let through first because its own category, space
// separator, is refused below. The answer for newly assigned characters depends on ICU's Unicode
// data, so the tables must match that data.
bool category_rule(uint32_t code) {
  if (code == 0x20) return true;
  switch (u_charType(static_cast<UChar32>(code))) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

TEST(PrintableTables, DecodeToTheCategoryRuleForEveryCode) {
  const PrintableTables& t = printable_tables();
  EXPECT_FALSE(t.singleton_lowers.empty());
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 and never reach 0x10000.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const auto code = static_cast<uint16_t>(c);
    ASSERT_EQ(is_printable_code_unit(code, t.singleton_uppers, t.singleton_lowers, t.runs), category_rule(c))
        << std::hex << c;
    // Reads as: false below 32 and for surrogates, true from 32 to 126, the category rule for the
    // rest. Code 0x7F thus reaches the rule, which refuses it as a control character.
    const bool fast = c < 32 || (c >= 0xD800 && c <= 0xDFFF) ? false : c <= 126 ? true : category_rule(c);
    ASSERT_EQ(is_printable_char16(code), fast) << std::hex << c;
  }
}

TEST(PrintableTables, HandWrittenTablesAndTruncatedOnes) {
  // Codes 0..9 printable, 10..299 not, rest printable; 5 a singleton.
  const uint8_t uppers[] = {0x00, 1};
  const uint8_t lowers[] = {5};
  const uint8_t runs[] = {10, 0x81, 0x22, 0xFF, 0xFF};
  struct Case {
    uint16_t code;
    bool want;
  };
  // The codes stand on both sides of each change, 9 and 10, then 299 and 300. Code 5 is refused
  // although the codes around it are printable, so a singleton overrides its run.
  for (Case c : {Case{0, true}, Case{5, false}, Case{9, true}, Case{10, false}, Case{299, false}, Case{300, true},
                 Case{0x8000, true}})
    EXPECT_EQ(is_printable_code_unit(c.code, uppers, lowers, runs), c.want) << c.code;
  // A pair that claims more lowers than exist, and a cut two-byte length.
  const uint8_t bad_uppers[] = {0x00, 200};
  const uint8_t cut_runs[] = {10, 0x81};
  EXPECT_TRUE(is_printable_code_unit(3, bad_uppers, lowers, cut_runs));
  EXPECT_FALSE(is_printable_code_unit(20, bad_uppers, lowers, cut_runs));
  // With empty tables nothing marks a code as unprintable, so the answer is true.
  EXPECT_TRUE(is_printable_code_unit(20, {}, {}, {}));
}

}  // namespace
}  // namespace korvex::utils
