/*
 * Checks the template helpers by rendering small templates through a real Handlebars registry, so
 * parameter lookup and error reporting are exercised along with the helpers themselves. Each test
 * registers its text as template "t", renders it with a data object and compares the output or the
 * error report.
 */
#include "lumenar/render/template_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/json/value.h"

namespace lumenar::render {
namespace {

namespace hb = support::handlebars;
using support::json::Object;
using support::json::Value;

// Helpers go in before the template, and a text that does not parse fails the test here. EXPECT is
// used because the ASSERT macros need a function returning void.
hb::Registry registry_with(std::string_view text) {
  hb::Registry r;
  register_template_helpers(r);
  EXPECT_TRUE(r.register_template("t", text).ok());
  return r;
}

TEST(TemplateHelpersTest, RelativePath) {
  struct Case {
    const char* target;
    const char* rel_path;
    const char* expected;
  };
  // The folder of rel_path is the base, not the page itself. For topics/x/y.html seen from
  // topics/z/w.html the shared part is topics, so one step up leaves z and x/y.html follows:
  // ../x/y.html. A page two folders deep with nothing shared gets ../../ instead.
  const Case cases[] = {
      {"css/style.css", "index.html", "css/style.css"},
      {"css/style.css", "topics/a/page.html", "../../css/style.css"},
      {"topics/b.html", "topics/a.html", "b.html"},
      {"topics/x/y.html", "topics/z/w.html", "../x/y.html"},
      {"topics", "topics/a.html", ""},
      // Backslashes split the same; the URL has forward slashes only.
      {"css\\dynatree\\0.png", "topics\\a\\page.html", "../../css/dynatree/0.png"},
      {"css\\style.css", "topics/a.html", "../css/style.css"},
      // One absolute path: the target unchanged but for the URL form.
      {"C:\\site\\x.css", "topics/a.html", "C:/site/x.css"},
      {"C:\\", "topics/a.html", "C:/"},
      // The base turns back where the two part: the target unchanged.
      {"a/b.html", "../x/page.html", "a/b.html"},
      // A ".." after the parting point counts as a folder to leave.
      {"a\\b.html", "x/../page.html", "../../a/b.html"},
      // Case matters.
      {"Topics/b.html", "topics/a.html", "../Topics/b.html"},
      {"./css/x.css", "./p.html", "css/x.css"},
  };
  // One template serves all rows, since the paths come from the data and not from the text.
  hb::Registry r = registry_with("{{relative_path target rel_path=rel}}");
  for (const Case& c : cases) {
    Object data;
    data.set("target", Value(c.target));
    data.set("rel", Value(c.rel_path));
    auto out = r.render("t", Value(std::move(data)));
    ASSERT_TRUE(out.ok()) << c.target << " " << out.error().report();
    EXPECT_EQ(*out, c.expected) << c.target << " from " << c.rel_path;
  }
}

TEST(TemplateHelpersTest, RelativePathErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The rows cover a missing target, then rel_path absent, not a string, empty or a bare drive,
  // and last the helper used as a subexpression.
  const Case cases[] = {
      {"{{relative_path rel_path=\"a.html\"}}", "Failed to access parameter 'path' of helper 'relative_path'"},
      {"{{relative_path \"a.css\"}}", "Variable \"rel_path\" not found"},
      {"{{relative_path \"a.css\" rel_path=5}}", "rel_path must be string"},
      {"{{relative_path \"a.css\" rel_path=\"\"}}", "rel_path has no parent folder: ''"},
      {"{{relative_path \"a.css\" rel_path=\"C:\"}}", "rel_path has no parent folder"},
      {"{{#each (relative_path \"a.css\" rel_path=\"x.html\")}}{{/each}}", "Unimplemented"},
  };
  for (const Case& c : cases) {
    // Here the row is the template text itself, so each needs its own registry.
    hb::Registry r = registry_with(c.text);
    auto out = r.render("t", Value(Object()));
    ASSERT_FALSE(out.ok()) << c.text;
    // Matches a substring, so a row need not spell out the whole report.
    EXPECT_THAT(out.error().report(), ::testing::HasSubstr(c.error)) << c.text;
  }
}

TEST(TemplateHelpersTest, GeneratorIgnoresParameters) {
  hb::Registry r = registry_with("{{generator}} {{generator 1 x=2}}");
  auto out = r.render("t", Value(Object()));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, "Lumenar Lumenar");
}

}  // namespace
}  // namespace lumenar::render
