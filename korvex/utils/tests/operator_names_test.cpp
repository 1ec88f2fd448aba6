/*
 * Checks the mapping between operator kinds and their two spellings, the display name such as
 * `Add` and the internal name such as `&op_Addition`. One test goes from text to kind, another
 * goes from each kind to its names and back, and the last covers the conversion operators. Text
 * that matches no name gives None.
 */
#include "korvex/utils/operator_names.h"

#include <gtest/gtest.h>

namespace korvex::utils {
namespace {

TEST(OperatorNames, LookupsIgnoreAsciiCaseOnly) {
  struct Case {
    std::string_view name;
    OperatorKind display, internal;
  };
  // The two sets of names stay apart: `Addition` without its prefix is not a display name, and
  // `add` is not an internal one.
  const Case cases[] = {
      {"add", OperatorKind::Add, OperatorKind::None},
      {"ADD", OperatorKind::Add, OperatorKind::None},
      {"Addition", OperatorKind::None, OperatorKind::None},
      {"&OP_ADDITION", OperatorKind::None, OperatorKind::Add},
      {"&op_Addition", OperatorKind::None, OperatorKind::Add},
      {"LOGICALXOR", OperatorKind::LogicalXor, OperatorKind::None},
      {"&op_exclusiveor", OperatorKind::None, OperatorKind::LogicalXor},
      {"implicit", OperatorKind::Implicit, OperatorKind::None},
      {"Assign", OperatorKind::Assign, OperatorKind::None},
      {"&op_Assign", OperatorKind::None, OperatorKind::Assign},
      {"", OperatorKind::None, OperatorKind::None},
      {"&op_", OperatorKind::None, OperatorKind::None},
      {"Add ", OperatorKind::None, OperatorKind::None},
      {"\xC3\x84" "dd", OperatorKind::None, OperatorKind::None},  // only A-Z fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(operator_kind_from_display_name(c.name), c.display) << c.name;
    // This lookup must agree with the display names in each row, so `&op_Addition` gives None here
    // too.
    EXPECT_EQ(operator_kind_from_name(c.name), c.display) << c.name;
    EXPECT_EQ(operator_kind_from_internal_name(c.name), c.internal) << c.name;
  }
}

TEST(OperatorNames, EveryKindRoundTripsThroughBothNames) {
  for (int i = 0; i < kOperatorKindCount; ++i) {
    // The cast needs the kinds to be numbered from 0 without gaps.
    const auto kind = static_cast<OperatorKind>(i);
    EXPECT_EQ(operator_kind_from_display_name(operator_display_name(kind)), kind) << i;
    EXPECT_EQ(operator_kind_from_internal_name(operator_internal_name(kind)), kind) << i;
    EXPECT_EQ(operator_internal_name(kind).substr(0, 4), "&op_") << i;
    // Starting from "x" shows that the writer appends and keeps what the string already held.
    std::string out = "x";
    write_operator_internal_name(out, kind);
    EXPECT_EQ(out, "x" + std::string(operator_internal_name(kind)));
  }
  EXPECT_EQ(operator_display_name(OperatorKind::LogicalXor), "LogicalXor");
  EXPECT_EQ(operator_internal_name(OperatorKind::LogicalXor), "&op_ExclusiveOr");
  EXPECT_EQ(operator_internal_name(OperatorKind::Negative), "&op_UnaryNegation");
  // A kind inserted before Assign shifts this number and fails the check.
  EXPECT_EQ(static_cast<int>(OperatorKind::Assign), 35);
  EXPECT_EQ(operator_display_name(OperatorKind::None), "");
  EXPECT_EQ(operator_internal_name(static_cast<OperatorKind>(200)), "");
}

TEST(OperatorNames, ConversionOperators) {
  EXPECT_TRUE(is_conversion_operator(OperatorKind::Implicit));
  EXPECT_TRUE(is_conversion_operator(OperatorKind::Explicit));
  EXPECT_FALSE(is_conversion_operator(OperatorKind::Negative));
  // Implicit is class 0 and Explicit class 1; the other kinds tried, None among them, share class
  // 2.
  EXPECT_EQ(conversion_operator_class(OperatorKind::Implicit), 0);
  EXPECT_EQ(conversion_operator_class(OperatorKind::Explicit), 1);
  EXPECT_EQ(conversion_operator_class(OperatorKind::Assign), 2);
  EXPECT_EQ(conversion_operator_class(OperatorKind::None), 2);
}

}  // namespace
}  // namespace korvex::utils
