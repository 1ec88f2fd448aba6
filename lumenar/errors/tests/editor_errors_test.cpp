/*
 * Checks the exact wording of both editor errors, including a tidy error with empty detail, which
 * keeps its heading and line break.
 */
#include "lumenar/errors/editor_errors.h"

#include <gtest/gtest.h>

namespace lumenar::errors {
namespace {

TEST(EditorErrors, Texts) {
  struct Case {
    support::Error error;
    std::string text;
  };
  const Case cases[] = {
      {tidy_html_error("line 3 column 1 - Error: <foo> is not recognized!"),
       "Failed to tidy html:\nline 3 column 1 - Error: <foo> is not recognized!"},
      {tidy_html_error(""), "Failed to tidy html:\n"},
      {project_not_found_error("C:\\Projects\\App.dproj"), "Project not found: C:\\Projects\\App.dproj"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    // The report equals the message only because neither error has a cause to list.
    EXPECT_EQ(c.error.report(), c.text);  // no cause
  }
}

}  // namespace
}  // namespace lumenar::errors
