/*
 * Checks the exact message of two error factories and that neither attaches causes. The parse
 * factory puts its fixed prefix before the detail as given, even when the detail itself begins
 * with "Failed to parse".
 */
#include "update/update_errors.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(UpdateErrors, TextsWithoutCauses) {
  struct Case {
    support::Error error;
    std::string text;
  };
  const Case cases[] = {
      {update_response_parse_error("missing field `releases` at line 1 column 2"),
       "Failed to parse update response: missing field `releases` at line 1 column 2"},
      {update_response_parse_error("Failed to parse integer at line 3 column 18"),
       "Failed to parse update response: Failed to parse integer at line 3 column 18"},
      {invalid_signature_format_error(), "Invalid signature format"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_TRUE(c.error.causes().empty());
  }
}

}  // namespace
}  // namespace update
