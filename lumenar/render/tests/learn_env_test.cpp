/*
 * Renders one-expression templates against fixed model values and compares the output, or the
 * error text, with the expected string. urls() supplies the uid-to-page map that decides whether a
 * name becomes a link, context() turns model objects into template values, and run_cases() brings
 * both together for each row. Two further tests pass templates that cannot be loaded and look up
 * the built-in ones. Expected error positions depend on the exact template text, so the two must
 * change together.
 */
#include "lumenar/render/learn_env.h"

#include <gtest/gtest.h>

#include "lumenar/model/encode.h"

namespace lumenar::render {
namespace {

using support::jinja::MapBuilder;
using support::jinja::Value;

// T:Missing, T:Nope and T:U.TBar must stay out of this map, because rows that look them up expect
// no page. The A&B entry has an ampersand in both uid and page, so escaping shows in the url and
// in the name.
std::shared_ptr<const model::SymUrls> urls() {
  auto u = std::make_shared<model::SymUrls>();
  u->urls.emplace("T:U.TList`1", "U.TList(T).html");
  u->urls.emplace("T:U.TFoo", "U.TFoo.html");
  u->urls.emplace("T:A&B", "a&b.html");
  return u;
}

struct Case {
  const char* label;
  const char* expr;  // the body of {{ }}
  const char* expected;  // rendered text, or the error message when it starts with "!"
};

// A failed ASSERT leaves this function and skips the remaining rows, while a failed EXPECT goes on
// to the next one.
void run_cases(const std::vector<Case>& cases, const Value& ctx) {
  for (const Case& c : cases) {
    auto env = load_template_env(urls());
    ASSERT_TRUE(env.ok()) << env.error().message();
    // The opening braces and space fill columns 1 to 3, so the expression starts at column 4.
    // render_type and render_link have 11 letters each, which puts their parenthesis at the column
    // 15 named in the error rows.
    ASSERT_TRUE(env->add_template("t.html", std::string("{{ ") + c.expr + " }}").ok()) << c.label;
    auto r = env->render("t.html", ctx);
    std::string got = r.ok() ? *r : "!" + r.error().message();
    EXPECT_EQ(got, c.expected) << c.label;
  }
}

Value context() {
  MapBuilder m;
  // A linked name is cut at its < and the arguments are listed after the link, so this gives TList
  // and then <Integer, TFoo>. Integer has no uid and stays plain text.
  model::TypeRef generic{"TList<T>", "T:U.TList`1", std::nullopt,
                         {model::TypeRef{"Integer", std::nullopt, std::nullopt, {}},
                          model::TypeRef{"TFoo", "T:U.TFoo", std::nullopt, {}}}};
  m.insert("generic", model::to_value(generic));
  // Without a page the name is not cut, so its own parameters stay and the argument follows:
  // TMap<K,V><K>.
  m.insert("unlinked", model::to_value(model::TypeRef{"TMap<K,V>", "T:Missing", std::nullopt,
                                                      {model::TypeRef{"K", std::nullopt, std::nullopt, {}}}}));
  m.insert("amp", model::to_value(model::TypeRef{"A&B", "T:A&B", std::nullopt, {}}));
  m.insert("href", model::to_value(model::LinkTarget{model::link_target::Href{"https://x.org/a?b=1&c"}}));
  m.insert("cref_braces", model::to_value(model::LinkTarget{model::link_target::Cref{"T:U.TList{T}", std::nullopt}}));
  // The display form comes first and escaping second: | turns into a dot and braces into angle
  // brackets, and those brackets are then escaped along with &, quotes and the slash.
  m.insert("cref_escaped",
           model::to_value(model::LinkTarget{model::link_target::Cref{"T:U|A&B{K,\"V\"}/'x'", std::nullopt}}));
  // The first string is shown and the uid is looked up: the text reads T:U.TFoo, the link leads to
  // U.TFoo.html.
  m.insert("cref_resolved",
           model::to_value(model::LinkTarget{model::link_target::Cref{"T:U|TFoo", model::Uid{"T:U.TFoo"}}}));
  m.insert("cref_unmapped",
           model::to_value(model::LinkTarget{model::link_target::Cref{"T:Nope", model::Uid{"T:Nope"}}}));
  m.insert("langword", model::to_value(model::LinkTarget{model::link_target::Langword{"nil"}}));
  m.insert("langword_amp", model::to_value(model::LinkTarget{model::link_target::Langword{"a&b"}}));
  // Neither the leading space nor the mixed case may hide the scheme, or the text would become a
  // link.
  m.insert("script", model::to_value(model::LinkTarget{model::link_target::Href{" JavaScript:alert('x')"}}));
  m.insert("relative", model::to_value(model::LinkTarget{model::link_target::Href{"../a.html#b"}}));
  return std::move(m).finish();
}

// Text passed to render_link goes in as markup, unescaped; none, an empty string or blanks fall
// back to a text made from the target, which is escaped. In a target given as a sequence the first
// element is the tag and is not counted, hence "invalid length 0" for ['cref'].
TEST(LearnEnvTest, RenderTypeResolveCrefAndRenderLink) {
  run_cases(
      {
          {"linked generic cut at <, args after the link", "render_type(generic)",
           "<a href=\"U.TList(T).html\" data-linktype=\"relative-path\">TList</a>&lt;Integer, "
           "<a href=\"U.TFoo.html\" data-linktype=\"relative-path\">TFoo</a>&gt;"},
          {"unmapped uid: whole escaped name, then args", "render_type(unlinked)", "TMap&lt;K,V&gt;&lt;K&gt;"},
          {"url and name escaped", "render_type(amp)",
           "<a href=\"a&amp;b.html\" data-linktype=\"relative-path\">A&amp;B</a>"},
          {"render_type wants one argument", "render_type()", "!missing argument (in t.html at line 1, column 15)"},
          {"render_type refuses kwargs", "render_type(t=generic)",
           "!invalid operation: cannot deserialize from kwargs (in t.html at line 1, column 15)"},
          {"render_type rejects a bad value", "render_type(1)",
           "!invalid type: integer `1`, expected struct TypeRef (in t.html at line 1, column 15)"},
          {"resolve_cref without argument is undefined", "resolve_cref() is undefined", "true"},
          {"resolve_cref of none is undefined", "resolve_cref(none) is undefined", "true"},
          {"resolve_cref hit", "resolve_cref('T:U.TFoo')", "U.TFoo.html"},
          {"resolve_cref miss", "resolve_cref('T:U.TBar') is undefined", "true"},
          {"href link, text from href, escaped", "render_link(href, none, '')",
           "<a href=\"https:&#x2f;&#x2f;x.org&#x2f;a?b=1&amp;c\" data-linktype=\"relative-path\">"
           "https:&#x2f;&#x2f;x.org&#x2f;a?b=1&amp;c</a>"},
          {"given text used unchanged", "render_link(href, '<b>go</b>', '')",
           "<a href=\"https:&#x2f;&#x2f;x.org&#x2f;a?b=1&amp;c\" data-linktype=\"relative-path\"><b>go</b></a>"},
          {"cref braces shown as angle brackets, no url", "render_link(cref_braces, '  ', '')", "T:U.TList&lt;T&gt;"},
          {"cref shown with every escaped byte", "render_link(cref_escaped, none, '')",
           "T:U.A&amp;B&lt;K,&quot;V&quot;&gt;&#x2f;&#x27;x&#x27;"},
          {"resolved cref links with display form", "render_link(cref_resolved, none, 'x')",
           "<a href=\"U.TFoo.html\" data-linktype=\"relative-path\">T:U.TFoo</a>"},
          {"unmapped resolved cref is plain text", "render_link(cref_unmapped, '', '')", "T:Nope"},
          {"langword and no target give the text only", "render_link(langword, 'x', '') ~ '|' ~ render_link(none, none, '')",
           "x|"},
          {"langword without text is the word as code", "render_link(langword, none, 'inline')", "<code>nil</code>"},
          {"langword escaped", "render_link(langword_amp, '', '')", "<code>a&amp;b</code>"},
          {"a script link is its text alone", "render_link(script, 'run', '')", "run"},
          {"a script link without text shows its address as text", "render_link(script, none, '')",
           " JavaScript:alert(&#x27;x&#x27;)"},
          {"a relative link stays", "render_link(relative, 'a', '')",
           "<a href=\"..&#x2f;a.html#b\" data-linktype=\"relative-path\">a</a>"},
          // Targets not of the encoder's shape are decoded, then rendered
          // as the encoder's are.
          {"a cref target as a sequence", "render_link(['cref', 'T:U|TFoo', 'T:U.TFoo'], none, '')",
           "<a href=\"U.TFoo.html\" data-linktype=\"relative-path\">T:U.TFoo</a>"},
          {"an href target tagged by index, a key of no field skipped",
           "render_link({'type': 0, 'href': '../a.html#b', 'note': 1}, none, '')",
           "<a href=\"..&#x2f;a.html#b\" data-linktype=\"relative-path\">..&#x2f;a.html#b</a>"},
          {"a langword and an xref target as sequences", "render_link(['langword', 'nil'], none, '') ~ '|' ~ "
           "render_link(['xref', 'T:U.TFoo'], 'x', '')", "<code>nil</code>|x"},
          {"a target that does not decode", "render_link(['cref'], none, '')",
           "!invalid length 0, expected struct variant LinkTarget::Cref with 2 elements (in t.html at line 1, column 15)"},
          {"render_link with two arguments", "render_link(href, none)",
           "!missing argument (in t.html at line 1, column 15)"},
          {"render_link with four arguments", "render_link(href, none, '', '')",
           "!too many arguments (in t.html at line 1, column 15)"},
          {"render_link with a keyword map", "render_link(href, none, mode='x')",
           "!invalid operation: cannot deserialize from kwargs (in t.html at line 1, column 15)"},
          {"lumenar_version is four numbers", "lumenar_version", "2026.1.0.1062"},
      },
      context());
}

// Loading must fail as a whole on one bad template. The import tag takes 37 columns and "{{ b.x( "
// eight more, so the stray }} is at 46. The imported template is not supplied, yet the syntax
// error is what gets reported.
TEST(LearnEnvTest, BrokenTemplateFailsTheBuild) {
  const std::pair<std::string_view, std::string_view> broken[] = {
      {"layout.html", "{% import 'blocks.html.jinja' as b %}{{ b.x( }}"},
  };
  auto env = build_template_env(broken, urls());
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "syntax error: unexpected `}}` (in layout.html at line 1, column 46)");
  // 0xC3 opens a two-byte sequence and needs a continuation byte, which "(" is not. The reported
  // offset counts from 0, unlike the columns: "ok " fills bytes 0 to 2.
  const std::pair<std::string_view, std::string_view> bad_utf8[] = {{"layout.html", "ok \xC3("}};
  env = build_template_env(bad_utf8, urls());
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "invalid utf-8 sequence in template layout.html at byte 3");
}

TEST(LearnEnvTest, BuiltInTemplatesLoad) {
  EXPECT_FALSE(builtin_template("layout.html").empty());
  EXPECT_FALSE(builtin_template("blocks.html.jinja").empty());
  auto env = load_template_env(urls());
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_TRUE(env->has_template("layout.html"));
  EXPECT_TRUE(env->has_template("blocks.html.jinja"));
}

}  // namespace
}  // namespace lumenar::render
