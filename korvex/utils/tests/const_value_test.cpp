/*
 * Pins down how constant values compare, fold and print. Most tests walk a table of cases and show
 * the operands in debug form when one fails. Folding results are themselves compared through the
 * debug form, so the folding tests lean on the formatter, whose output the last test checks
 * against fixed texts.
 */
#include "korvex/utils/const_value.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include "korvex/utils/const_value_format.h"

namespace korvex::utils {
namespace {

using CV = ConstValue;
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// These builders spell out the kind of each operand. That matters because I(1) and L(1) are equal
// as values, yet lead to different result kinds when folded.
CV I(int32_t v) { return CV::integer(v); }
CV L(int64_t v) { return CV::int64(v); }
CV E(double v) { return CV::extended(v); }
CV S(std::string v) { return CV::string(std::move(v)); }
CV B(bool v) { return CV::boolean(v); }
CV Err() { return CV::error(); }

std::string debug(const CV& v) { return fmt::format("{:?}", v); }

// Folding results must match in kind and payload, not just numerically.
void expect_same(const CV& got, const CV& want, const std::string& what) {
  // Plain equality would accept I(1) where L(1) is wanted, since numbers compare across kinds. The
  // debug texts Integer(1) and Int64(1) differ.
  EXPECT_EQ(debug(got), debug(want)) << what;
}

TEST(ConstValue, KindsFollowTheVariantOrder) {
  EXPECT_EQ(Err().kind(), ConstKind::Error);
  EXPECT_EQ(B(true).kind(), ConstKind::Boolean);
  EXPECT_EQ(I(1).kind(), ConstKind::Integer);
  EXPECT_EQ(L(1).kind(), ConstKind::Int64);
  EXPECT_EQ(E(1).kind(), ConstKind::Extended);
  EXPECT_EQ(S("a").kind(), ConstKind::String);
  // Fixes the number of the last kind checked here, so a kind inserted or removed ahead of String
  // makes this fail.
  EXPECT_EQ(static_cast<int>(ConstKind::String), 5);
  // A default-constructed value is an Error, not a zero.
  EXPECT_EQ(CV().kind(), ConstKind::Error);
}

// Numbers are equal by value across Integer, Int64 and Extended, but B(true) does not equal I(1),
// nor S("1") equal I(1). NaN equals NaN here, unlike the built-in comparison of doubles.
TEST(ConstValue, Equality) {
  struct Case {
    CV a, b;
    bool want;
  };
  const Case cases[] = {
      {Err(), Err(), true},
      {Err(), I(0), false},
      {B(true), B(true), true},
      {B(true), B(false), false},
      {B(true), I(1), false},
      {I(1), L(1), true},
      {I(1), E(1.0), true},
      {L(-5), E(-5.0), true},
      {E(1.0), I(1), true},
      {I(1), I(2), false},
      {L(kMaxInt64), L(kMaxInt64), true},
      {E(kNaN), E(kNaN), true},
      {E(kNaN), E(1), false},
      {I(0), E(kNaN), false},
      {E(0.0), E(-0.0), true},
      {S("abc"), S("abc"), true},
      {S("abc"), S("ABC"), false},
      {S("1"), I(1), false},
      {S(""), Err(), false},
  };
  for (const Case& c : cases) {
    // Both spellings of equality run on each case, so they cannot drift apart unnoticed.
    EXPECT_EQ(CV::equals(c.a, c.b), c.want) << debug(c.a) << " = " << debug(c.b);
    EXPECT_EQ(c.a == c.b, c.want) << debug(c.a) << " == " << debug(c.b);
  }
}

// The order of the operands matters for NaN: as an Extended on the left it is greater than I(1)
// and than infinity, while I(1) or L(1) on the left of it is unordered. Two equal Booleans, or two
// Errors, are unordered as well, so equality must not be derived from this comparison.
TEST(ConstValue, Ordering) {
  using O = std::partial_ordering;
  struct Case {
    CV a, b;
    O want;
  };
  const Case cases[] = {
      {B(false), B(true), O::unordered},
      {B(true), B(true), O::unordered},
      {Err(), Err(), O::unordered},
      {I(1), I(2), O::less},
      {I(-1), L(1), O::less},
      {L(kMinInt64), I(kMinInt), O::less},
      {I(3), L(3), O::equivalent},
      {E(kNaN), I(1), O::greater},
      {E(kNaN), E(kInf), O::greater},
      {E(kNaN), E(kNaN), O::equivalent},
      {E(1), E(kNaN), O::less},
      {I(1), E(kNaN), O::unordered},
      {L(1), E(kNaN), O::unordered},
      {I(1), E(1.5), O::less},
      {E(2.5), L(2), O::greater},
      {S("abc"), S("abd"), O::less},
      {S("ab"), S("abc"), O::less},
      {S("b"), S("abc"), O::greater},
      {S("abc"), S("abc"), O::equivalent},
      {S("\xC3\xA9"), S("z"), O::greater},  // bytes compare unsigned
      {S("1"), I(1), O::unordered},
      {I(1), S("1"), O::unordered},
      {B(true), I(1), O::unordered},
  };
  for (const Case& c : cases) EXPECT_EQ(CV::compare(c.a, c.b), c.want) << debug(c.a) << " <=> " << debug(c.b);

  // Relational operators on an absent ordering are all false.
  const O none = CV::compare(B(false), B(true));
  // Since both tests are false, a caller cannot take "not less" to mean "greater or equal".
  EXPECT_FALSE(none < 0);
  EXPECT_FALSE(none >= 0);
}

// A string has a code only when it is exactly one well-formed character up to 0xFFFF: the bytes C3
// A9 give (3 << 6) | 0x29 = 0xE9. Integers pass through unchanged, negative ones included. The
// checked form also demands that the value fits 32 bits, so 4294967296 has a code but no checked
// one.
TEST(ConstValue, CharCodes) {
  struct Case {
    CV v;
    std::optional<int64_t> code;
    std::optional<int32_t> checked;
  };
  const Case cases[] = {
      {S("A"), 65, 65},
      {S("\xC3\xA9"), 0xE9, 0xE9},
      {S("\xEF\xBF\xBF"), 0xFFFF, 0xFFFF},
      {S("\xF0\x9F\x98\x80"), std::nullopt, std::nullopt},  // above 0xFFFF
      {S("AB"), std::nullopt, std::nullopt},
      {S(""), std::nullopt, std::nullopt},
      {S("\xC3"), std::nullopt, std::nullopt},
      {I(-7), -7, -7},
      {L(4294967296), 4294967296, std::nullopt},
      {L(kMinInt), kMinInt, kMinInt},
      {B(true), std::nullopt, std::nullopt},
      {E(65), std::nullopt, std::nullopt},
      {Err(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.char_code(), c.code) << debug(c.v);
    EXPECT_EQ(c.v.char_code_checked(), c.checked) << debug(c.v);
  }
}

using Binary = std::function<CV(CV, CV)>;

// Operand kinds that an operator does not support fold to Error, and an Error operand gives Error
// again. The "/" operator yields an Extended even for two Integers, which is why division by zero
// has a result here: an infinity with the sign of the dividend.
TEST(ConstValue, FoldsEveryBinaryOperator) {
  struct Case {
    const char* op;
    Binary fn;
    CV a, b, want;
  };
  // Giving all folds one function type lets a single table hold them next to their operands.
  const Binary add = CV::add, sub = CV::sub, mul = CV::mul, divide = CV::divide, band = CV::bit_and,
               bor = CV::bit_or, bxor = CV::bit_xor, shl = CV::shl, shr = CV::shr;
  // Mixed integers widen to Int64 with their sign, so I(-1) becomes all ones and keeps bit 32 of
  // the other operand. 65536 * 65536 is 2^32, whose low 32 bits are 0. For shifts the left operand
  // alone sets the width and the result kind: 33 & 31 = 1 makes I(1) shl 33 give 2, -1 & 31 = 31
  // reaches the sign bit, and an Int64 masks with 63, so 65 also counts as 1.
  const Case cases[] = {
      // Result kinds follow the operand kinds; integers wrap in their width.
      {"+", add, I(kMaxInt), I(1), I(kMinInt)},
      {"+", add, I(1), L(1), L(2)},
      {"+", add, L(kMaxInt64), I(1), L(kMinInt64)},
      {"+", add, I(kMaxInt), L(1), L(int64_t{kMaxInt} + 1)},
      {"+", add, I(1), E(0.5), E(1.5)},
      {"+", add, E(0.5), L(1), E(1.5)},
      {"+", add, S("ab"), S("cd"), S("abcd")},
      {"+", add, S("a"), I(1), Err()},
      {"+", add, B(true), B(true), Err()},
      {"+", add, Err(), I(1), Err()},
      {"-", sub, I(kMinInt), I(1), I(kMaxInt)},
      {"-", sub, L(kMinInt64), L(1), L(kMaxInt64)},
      {"-", sub, I(1), E(0.25), E(0.75)},
      {"-", sub, S("a"), S("a"), Err()},
      {"*", mul, I(65536), I(65536), I(0)},
      {"*", mul, I(kMinInt), I(-1), I(kMinInt)},
      {"*", mul, L(kMinInt64), L(-1), L(kMinInt64)},
      {"*", mul, I(-3), L(4), L(-12)},
      {"*", mul, E(1.5), I(2), E(3)},
      {"*", mul, B(true), I(2), Err()},
      {"/", divide, I(1), I(0), E(kInf)},
      {"/", divide, I(-1), I(0), E(-kInf)},
      {"/", divide, I(7), I(2), E(3.5)},
      {"/", divide, L(1), E(4), E(0.25)},
      {"/", divide, S("a"), I(1), Err()},
      {"and", band, I(12), I(10), I(8)},
      {"and", band, I(-1), L(0x100000000), L(0x100000000)},
      {"and", band, B(true), B(false), B(false)},
      {"and", band, E(1), I(1), Err()},
      {"and", band, B(true), I(1), Err()},
      {"or", bor, I(12), I(10), I(14)},
      {"or", bor, L(1), I(kMinInt), L(int64_t{kMinInt} | 1)},
      {"or", bor, B(false), B(true), B(true)},
      {"or", bor, S("a"), S("b"), Err()},
      {"xor", bxor, I(12), I(10), I(6)},
      {"xor", bxor, B(true), B(true), B(false)},
      {"xor", bxor, B(true), B(false), B(true)},
      {"xor", bxor, I(1), E(1), Err()},
      // Shift counts are masked to the width; shr keeps the sign.
      {"shl", shl, I(1), I(33), I(2)},
      {"shl", shl, I(1), I(31), I(kMinInt)},
      {"shl", shl, I(1), I(-1), I(kMinInt)},
      {"shl", shl, I(1), L(32), I(1)},
      {"shl", shl, L(1), I(65), L(2)},
      {"shl", shl, L(1), I(63), L(kMinInt64)},
      {"shl", shl, I(-1), I(4), I(-16)},
      {"shr", shr, I(-8), I(1), I(-4)},
      {"shr", shr, I(-8), I(33), I(-4)},
      {"shr", shr, L(-8), L(1), L(-4)},
      {"shr", shr, L(-1), I(63), L(-1)},
      {"shr", shr, I(256), L(4), I(16)},
      {"shl", shl, E(1), I(1), Err()},
      {"shl", shl, I(1), E(1), Err()},
      {"shr", shr, B(true), I(1), Err()},
  };
  for (const Case& c : cases)
    expect_same(c.fn(c.a, c.b), c.want, debug(c.a) + " " + c.op + " " + debug(c.b));
}

// An empty result means the operation has no value to fold to, while Error still marks operands of
// the wrong kind. Quotients truncate toward zero and the remainder takes the sign of the dividend:
// -7 div 2 is -3 and -7 mod 2 is -1. The minimum divided by -1 is refused only in its own width:
// as an Integer 2147483648 does not fit, but with an Int64 operand it does.
TEST(ConstValue, DivAndModGuardZeroAndMinimumByMinusOne) {
  using Fold = std::function<std::optional<CV>(CV, CV)>;
  struct Case {
    const char* op;
    Fold fn;
    CV a, b;
    std::optional<CV> want;
  };
  const Fold mod = CV::modulo, div = CV::int_divide;
  const Case cases[] = {
      {"mod", mod, I(7), I(3), I(1)},
      {"mod", mod, I(-7), I(2), I(-1)},
      {"mod", mod, I(7), I(-2), I(1)},
      {"mod", mod, I(7), I(0), std::nullopt},
      {"mod", mod, L(7), L(0), std::nullopt},
      {"mod", mod, I(kMinInt), I(-1), std::nullopt},
      {"mod", mod, L(kMinInt64), I(-1), std::nullopt},
      {"mod", mod, I(kMinInt), L(-1), L(0)},  // widened: no longer the minimum
      {"mod", mod, L(10), I(4), L(2)},
      {"mod", mod, I(10), L(4), L(2)},
      {"mod", mod, E(7), I(2), Err()},
      {"mod", mod, I(7), B(true), Err()},
      {"div", div, I(7), I(2), I(3)},
      {"div", div, I(-7), I(2), I(-3)},
      {"div", div, I(7), I(0), std::nullopt},
      {"div", div, I(kMinInt), I(-1), std::nullopt},
      {"div", div, L(kMinInt64), L(-1), std::nullopt},
      {"div", div, I(kMinInt), L(-1), L(int64_t{kMaxInt} + 1)},
      {"div", div, L(kMaxInt64), I(2), L(kMaxInt64 / 2)},
      {"div", div, S("a"), I(1), Err()},
  };
  for (const Case& c : cases) {
    const std::string what = debug(c.a) + " " + c.op + " " + debug(c.b);
    const std::optional<CV> got = c.fn(c.a, c.b);
    // Has to be the asserting form: the next line reads `c.want` whenever `got` holds a value, so
    // a mismatch must end the test first.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << what;
    if (got) expect_same(*got, *c.want, what);
  }
}

// Integers flip every bit, so 0 becomes -1 in either width, while a Boolean is negated logically.
TEST(ConstValue, Not) {
  expect_same(CV::not_(I(0)), I(-1), "not 0");
  expect_same(CV::not_(L(0)), L(-1), "not 0L");
  expect_same(CV::not_(B(true)), B(false), "not true");
  expect_same(CV::not_(E(1)), Err(), "not 1.0");
  expect_same(CV::not_(S("a")), Err(), "not 'a'");
  expect_same(CV::not_(Err()), Err(), "not error");
}

// Reals print in fixed notation, without an exponent and without a fraction when they are whole.
// E(1.0) therefore displays as 1, just as I(1) would, and only the debug form tells them apart.
// Strings differ too: the display form is a Pascal literal with #$0D codes, the debug form uses
// backslash escapes.
TEST(ConstValue, DisplayAndDebugForms) {
  struct Case {
    CV v;
    std::string_view display, debug_form;
  };
  const Case cases[] = {
      {Err(), "ERROR", "Error"},
      {B(true), "True", "Boolean(true)"},
      {B(false), "False", "Boolean(false)"},
      {I(-5), "-5", "Integer(-5)"},
      {L(kMinInt64), "-9223372036854775808", "Int64(-9223372036854775808)"},
      {E(2.5), "2.5", "Extended(2.5)"},
      {E(1.0), "1", "Extended(1)"},
      {E(0.1), "0.1", "Extended(0.1)"},
      {E(1e21), "1000000000000000000000", "Extended(1000000000000000000000)"},
      {E(1e-7), "0.0000001", "Extended(0.0000001)"},
      {E(kNaN), "NaN", "Extended(NaN)"},
      {E(kInf), "inf", "Extended(inf)"},
      {E(-kInf), "-inf", "Extended(-inf)"},
      {S("It's"), "'It''s'", "String(\"It's\")"},
      {S("a\r\nb"), "'a'#$0D#$0A'b'", "String(\"a\\r\\nb\")"},
      {S(""), "''", "String(\"\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt::format("{}", c.v), c.display);
    EXPECT_EQ(fmt::format("{:?}", c.v), c.debug_form);
  }
  // Shortest round trip for every real, however long its fixed form.
  for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -123.456, 1.0 / 3}) {
    // The two limits force very long texts: the largest double has 309 digits, and the smallest
    // has 323 zeros after the point before its first digit.
    const std::string text = fmt::format("{}", E(d));
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    // On a failed parse from_chars leaves its target untouched. Zero is not among the tested
    // values, so such a failure shows up in the comparison.
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, d) << text;
  }
}

}  // namespace
}  // namespace korvex::utils
