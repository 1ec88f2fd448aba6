/*
 * Checks the exact texts of two error builders: one puts the URI between backticks, which remain
 * when it is empty, and the other joins the reason and the input with a colon and a space.
 */
#include "korvex/server/server_errors.h"

#include <gtest/gtest.h>

namespace korvex::server {
namespace {

TEST(ServerErrors, Texts) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {uri_to_path_error("untitled:Unit1.pas").message(), "Failed to convert uri to file path. `untitled:Unit1.pas`"},
      {uri_to_path_error("").message(), "Failed to convert uri to file path. ``"},
      {url_parse_error("relative URL without a base", "Unit1.pas"), "relative URL without a base: Unit1.pas"},
      {url_parse_error("invalid port number", "file://host:99999/a"), "invalid port number: file://host:99999/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace korvex::server
