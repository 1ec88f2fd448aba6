/*
 * Checks how the template engine fails and what it hands to helpers. Each test fills its own
 * Registry, so no template or helper carries over. Syntax and block nesting errors are expected
 * from register_template, while missing partials, unknown helpers, helper failures and endless
 * recursion are expected only from render. Messages are matched by substring, which leaves the
 * wording around the checked parts free to change.
 */
#include "support/handlebars/handlebars.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/handlebars/testprog/echo_helper.h"
#include "support/json/parse.h"

namespace support::handlebars {
namespace {

using ::testing::HasSubstr;

// Bad JSON is recorded as a failure without ending the test, and the caller then gets an empty
// Value instead of reading a failed result.
Value data(std::string_view text) {
  auto v = support::json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

TEST(HandlebarsTest, TemplateErrorsNameTemplateLineAndReason) {
  struct Case {
    const char* text;
    const char* line_col;
    const char* reason;
  };
  // Lines and columns count from 1 and point at the tag at fault. In the second case `{{#if a}}`
  // fills columns 1 to 9 and `x` column 10, so the wrong closing tag is at 11. An unclosed block
  // is reported where it opens, not at the end of the text.
  const Case cases[] = {
      {"a\n{{#each x}}\nb", "line 2, column 1", "unclosed block 'each'"},
      {"{{#if a}}x{{/each}}", "line 1, column 11", "if doesn't match each"},
      {"x {{name", "line 1, column 3", "expected '}}'"},
      {"{{/if}}", "line 1, column 1", "'if' closes no block"},
      {"{{else}}", "line 1, column 1", "'else' outside a block"},
      {"{{}}", "line 1, column 1", "empty expression"},
      {"{{echo a=1 b}}", "line 1, column 1", "a positional parameter after a hash parameter"},
      {"{{a \"open}}", "line 1, column 1", "expected '}}'"},
  };
  for (const Case& c : cases) {
    Registry r;
    const Status s = r.register_template("page", c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_THAT(s.error().message(), HasSubstr("\"page\"")) << c.text;
    EXPECT_THAT(s.error().message(), HasSubstr(c.line_col)) << c.text;
    EXPECT_THAT(s.error().message(), HasSubstr(c.reason)) << c.text;
  }
}

TEST(HandlebarsTest, NestingBeyondTheCapIsATemplateError) {
  std::string text;
  // `<=` opens 65 blocks against a cap of 64. None is closed either, yet the depth has to be the
  // reason given.
  for (std::size_t i = 0; i <= kMaxBlockDepth; ++i) text += "{{#if a}}";
  Registry r;
  const Status s = r.register_template("deep", text);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error().message(), HasSubstr("nested too deeply"));
}

// Writes nothing and returns an error, to show that a helper's own message reaches the caller of
// render.
class FailingHelper final : public Helper {
 public:
  Status call(const HelperCall&, const RenderState&, Output&) const override {
    return invalid_param_error("rel_path must be string");
  }
};

TEST(HandlebarsTest, RenderErrors) {
  struct Case {
    const char* text;
    const char* data;
    const char* message;
  };
  // The two "Unimplemented" cases use a helper that can only write to the output: once as a block,
  // once as a sub-expression whose value `each` would need.
  const Case cases[] = {
      {"{{> nowhere}}", "{}", "The partial nowhere could not be found"},
      {"{{unknown 1}}", "{}", "Helper not found: \"unknown\""},
      {"{{#echo}}x{{/echo}}", "{}", "Unimplemented"},
      {"{{#each (echo 1)}}x{{/each}}", "{}", "Unimplemented"},
      {"{{fail}}", "{}", "rel_path must be string"},
      {"{{#if}}x{{/if}}", "{}", "#if requires exactly one argument"},
      // A partial that calls itself on the same data never ends.
      {"{{> loop}}", "{}", "nested deeper than"},
  };
  for (const Case& c : cases) {
    Registry r;
    r.register_helper("echo", std::make_shared<testing::EchoHelper>());
    r.register_helper("fail", std::make_shared<FailingHelper>());
    // A template that includes itself must still register, since the recursion only shows when it
    // is rendered.
    ASSERT_TRUE(r.register_template("loop", "{{> loop}}").ok());
    ASSERT_TRUE(r.register_template("main", c.text).ok()) << c.text;
    auto out = r.render("main", data(c.data));
    ASSERT_FALSE(out.ok()) << c.text;
    EXPECT_THAT(out.error().report(), HasSubstr(c.message)) << c.text;
  }
}

TEST(HandlebarsTest, DeepDataThroughARecursivePartialStopsAtTheCap) {
  // Nested lists deeper than the render cap: an error, not a stack overflow.
  std::string text;
  // Each of the 522 levels is an object holding a list, so the JSON nests over 1044 deep. The
  // parser's limit is raised to 2048 to let the render be the step that fails.
  for (std::size_t i = 0; i < kMaxRenderDepth + 10; ++i) text += "{\"c\":[";
  text += "{}";
  for (std::size_t i = 0; i < kMaxRenderDepth + 10; ++i) text += "]}";
  support::json::ParseOptions options;
  options.max_depth = 4 * kMaxRenderDepth;
  auto value = support::json::parse(text, options);
  ASSERT_TRUE(value.ok());
  Registry r;
  ASSERT_TRUE(r.register_template("node", "[{{#each c}}{{> node}}{{/each}}]").ok());
  auto out = r.render("node", *value);
  ASSERT_FALSE(out.ok());
  EXPECT_THAT(out.error().message(), HasSubstr("nested deeper than"));
}

// The first call has no parameters or hash and sees the root, giving `t:-:none:top`. Inside `each`
// the context is the list item, so the name is `item`, while `../p` reaches the root's `p`.
TEST(HandlebarsTest, HelpersSeeParametersHashAndContext) {
  class Probe final : public Helper {
   public:
    Status call(const HelperCall& call, const RenderState& state, Output& out) const override {
      std::string text = std::string(state.template_name) + ":";
      const Value* rel = call.hash_value("rel");
      text += rel && rel->is_string() ? rel->as_string() : "-";
      text += ":";
      text += call.param(0) ? "p" : "none";
      const Value* name = state.context.is_object() ? state.context.as_object().find("name") : nullptr;
      text += ":" + (name ? name->as_string() : std::string("?"));
      return out.write(text);
    }
  };
  Registry r;
  r.register_helper("probe", std::make_shared<Probe>());
  ASSERT_TRUE(r.register_template("t", "{{probe}}|{{#each l}}{{probe 1 rel=../p}}{{/each}}").ok());
  auto out = r.render("t", data(R"({"name":"top","p":"a/b.html","l":[{"name":"item"}]})"));
  ASSERT_TRUE(out.ok()) << out.error().report();
  EXPECT_EQ(*out, "t:-:none:top|t:a/b.html:p:item");
}

}  // namespace
}  // namespace support::handlebars
