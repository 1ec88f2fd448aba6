/*
 * Fixes the exact text of the generator's errors and the way a cancellation is recognised. The
 * first test compares full reports from a table; the second wraps a cancellation in a context and
 * looks for its kind.
 */
#include "lumenar/errors/generator_errors.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace lumenar::errors {
namespace {

TEST(GeneratorErrors, Texts) {
  // Stands in for a system error; each case that uses it passes a copy.
  const support::Error os("No such file or directory (os error 2)");
  struct Case {
    support::Error error;
    std::string report;
  };
  // The reports of wrapped errors show the context, a blank line, then "Caused by:" and the
  // indented cause. The case with the byte FF also checks that an invalid path is repaired.
  const Case cases[] = {
      {create_dirs_error("/out/site", os),
       "Failed to create directories /out/site.\n\nCaused by:\n    No such file or directory (os error 2)"},
      {copy_file_error("/a/x.css", "/out/x.css", os),
       "Failed to copy file from /a/x.css to /out/x.css.\n\nCaused by:\n    No such file or directory (os error 2)"},
      {write_file_error("/out/\xFF.html", os),
       "Failed to write to file /out/\xEF\xBF\xBD.html.\n\nCaused by:\n    No such file or directory (os error 2)"},
      // A page's failure names the page and the cause, nothing more: the
      // page context and the topic's XML are many kilobytes.
      {render_page_error("T:Unit.TFoo", support::Error("undefined value")),
       "Failed to render page 'T:Unit.TFoo' to html.\n\nCaused by:\n    undefined value"},
      {transform_topic_error("TFoo", support::Error("xslt failed")),
       "Failed to transform topic 'TFoo' to html.\n\nCaused by:\n    xslt failed"},
      {missing_output_error("CHM", "/p/Docs.lmproj"), "Missing CHM output in the manifest /p/Docs.lmproj"},
      {missing_compiler_version_error("CompilerVersion"), "missing field `CompilerVersion`"},
      {missing_target_platform_error("TargetPlatform"), "missing field `TargetPlatform`"},
      {missing_file_name_policy_error("FileNamePolicy"), "missing field `FileNamePolicy`"},
      {output_text_content_error("a\"b"), "invalid type: string \"a\\\"b\", expected expecting map with tag in @Type"},
      {CanceledError(), "The operation was canceled"},
  };
  // Compares report() rather than message(), so that the cause is checked along with the context.
  for (const Case& c : cases) EXPECT_EQ(c.error.report(), c.report);
}

// Covers both format forms, then the kind under a context.
TEST(GeneratorErrors, CancellationIsRecognisedUnderContexts) {
  EXPECT_EQ(fmt::format("{:?}", CanceledError()), "CanceledError");
  EXPECT_EQ(fmt::format("{}", CanceledError()), "The operation was canceled");
  // CanceledError converts implicitly to support::Error here, which gives the cause its Canceled
  // kind.
  support::Error wrapped = render_page_error("uid", CanceledError());
  EXPECT_TRUE(is_canceled(wrapped));
  // The counterexample: the cause has the cancellation's exact words but was built without the
  // kind, so it must not count.
  EXPECT_FALSE(is_canceled(create_dirs_error("/x", support::Error("The operation was canceled"))));
}

}  // namespace
}  // namespace lumenar::errors
