/*
 * Checks the exact wording of decode failures by comparing one table of built strings with their
 * expected texts. The rows nest the helpers: the text for what was found or what was expected is
 * made first, then passed to the function that forms the whole sentence. Nothing is decoded here,
 * so a failing row concerns wording alone.
 */
#include "support/error/decode_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace support::decode {
namespace {

TEST(DecodeMessages, Texts) {
  struct Case {
    std::string got;
    // `got` owns text built at run time, while `want` can be a view because string literals live
    // as long as the program.
    std::string_view want;
  };
  // List wording depends on the number of names: one stands alone, two are joined by `or`, four
  // follow `one of` with commas, and none gives the fallback text.
  const Case cases[] = {
      {missing_field("uri"), "missing field `uri`"},
      {duplicate_field("Title"), "duplicate field `Title`"},
      {unknown_field("@Id", expected_names({"@Type"})), "unknown field `@Id`, expected `@Type`"},
      {unknown_variant("learn", expected_names({"Legacy", "Learn"})),
       "unknown variant `learn`, expected `Legacy` or `Learn`"},
      {unknown_field("Html", expected_names({"HTML", "CHM", "MSHELP2", "HelpAndManual"})),
       "unknown field `Html`, expected one of `HTML`, `CHM`, `MSHELP2`, `HelpAndManual`"},
      {expected_names(std::span<const std::string_view>{}, "there are no fields"),
       "there are no fields"},
      {invalid_type(unexpected_string("yes"), "a boolean"),
       "invalid type: string \"yes\", expected a boolean"},
      {invalid_type(std::string(unexpected_null), "a string"),
       "invalid type: null, expected a string"},
      {invalid_type(unexpected_signed(-3), "u32"), "invalid type: integer `-3`, expected u32"},
      {invalid_type(unexpected_unsigned(7), "a string"),
       "invalid type: integer `7`, expected a string"},
      {invalid_type(unexpected_float(1.5), "u32"),
       "invalid type: floating point `1.5`, expected u32"},
      {unexpected_float(2), "floating point `2.0`"},
      {invalid_type(unexpected_bool(true), "a string"),
       "invalid type: boolean `true`, expected a string"},
      {invalid_value("3", "one of: 0, 1, 2"), "invalid value: 3, expected one of: 0, 1, 2"},
      {invalid_length(3, "a tuple of size 2"), "invalid length 3, expected a tuple of size 2"},
      {unexpected("Start(b)"), "unexpected `Start(b)`"},
      {invalid_value("13", expected_numbers(std::vector<std::uint64_t>{0, 1, 12})),
       "invalid value: 13, expected one of: 0, 1, 12"},
      // Quotes, backslashes and control characters are escaped as a debug string shows them.
      {unexpected_string("a\"b\\c\n\t\r\x01\x7f"),
       "string \"a\\\"b\\\\c\\n\\t\\r\\u{1}\\u{7f}\""},
      // Non-ASCII text is kept as it is.
      {unexpected_string("ü"), "string \"ü\""},
  };
  // EXPECT_EQ carries on after a mismatch, so a single run reports each row that differs.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace support::decode
