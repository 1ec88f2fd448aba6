/*
 * Checks that invalid_path_error quotes the path and attaches no causes: backslashes and double
 * quotes each gain a backslash in front, and an empty path still shows its pair of quotes.
 */
#include "korvex/xmldoc/errors.h"

#include <gtest/gtest.h>

namespace korvex::xmldoc {
namespace {

TEST(XmldocErrors, InvalidPathShowsTheDebugForm) {
  struct Case {
    std::string_view path;
    std::string text;
  };
  const Case cases[] = {
      {"C:\\src\\Unit1.pas", "Invalid path: \"C:\\\\src\\\\Unit1.pas\""},
      {"a \"b\".pas", "Invalid path: \"a \\\"b\\\".pas\""},
      {"", "Invalid path: \"\""},
  };
  for (const Case& c : cases) {
    const support::Error e = invalid_path_error(c.path);
    EXPECT_EQ(e.message(), c.text);
    EXPECT_TRUE(e.causes().empty());
  }
}

}  // namespace
}  // namespace korvex::xmldoc
