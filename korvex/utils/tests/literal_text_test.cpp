/*
 * Pins down the decoders that turn the spelling of integer, float and string literals into values,
 * with nullopt as the answer for text they reject. Tables of text and wanted result drive the
 * three main tests, and each mismatch prints the text of its row. A separate test compares doubles
 * exactly where rounding is hardest, and the last one feeds random bytes to all three decoders
 * without looking at the results. The tests share no state, so their order does not matter.
 */
#include "korvex/utils/literal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace korvex::utils {
namespace {

// Underscores are accepted only in the decimal forms, with or without `&`: `1__000` gives 1000,
// while `$FF_FF` and `%1_0` are rejected. They must stand between digits, which rules out `_1` and
// `1_`. One plus sign may come after the prefix, as in `$+ff`.
TEST(IntLiteral, DecodesEveryBaseAndRejectsBadText) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> want;
  };
  // The rows stand on both sides of the 64-bit limit: 18446744073709551615 is accepted, and one
  // more is rejected instead of wrapping to 0. The hexadecimal and binary rows do the same at
  // their own limits.
  const Case cases[] = {
      {"", std::nullopt},
      {"0", 0},
      {"$FF", 255},
      {"$ff", 255},
      {"$+ff", 255},
      {"$", std::nullopt},
      {"$+", std::nullopt},
      {"$FF_FF", std::nullopt},
      {"$FFFFFFFFFFFFFFFF", UINT64_MAX},
      {"$0000000000000000FF", 255},  // leading zeros do not overflow
      {"$10000000000000000", std::nullopt},
      {"$G", std::nullopt},
      {"%1010", 10},
      {"%+1", 1},
      {"%102", std::nullopt},
      {"%", std::nullopt},
      {"%1_0", std::nullopt},
      {"%1111111111111111111111111111111111111111111111111111111111111111", UINT64_MAX},
      {"%10000000000000000000000000000000000000000000000000000000000000000", std::nullopt},
      {"1_000", 1000},
      {"1__000", 1000},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1_x", std::nullopt},
      {"+_1", std::nullopt},
      {"+5", 5},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {" 1", std::nullopt},
      {"9999999999999999", 9999999999999999ull},  // 16 digits: the unchecked loop
      {"18446744073709551615", UINT64_MAX},
      {"18_446_744_073_709_551_615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"000000000000000000000000042", 42},
      {"&17", 17},
      {"&1_7", 17},
      {"&+17", 17},
      {"&", std::nullopt},
      {"&_1", std::nullopt},
      {"&$1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_int_literal_text(c.text), c.want) << "text: " << c.text;
}

// Each run of digits must begin and end with a digit, so `1__000.000_5` and `1e1_0` pass while
// `1_.0`, `1._0` and `1e_5` fail. The point needs a digit on both sides, which rejects `.5` and
// `1.`.
TEST(FloatLiteral, DecodesSeparatorsSpecialsAndRejectsBadText) {
  struct Case {
    std::string_view text;
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Values out of range are still answers, not errors: `1e400` becomes infinity and `1e-400`
  // becomes zero. A zero mantissa stays 0.0 however large its exponent is.
  const Case cases[] = {
      {"1", 1.0},
      {"1.5", 1.5},
      {"1_000.5", 1000.5},
      {"1__000.000_5", 1000.0005},
      {"2.5e3", 2500.0},
      {"2.5E+3", 2500.0},
      {"25e-1", 2.5},
      {"1e1_0", 1e10},
      {"+1.5", 1.5},
      {"-1.5", -1.5},
      {"0.1", 0.1},
      {"inf", inf},
      {"Infinity", inf},
      {"-inf", -inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"0.0000000000000000000000000000000000000000000000001e400", inf},
      {"0e999999999999999999999", 0.0},
      {"", std::nullopt},
      {"_1.0", std::nullopt},
      {"1_.0", std::nullopt},
      {"1._0", std::nullopt},
      {"1.0_", std::nullopt},
      {"1e_5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {".5", std::nullopt},
      {"1.", std::nullopt},
      {"1.5x", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5.5", std::nullopt},
      {"nan1", std::nullopt},
      {"in", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_float_literal_text(c.text), c.want) << "text: " << c.text;

  // NaN is unequal to itself, so a row in the table above would fail even with the right answer.
  for (std::string_view nan : {"NaN", "nan", "NAN"}) {
    auto v = parse_float_literal_text(nan);
    // Ends the test on a missing value, because the next check dereferences it.
    ASSERT_TRUE(v.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*v));
  }
}

TEST(FloatLiteral, RoundsToNearestExactly) {
  // Halfway and near-halfway cases that a lossy conversion gets wrong.
  EXPECT_EQ(parse_float_literal_text("9007199254740993"), 9007199254740992.0);
  // 9007199254740993 is 2^53 + 1, exactly midway between two doubles, and the tie goes to the even
  // one, ...992. The tiny fraction here lifts the value above the midpoint, so the result must be
  // ...994; a decoder that drops late digits fails.
  EXPECT_EQ(parse_float_literal_text("9007199254740993.000000000000000001"), 9007199254740994.0);
  EXPECT_EQ(parse_float_literal_text("9_007_199_254_740_993.000_000_000_000_000_001"), 9007199254740994.0);
  EXPECT_EQ(parse_float_literal_text("2.2250738585072011e-308"), 2.2250738585072011e-308);
  // The smallest subnormal and the largest finite double must come through without turning into
  // zero or infinity.
  EXPECT_EQ(parse_float_literal_text("4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(parse_float_literal_text("1.7976931348623157e308"), std::numeric_limits<double>::max());
  // Out of range decided by the value, not by the exponent's sign.
  EXPECT_EQ(parse_float_literal_text("0." + std::string(500, '0') + "1e10"), 0.0);
  // This is 1e500 scaled to 1e490, still far above the largest double. The line before is the
  // mirror case: 1e-501 scaled to 1e-491 is zero despite the positive exponent.
  EXPECT_EQ(parse_float_literal_text("1" + std::string(500, '0') + "e-10"), std::numeric_limits<double>::infinity());
}

// Parts follow each other with nothing between them, so the blank in `'a' 'b'` is an error. A
// doubled quote inside quotes stands for one, which leaves `'''` without a closing quote.
TEST(StringLiteral, DecodesPartsAndRejectsBadText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  // Codes take no underscores, unlike decimal integers. They end at 65535, leave out the
  // surrogates, and come out as UTF-8: `#$E9` gives two bytes.
  const Case cases[] = {
      {"'it''s'", "it's"},
      {"'a'#13#10'b'", "a\r\nb"},
      {"#$41", "A"},
      {"#$4_1", std::nullopt},
      {"#65#66", "AB"},
      {"''", ""},
      {"''''", "'"},
      {"'''", std::nullopt},
      {"'abc", std::nullopt},
      {"'abc''", std::nullopt},
      {"#1_0", std::nullopt},
      {"#65536", std::nullopt},
      {"#99999999999999999999", std::nullopt},
      {"#$10000", std::nullopt},
      {"#$000041", "A"},
      {"#65535", "\xEF\xBF\xBF"},
      {"#$D800", std::nullopt},
      {"#$DFFF", std::nullopt},
      {"#$E9", "\xC3\xA9"},
      {"#$20AC", "\xE2\x82\xAC"},
      {"#0", std::string(1, '\0')},
      {"#", std::nullopt},
      {"#$", std::nullopt},
      {"#x", std::nullopt},
      {"^M", "\r"},
      {"^m", "\r"},
      {"^A^a", "\x01\x01"},
      {"^[", "\x1B"},
      {"^", std::nullopt},
      {"^\xC3\xA9", std::nullopt},
      {"'caf\xC3\xA9'", "caf\xC3\xA9"},
      {"'a' 'b'", std::nullopt},
      {"a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_string_literal(c.text), c.want) << "text: " << c.text;
}

TEST(LiteralDecoders, ArbitraryBytesNeverCrash) {
  // Under the sanitizers: any text is answered, never read out of bounds.
  std::mt19937 rng(12345);
  // Prefixes, signs and digits let random texts get past the first byte, and the bytes from 0x80
  // up add broken UTF-8.
  const std::string alphabet = "0123456789abcdefABCDEF$%&#^'_+-.eEnNiI \r\n\x80\xC3\xA9\xFF";
  // Both bounds are inclusive, hence the `- 1`; a length of 0 also tries the empty text.
  std::uniform_int_distribution<size_t> len(0, 24), pick(0, alphabet.size() - 1);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (size_t n = len(rng); n > 0; --n) text.push_back(alphabet[pick(rng)]);
    (void)parse_int_literal_text(text);
    (void)parse_float_literal_text(text);
    (void)decode_string_literal(text);
  }
}

}  // namespace
}  // namespace korvex::utils
