/*
 * Renders templates through an Environment and compares the text or the error message with what is
 * expected. One table of cases is used twice, against fixed texts and against Python's jinja2
 * where that is installed. Further tests cover error positions, nesting limits, storage reused
 * through ImportCache, html escaping, and reads of names and attributes over maps and records of
 * several layouts. Two tests let threads share one Environment and expect from each render the
 * same text as from a single one.
 */
#include "support/jinja/engine.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace support::jinja {
namespace {

// Builds a context Value from parsed JSON, children first. Whatever is left after the scalar and
// array checks is taken as an object, whose keys become the map's entries.
Value from_json(const nlohmann::json& j) {
  if (j.is_null()) return Value::none();
  if (j.is_boolean()) return Value::from_bool(j.get<bool>());
  // Must come before the integer check: nlohmann counts an unsigned number as an integer too, so
  // values above the signed range would otherwise be read through the wrong type. The literal `2`
  // is parsed as unsigned, `-2` as signed.
  if (j.is_number_unsigned()) return Value::from_u64(j.get<std::uint64_t>());
  if (j.is_number_integer()) return Value::from_i64(j.get<std::int64_t>());
  if (j.is_number_float()) return Value::from_f64(j.get<double>());
  if (j.is_string()) return Value::from_text(j.get<std::string>());
  if (j.is_array()) {
    std::vector<Value> items;
    for (const auto& e : j) items.push_back(from_json(e));
    return Value::from_list(std::move(items));
  }
  MapBuilder b;
  for (const auto& [k, v] : j.items()) b.insert(k, from_json(v));
  return std::move(b).finish();
}

// Base of all Environments here; the test that needs strict undefined copies it and changes that
// one field. The Python script in MatchesReferenceImplementation repeats the same three choices,
// so a change here needs the same change there.
Settings theme_settings() {
  Settings s;
  s.trim_blocks = true;
  s.lstrip_blocks = true;
  s.undefined = UndefinedMode::chainable;
  return s;
}

// One render and its outcome. In the shared table the output is compared after pythonic, so
// booleans are written `True` and `False` in the expected text.
struct Case {
  const char* label;
  std::map<std::string, std::string> templates;  // the first one is rendered... unless "main" names it
  // Key of the entry in `templates` to render; the other entries are there to be imported or
  // included by it.
  std::string main;
  const char* context;  // JSON
  const char* expected;
};

// Gives each case an Environment of its own, so the many templates called `t.txt` do not meet.
// Templates are added in the order of their names, as the map iterates, and the first one refused
// ends the case with its error.
Result<std::string> render_case(const Case& c, Settings settings = theme_settings()) {
  Environment env(std::move(settings));
  for (const auto& [name, src] : c.templates) {
    Status s = env.add_template(name, src);
    if (!s.ok()) return s.error();
  }
  // The suffix of the main template's name decides on escaping: the cases expect it for `p.html`
  // and `p.html.jinja` and not for `p.txt`.
  return env.render(c.main, from_json(nlohmann::json::parse(c.context)));
}

// Read by two tests, one using the expected texts and one using Python's output, so a case belongs
// here only if both agree. Labels must differ from each other, because the Python output is keyed
// by them. The table is built once, on first use.
const std::vector<Case>& cases() {
  // How to read an expectation: the first turn of loop_variables prints index 1, index0 0,
  // revindex 2, first True, last False, length 2, no previtem and nextitem b, run together as
  // `102TrueFalse2b;`. In macro_defaults_and_kwargs `f(1)` prints 1, the default B, and c, whose
  // default is a, which makes `1B1`; `f(1, 2)` makes `121`.
  static const std::vector<Case> all = {
      {"trim_and_lstrip",
       {{"t.txt", "<ul>\n  {% for x in xs %}\n  <li>{{ x }}</li>\n  {% endfor %}\n</ul>\n"}},
       "t.txt", R"({"xs": [1, 2]})", "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>"},
      {"minus_trims_both_sides", {{"t.txt", "a  {{- 'b' -}}  \n c {#- note -#} d"}}, "t.txt", "{}", "abcd"},
      {"plus_keeps_blanks", {{"t.txt", "x\n  {%+ if true %}y{% endif %}"}}, "t.txt", "{}", "x\n  y"},
      {"chainable_undefined", {{"t.txt", "[{{ a.b.c }}][{{ a['x'][0] }}][{{ a.b is defined }}]"}}, "t.txt", "{}",
       "[][][False]"},
      {"default_filter", {{"t.txt", "{{ a | default('d') }} {{ '' | default('e', true) }} {{ n | d('x') }}"}}, "t.txt",
       R"({"n": 0})", "d e 0"},
      {"autoescape_html",
       {{"p.html", "{{ t }}|{{ t | safe }}|{{ t | e }}"}}, "p.html", R"({"t": "<a href=\"x\">&'</a>"})",
       "&lt;a href=&quot;x&quot;&gt;&amp;&#x27;&lt;&#x2f;a&gt;|<a href=\"x\">&'</a>|&lt;a href=&quot;x&quot;&gt;&amp;&#x27;&lt;&#x2f;a&gt;"},
      {"jinja_suffix_removed", {{"p.html.jinja", "{{ t }}"}}, "p.html.jinja", R"({"t": "<b>"})", "&lt;b&gt;"},
      {"no_escape_for_text", {{"p.txt", "{{ t }}"}}, "p.txt", R"({"t": "<b>"})", "<b>"},
      {"loop_variables",
       {{"t.txt", "{% for x in xs %}{{ loop.index }}{{ loop.index0 }}{{ loop.revindex }}{{ loop.first }}{{ loop.last }}"
                  "{{ loop.length }}{{ loop.previtem }}{{ loop.nextitem }};{% endfor %}"}},
       "t.txt", R"({"xs": ["a", "b"]})", "102TrueFalse2b;211FalseTrue2a;"},
      // Only the loops that read `loop` bind it; an inner loop that does
      // not must leave the outer one visible after it.
      {"nested_loops",
       {{"t.txt", "{% for a in xs %}{% for b in ys %}{{ b }}{% endfor %}{{ loop.index }}"
                  "{% for c in ys %}{{ loop.index }}{% endfor %};{% endfor %}"}},
       "t.txt", R"({"xs": ["a", "b"], "ys": ["x", "y"]})", "xy112;xy212;"},
      {"safe_literals_in_html", {{"t.html", "{{ '<b>' | safe ~ x ~ '</b>' | safe }}{{ '<i>' | safe | e }}"}},
       "t.html", R"({"x": "<"})", "<b>&lt;</b><i>"},
      {"for_else_and_filter",
       {{"t.txt", "{% for x in xs if x > 1 %}{{ x }}{% else %}none{% endfor %}|{% for x in [] %}x{% else %}empty{% endfor %}"}},
       "t.txt", R"({"xs": [1, 2, 3]})", "23|empty"},
      {"map_items_unpack",
       {{"t.txt", "{% for k, v in m | items %}{{ k }}={{ v }},{% endfor %}"}}, "t.txt", R"({"m": {"b": 2, "a": 1}})",
       "a=1,b=2,"},
      {"recursive_macro",
       {{"t.txt", "{% macro walk(n) %}({{ n.name }}{% for c in n.children %}{{ walk(c) }}{% endfor %}){% endmacro %}"
                  "{{ walk(tree) }}"}},
       "t.txt", R"({"tree": {"name": "a", "children": [{"name": "b", "children": []}, {"name": "c"}]}})", "(a(b)(c))"},
      {"macro_defaults_and_kwargs",
       {{"t.txt", "{% macro f(a, b='B', c=a) %}{{ a }}{{ b }}{{ c }}{% endmacro %}{{ f(1) }} {{ f(1, c=3) }} {{ f(1, 2) }}"}},
       "t.txt", "{}", "1B1 1B3 121"},
      {"macro_output_is_safe_in_html",
       {{"t.html", "{% macro b(x) %}<b>{{ x }}</b>{% endmacro %}{{ b('<') }}"}}, "t.html", "{}", "<b>&lt;</b>"},
      {"import_as_and_from",
       {{"lib.html.jinja", "{% macro hi(n) %}<i>{{ n }}</i>{% endmacro %}{% set greeting = 'yo' %}"},
        {"page.html", "{% import 'lib.html.jinja' as lib %}{% from 'lib.html.jinja' import hi as h, greeting %}"
                      "{{ lib.hi('a&b') }}{{ h('c') }}{{ greeting }}"}},
       "page.html", "{}", "<i>a&amp;b</i><i>c</i>yo"},
      {"include_sees_context",
       {{"inc.txt", "[{{ who }}]"}, {"main.txt", "a{% include 'inc.txt' %}b"}}, "main.txt", R"({"who": "me"})",
       "a[me]b"},
      {"if_elif_else_and_logic",
       {{"t.txt", "{% for n in [0, 1, 2, 3] %}{% if n == 0 %}z{% elif n is odd and not n > 2 %}o{% elif n in [2] %}t"
                  "{% else %}e{% endif %}{% endfor %}"}},
       "t.txt", "{}", "zote"},
      {"expressions",
       {{"t.txt", "{{ 1 + 2 * 3 }} {{ 7 // 2 }} {{ -7 % 3 }} {{ 2 ** 10 }} {{ 'a' ~ 1 ~ 'b' }} {{ 'x' if n else 'y' }} "
                  "{{ [1, 2] + [3] }} {{ 'ab' in 'cabd' }} {{ 3 not in [1] }}"}},
       "t.txt", R"({"n": ""})", "7 3 2 1024 a1b y [1, 2, 3] True True"},
      {"filters",
       {{"t.txt", "{{ 'AbC' | lower }} {{ 'abc' | upper }} {{ ' x ' | trim }} {{ xs | join(', ') }} {{ xs | length }} "
                  "{{ xs | first }} {{ xs | last }} {{ 'hello' | replace('l', 'L') }} {{ 'abc' | capitalize }} "
                  "{{ xs | reverse | list }} {{ 'héllo' | length }}"}},
       "t.txt", R"({"xs": [1, 2, 3]})", "abc ABC x 1, 2, 3 3 1 3 heLLo Abc [3, 2, 1] 5"},
      {"join_escapes_in_html", {{"t.html", "{{ xs | join('/') }}"}}, "t.html", R"({"xs": ["<", ">"]})",
       "&lt;&#x2f;&gt;"},
      // No separator given: nothing to escape, and no argument to look at.
      {"join_safe_items_without_separator", {{"t.html", "{{ [x | safe, '<'] | join }}"}}, "t.html", R"({"x": "<b>"})",
       "<b>&lt;"},
      {"set_scoping",
       {{"t.txt", "{% set x = 1 %}{% for i in [1] %}{% set x = 2 %}{{ x }}{% endfor %}{{ x }}"}}, "t.txt", "{}", "21"},
      // A name is read from the local variables only where something binds
      // it: each way of binding one inside a macro, and names bound nowhere
      // in the macro that the caller has as locals.
      {"macro_locals_bound_every_way",
       {{"t.txt", "{% macro f(a, b=a ~ '!') %}{% for i in [0, 1] if i %}{% if i %}{% set c = b ~ i %}{{ c }}"
                  "{% endif %}{% endfor %}{{ b }}{% import 'lib.txt' as l %}{{ l.g() }}"
                  "{% from 'lib.txt' import g as h %}{{ h() }}{% macro inner() %}I{% endmacro %}{{ inner() }}"
                  "{% endmacro %}{{ f('x') }}"},
        {"lib.txt", "{% macro g() %}G{% endmacro %}"}},
       "t.txt", R"({"a": "ctx", "c": "ctx", "h": "ctx", "inner": "ctx"})", "x!1x!GGI"},
      {"macro_does_not_see_caller_locals",
       {{"t.txt", "{% macro show() %}{{ x }}{{ i }}{% endmacro %}{% for x in [1] %}{% set i = 2 %}{{ show() }}"
                  "{% endfor %}{{ x }}"}},
       "t.txt", R"({"x": "c"})", "cc"},
      // Operands read in place must survive a call on the right that grows
      // the variables (each call here goes deeper than any before it).
      {"operands_outlive_calls",
       {{"t.txt", "{% macro grow(n) %}{% set a = n %}{% set b = n %}{% set c = n %}"
                  "{% if n > 0 %}{{ grow(n - 1) }}{% else %}G{% endif %}{% endmacro %}"
                  "{% set s = 'L' %}{% set g = 'G' %}{% set m = {'k': 'K'} %}"
                  "{{ s ~ grow(4) }}|{{ g == grow(8) }}|{{ s | replace('L', grow(16)) }}|{{ g is eq(grow(32)) }}|"
                  "{% for x in ['X'] %}{{ x ~ grow(64) }}{{ m.k ~ grow(65) }}{% endfor %}"}},
       "t.txt", "{}", "LG|True|G|True|XGKG"},
      // A macro held by a loop variable, called while its arguments grow the
      // variables.
      {"callee_outlives_its_arguments",
       {{"t.txt", "{% macro grow(n) %}{% set a = n %}{% set b = n %}{% set c = n %}"
                  "{% if n > 0 %}{{ grow(n - 1) }}{% else %}G{% endif %}{% endmacro %}"
                  "{% macro wrap(x) %}<{{ x }}>{% endmacro %}"
                  "{% for m in [wrap] %}{{ m(grow(64)) }}{{ [m(grow(65))] | join }}{{ m(x=grow(66)) }}{% endfor %}"}},
       "t.txt", "{}", "<G><G><G>"},
      // Parameters and loop variables read at their places: from nested
      // loops, a loop's filter, an else branch (outside the loop's scope),
      // loops of the template itself, and a recursive macro's own frame.
      {"slots_across_scopes",
       {{"t.txt", "{% macro m(a, b) %}{% for x in a %}{% for y in b if y != x %}{% if y %}{{ x }}{{ y }}{% endif %}"
                  "{% set z = x ~ y %}[{{ z }}]{% endfor %}{{ x }}{% else %}{{ x }}E{% endfor %}|{{ a | length }}"
                  "{{ b | length }}{% endmacro %}{{ m(xs, ys) }}{{ m([], ys) }}"
                  "{% for a in xs %}{% for b in ys %}{{ a }}{{ b }}{% endfor %}{{ a }}{% endfor %}"}},
       "t.txt", R"({"xs": ["p", "q"], "ys": ["p", "r"], "x": "ctx"})", "pr[pr]pqp[qp]qr[qr]q|22ctxE|02ppprpqpqrq"},
      {"slots_in_recursion",
       {{"t.txt", "{% macro walk(n, d) %}{% for c in n.children %}{{ walk(c, d ~ '-') }}{{ c.name }}{{ d }};"
                  "{% endfor %}{{ n.name }}{% endmacro %}{{ walk(tree, '') }}"}},
       "t.txt", R"({"tree": {"name": "a", "children": [{"name": "b", "children": [{"name": "d"}]}, {"name": "c"}]}})",
       "dd-;bb;cc;a"},
      // A name bound twice in a frame (a loop variable shadowed by an inner
      // loop, a set inside a loop) is searched for.
      {"set_inside_loops_and_shadowing",
       {{"t.txt", "{% set y = 'top' %}{% for x in xs %}{% set y = x %}{% for x in ys %}{{ x }}{{ y }}{% endfor %}"
                  "{{ x }}{{ y }};{% endfor %}{{ y }}"}},
       "t.txt", R"({"xs": ["p", "q"], "ys": ["r", "s"]})", "rpsppp;rqsqqq;top"},
      // A name several loops bind is read at each loop's own place: in
      // sibling loops, a loop nested in one binding it again (the outer
      // one's seen again after it) and, where a set in the body binds it
      // again, searched for.
      {"loop_variables_bound_by_several_loops",
       {{"t.txt", "{% for x in xs %}{{ x }}{% endfor %}|{% for x in ys %}{% for x in xs %}{{ x }}{% endfor %}{{ x }}"
                  "{% endfor %}|{{ x }}|{% for x in xs %}{% for y in ys %}{% set x = y %}{{ x }}{% endfor %}{{ x }}"
                  "{% endfor %}"}},
       "t.txt", R"({"xs": ["a", "b"], "ys": ["c", "d"], "x": "ctx"})", "ab|abcabd|ctx|cdacdb"},
      {"loop_objects_of_nested_loops",
       {{"t.txt", "{% for a in xs %}{% for b in ys %}{{ loop.index }}{% endfor %}{{ loop.index }}{{ loop.last }};"
                  "{% endfor %}{% for c in ys %}{{ loop.revindex }}{% endfor %}"}},
       "t.txt", R"({"xs": ["a", "b"], "ys": ["c", "d"]})", "121False;122True;21"},
      // Names a template binds only outside its loops are its module's
      // variables wherever they are read; one bound inside a loop is not.
      {"template_names_bound_outside_and_inside_loops",
       {{"lib.txt", "{% macro g() %}G{% endmacro %}"},
        {"t.txt", "{% if xs %}{% set v = 'S' %}{% endif %}{% import 'lib.txt' as l %}{% macro m() %}M{% endmacro %}"
                  "{% for i in xs %}{{ v }}{{ l.g() }}{{ m() }}{% for j in xs %}{{ v }}{% endfor %}{% endfor %}{{ v }}|"
                  "{% for i in xs %}{% set t = i %}{{ t }}{% endfor %}{{ t }}"}},
       "t.txt", R"({"xs": [1, 2], "v": "ctx", "t": "ct"})", "SGMSSSGMSSS|12ct"},
      {"imported_macro_params_and_loops",
       {{"lib.txt", "{% set k = 'K' %}{% macro f(a, b='d') %}{% for i in a %}{{ i }}{{ b }}{{ k }}{% endfor %}{% endmacro %}"},
        {"page.txt", "{% from 'lib.txt' import f %}{% import 'lib.txt' as l %}{{ f(['x', 'y']) }}|"
                     "{{ l.f(['z'], b='e') }}|{% for a in ['w'] %}{{ f([a], a) }}{% endfor %}"}},
       "page.txt", "{}", "xdKydK|zeK|wwK"},
      {"macro_kwargs_in_any_order",
       {{"t.txt", "{% macro f(a, b='B', c=a) %}{{ a }}{{ b }}{{ c }}{% endmacro %}{{ f(c=3, a=1) }} {{ f(b=7, a=2) }} "
                  "{{ f(4, c=5) }}"}},
       "t.txt", "{}", "1B3 272 4B5"},
      // Arguments are evaluated into the places of the parameters; none may
      // see another under its parameter's name.
      {"arguments_do_not_see_each_other",
       {{"t.txt", "{% macro m(a, b) %}({{ a }}{{ b }}){% endmacro %}{% macro n(b) %}[{{ b }}]{% endmacro %}"
                  "{% for x in [1] %}{% set a = 'A' %}{% set b = 'B' %}{{ m(b, a) }}{{ m(n(a), b) }}"
                  "{{ m(m(b, a), n(b)) }}{% endfor %}{% set a = 'C' %}{{ m(a) }}"}},
       "t.txt", "{}", "(BA)([A]B)((BA)[B])(C)"},
      // Loop items and macro arguments are shared without counts: each must
      // stay good while the names that held it are bound again, the
      // variables grow and a loop runs over a temporary.
      {"borrowed_values_outlive_rebinding",
       {{"t.txt", "{% macro grow(n) %}{% set a = n %}{% set b = n %}{% if n > 0 %}{{ grow(n - 1) }}{% else %}G"
                  "{% endif %}{% endmacro %}{% macro m(v) %}{% set v = 'z' %}{{ v }}{% endmacro %}"
                  "{% macro keep(v) %}{% for w in [v, v ~ '!'] %}{{ grow(8) }}{{ w }}{% endfor %}{{ v }}{% endmacro %}"
                  "{% set xs = ['a' ~ n, 'b' ~ n] %}{% for x in xs %}{% set xs = none %}{{ m(x) }}{{ keep(x) }}{{ x }}"
                  "{% endfor %}{{ xs }}|{% set s = 'c' ~ n %}{{ m(s) }}{{ s }}|"
                  "{% for x in xs | reverse %}{% set l = loop %}{{ grow(30) }}{{ x }}{{ l.index }}{% endfor %}"}},
       "t.txt", R"({"n": 1})", "zGa1Ga1!a1a1zGb1Gb1!b1b1['a1', 'b1']|zc1|Gb11Ga12"},
      // A macro used as a value whose body writes nothing: its output
      // buffer was never allocated.
      {"empty_macro_output_as_a_value",
       {{"t.txt", "{% macro m(x) %}{% if x %}{{ x }}{% endif %}{% endmacro %}{% if m('') %}yes{% else %}no{% endif %}"
                  "[{{ m('') ~ 'x' }}]{% set v = m(none) %}[{{ v }}]{{ m('') | length }}{{ m('a') }}"}},
       "t.txt", "{}", "no[x][]0a"},
      {"empty_macro_output_as_a_value_in_html",
       {{"t.html", "{% macro m() %}{% endmacro %}{% if not m() %}<empty>{% endif %}{% set v = m() %}[{{ v }}{{ v ~ '<' }}]"}},
       "t.html", "{}", "<empty>[&lt;]"},
      {"tests", {{"t.txt", "{{ 1 is number }}{{ 'a' is string }}{{ m is mapping }}{{ xs is sequence }}{{ n is none }}"
                           "{{ 2 is even }}{{ 1 is eq 1 }}{{ u is not defined }}"}},
       "t.txt", R"({"m": {}, "xs": [], "n": null})", "TrueTrueTrueTrueTrueTrueTrueTrue"},
  };
  return all;
}

// Python's spellings of booleans; the engine writes true/false.
std::string pythonic(std::string s) {
  // The search covers the whole text, so the letters `true` inside a longer word are changed as
  // well. `p` moves past each replacement and the search goes on behind it.
  for (auto [from, to] : {std::pair{"true", "True"}, std::pair{"false", "False"}}) {
    std::size_t p = 0;
    while ((p = s.find(from, p)) != std::string::npos) {
      s.replace(p, std::string_view(from).size(), to);
      p += std::string_view(to).size();
    }
  }
  return s;
}

TEST(EngineTest, RendersTheSupportedSubset) {
  for (const Case& c : cases()) {
    Result<std::string> r = render_case(c);
    // A failed render ends the test at this case, since there is no text to compare; a wrong text
    // below is recorded and the later cases still run.
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error().message();
    EXPECT_EQ(pythonic(*r), c.expected) << c.label;
  }
}

// The same templates and contexts through the reference implementation in
// Python, under the same settings; escape forms are normalised.
TEST(EngineTest, MatchesReferenceImplementation) {
  // A non-zero exit means that python3 or its jinja2 module cannot be used, and the test is then
  // skipped, not failed.
  if (std::system("python3 -c 'import jinja2' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-jinja2 not installed";
  // A writable array and not a pointer to a literal, because mkdtemp replaces the X's in place.
  char dir_template[] = "/tmp/jinja-conformance-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  nlohmann::json spec = nlohmann::json::array();
  for (const Case& c : cases()) {
    // One object per case. The script walks the array in order and stores each output under the
    // case's label.
    spec.push_back({{"label", c.label},
                    {"templates", c.templates},
                    {"main", c.main},
                    {"context", nlohmann::json::parse(c.context)}});
  }
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // before the command below reads it. The same holds for the script written next.
  std::ofstream(dir + "/spec.json") << spec.dump();
  // `auto` follows the engine's choice by suffix: it cuts one `.j2`, `.jinja2` or `.jinja` and
  // then escapes for names that end in `.html`, `.htm` or `.xml`. `p.html.jinja` is cut to
  // `p.html` and so is escaped.
  std::ofstream(dir + "/run.py") << R"PY(
import json, sys, jinja2
def auto(name):
    if name is None: return False
    for s in ('.j2', '.jinja2', '.jinja'):
        if name.endswith(s):
            name = name[:-len(s)]
            break
    return name.endswith(('.html', '.htm', '.xml'))
out = {}
for c in json.load(open(sys.argv[1])):
    env = jinja2.Environment(loader=jinja2.DictLoader(c['templates']), trim_blocks=True, lstrip_blocks=True,
                             undefined=jinja2.ChainableUndefined, autoescape=auto)
    out[c['label']] = env.get_template(c['main']).render(**c['context'])
json.dump(out, open(sys.argv[2], 'w'))
)PY";
  // The time limit turns a script that hangs into a non-zero exit, which the next check reports.
  const std::string cmd = "timeout 60 python3 " + dir + "/run.py " + dir + "/spec.json " + dir + "/out.json";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  nlohmann::json expected;
  // Has to be read before the directory is removed by the next statement.
  std::ifstream(dir + "/out.json") >> expected;
  std::system(("rm -rf " + dir).c_str());
  // Both sides go through this, as they spell escapes differently: `&#34;` against `&quot;`,
  // `&#39;` against `&#x27;`. The engine also writes `/` as `&#x2f;` where Python leaves it alone,
  // so that form is turned back into the plain character.
  auto normalise = [](std::string s) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"&#34;", "&quot;"}, {"&#39;", "&#x27;"}, {"&#x2f;", "/"}}) {
      std::size_t p = 0;
      while ((p = s.find(from, p)) != std::string::npos) {
        s.replace(p, from.size(), to);
        p += to.size();
      }
    }
    return s;
  };
  for (const Case& c : cases()) {
    Result<std::string> r = render_case(c);
    ASSERT_TRUE(r.ok()) << c.label;
    // The expected text of the table plays no part here; the engine is held against Python's
    // output for the same label.
    EXPECT_EQ(normalise(pythonic(*r)), normalise(expected[c.label].get<std::string>())) << c.label;
  }
}

// Where the engine's frames are its own: a macro sees the variables of its
// template, not those of a macro around it; a default sees only the
// parameters bound before it; a repeated parameter name keeps its first
// keyword binding.
TEST(EngineTest, MacroFramesBindTheirOwnNames) {
  // In the first case inner prints the context's p, not the 1 given to outer. In the second, `g()`
  // reads b for a's default before b is bound and gets `ctx` from the context, while `g(b=5)` has
  // b bound already and prints 55. In the third, `d(1, 2)` binds a twice by position and the later
  // 2 is printed.
  const std::vector<Case> own = {
      {"nested_macro_sees_the_template",
       {{"t.txt", "{% macro outer(p) %}{% macro inner() %}[{{ p }}]{% endmacro %}{{ inner() }}{{ p }}{% endmacro %}"
                  "{{ outer(1) }}"}},
       "t.txt", R"({"p": "ctx"})", "[ctx]1"},
      {"default_before_its_parameter",
       {{"t.txt", "{% macro g(a=b, b=2) %}{{ a }}{{ b }}{% endmacro %}{{ g() }}|{{ g(b=5) }}|{{ g(1) }}"}}, "t.txt",
       R"({"b": "ctx"})", "ctx2|55|12"},
      {"repeated_parameter",
       {{"t.txt", "{% macro d(a, a) %}{{ a }}{% endmacro %}{{ d(1, 2) }}{{ d(a=3) }}{{ d(4) }}"}}, "t.txt", "{}",
       "234"},
  };
  for (const Case& c : own) {
    auto r = render_case(c);
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.label;
  }
}

TEST(EngineTest, ErrorsNameTemplateLineAndColumn) {
  // at_load tells at which step the error must appear: true for a failure of add_template, false
  // for templates that all load and then fail in render.
  struct ErrCase {
    const char* label;
    std::map<std::string, std::string> templates;
    std::string main;
    bool at_load;
    const char* message;
  };
  // Lines and columns count from 1, and the position is that of the token blamed: in `{{ x | nope
  // }}` the filter's name starts at column 8. A failed call points at its `(` and a failed
  // operator at the operator. An error inside an imported macro names the template that defines
  // the macro, here lib.html, not the one that calls it.
  const std::vector<ErrCase> errs = {
      {"unclosed_if", {{"a.html", "x\n{% if y %}z"}}, "a.html", true,
       "syntax error: unexpected end of template, expected `endif` (in a.html at line 2, column 12)"},
      {"unknown_filter", {{"a.html", "{{ x | nope }}"}}, "a.html", true, "syntax error: unknown filter `nope` (in a.html at line 1, column 8)"},
      {"unknown_tag", {{"a.html", "\n\n  {% extends 'x' %}"}}, "a.html", true,
       "syntax error: unknown statement `extends` (in a.html at line 3, column 6)"},
      {"unterminated_string", {{"a.html", "{{ 'abc }}"}}, "a.html", true, "syntax error: unterminated string (in a.html at line 1, column 4)"},
      {"stray_brace", {{"a.html", "{{ } }}"}}, "a.html", true, "syntax error: unexpected `}` (in a.html at line 1, column 4)"},
      {"calling_undefined", {{"a.html", "ok\n  {{ nothing() }}"}}, "a.html", false,
       "undefined value: cannot call an undefined value (in a.html at line 2, column 13)"},
      {"error_inside_imported_macro",
       {{"lib.html", "{% macro bad() %}\n{{ 1 // 0 }}{% endmacro %}"}, {"main.html", "{% import 'lib.html' as l %}{{ l.bad() }}"}},
       "main.html", false, "invalid operation: division by zero (in lib.html at line 2, column 6)"},
      {"too_many_macro_args", {{"a.html", "{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}"}}, "a.html", false,
       "too many arguments (in a.html at line 1, column 35)"},
      {"missing_template", {{"a.html", "{% include 'b.html' %}"}}, "a.html", false,
       "template not found: `b.html` (in a.html at line 1, column 12)"},
      {"endless_recursion", {{"a.html", "{% macro r() %}{{ r() }}{% endmacro %}{{ r() }}"}}, "a.html", false,
       "invalid operation: recursion limit exceeded (in a.html at line 1, column 20)"},
      {"compare_mismatch", {{"a.html", "{{ 1 < 'a' }}"}}, "a.html", false,
       "invalid operation: cannot compare number and string (in a.html at line 1, column 6)"},
  };
  for (const auto& c : errs) {
    Environment env(theme_settings());
    std::string load_error;
    for (const auto& [name, src] : c.templates) {
      Status s = env.add_template(name, src);
      // Adding goes on after a refusal, so with several templates the last error is the one kept.
      if (!s.ok()) load_error = s.error().message();
    }
    if (c.at_load) {
      EXPECT_EQ(load_error, c.message) << c.label;
      continue;
    }
    // A case meant to fail in rendering must load first; otherwise the failure would belong to the
    // wrong step.
    ASSERT_EQ(load_error, "") << c.label;
    Result<std::string> r = env.render(c.main, Value::from_map({}));
    ASSERT_FALSE(r.ok()) << c.label << " rendered " << *r;
    EXPECT_EQ(r.error().message(), c.message) << c.label;
  }
}

// Conditions are tested without building their values; a strict
// undefined must fail where it failed when they were built.
TEST(EngineTest, ConditionErrorsKeepTheirPlaces) {
  // The position is that of the node whose value is tested. `t and u` yields u, which the if tests
  // at the `and`, column 9; within `not (t and u)` it is the `not` that tests it, column 7; an
  // inline condition does so at its `if`, column 8. In the last row t is true, so `elif u` is not
  // reached, and the error comes from the later `t and u` at column 61.
  const std::vector<std::pair<std::string, std::string>> conds = {
      {"{% if u %}a{% endif %}", "undefined value (in c.txt at line 1, column 7)"},
      {"{% if t and\n  u %}a{% endif %}", "undefined value (in c.txt at line 1, column 9)"},
      {"{% if u\n  and t %}a{% endif %}", "undefined value (in c.txt at line 2, column 3)"},
      {"{% if not (t and\n  u) %}a{% endif %}", "undefined value (in c.txt at line 1, column 7)"},
      {"{% if t == 'x' and (u\n or t) %}a{% endif %}", "undefined value (in c.txt at line 2, column 2)"},
      {"{% if t != 'x' or not\n u %}a{% endif %}", "undefined value (in c.txt at line 1, column 19)"},
      {"{% if u is defined or\n u %}a{% endif %}", "undefined value (in c.txt at line 1, column 20)"},
      {"{{ 'a' if t and\n u else 'b' }}", "undefined value (in c.txt at line 1, column 8)"},
      {"{% for x in [1] if x and not\n u %}{% endfor %}", "undefined value (in c.txt at line 1, column 26)"},
      {"{% if t %}{% elif u %}{% endif %}{% if t == 'y' %}{% elif t and u %}{% endif %}", "undefined value (in c.txt at line 1, column 61)"},
  };
  // Under the chainable setting of the base an undefined condition simply counts as false; strict
  // makes testing it an error.
  Settings strict = theme_settings();
  strict.undefined = UndefinedMode::strict;
  for (const auto& [src, message] : conds) {
    Environment env(strict);
    ASSERT_TRUE(env.add_template("c.txt", src).ok()) << src;
    MapBuilder b;
    // Only t is bound, so u is undefined in each of the templates.
    b.insert("t", Value::from_text("x"));
    Result<std::string> r = env.render("c.txt", std::move(b).finish());
    ASSERT_FALSE(r.ok()) << src << " rendered " << *r;
    EXPECT_EQ(r.error().message(), message) << src;
  }
}

TEST(EngineTest, DeepNestingIsRefusedNotRecursed) {
  Environment env(theme_settings());
  // The parser's depth grows by twelve for each parenthesis, so 5000 of them ask for about 60000
  // levels. The cap has to answer within add_template, as an ordinary error and not as an
  // exhausted stack.
  std::string deep_expr = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
  Status s = env.add_template("a.txt", deep_expr);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message().find("nested too deeply"), std::string::npos);
  std::string deep_blocks;
  // The blocks are left open, so the wanted error has to come on the way down. A parser that got
  // to the end of this text would complain of a missing `endif` instead.
  for (int i = 0; i < 3000; ++i) deep_blocks += "{% if x %}";
  s = env.add_template("b.txt", deep_blocks);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message().find("nested too deeply"), std::string::npos);
}

TEST(EngineTest, FunctionsGetPositionalArgsAndKwargsAndTheirErrorsAreLocated) {
  Environment env(theme_settings());
  // A global is read by its bare name, with no entry in the context: the render below passes an
  // empty map.
  env.add_global("version", Value::from_text("1.2.3.4"));
  // Keyword arguments arrive together as one last Value, so `echo('a', k='v')` gets two arguments
  // and returns `a;kwargs;`. is_kwargs tells that Value from a text.
  env.add_function("echo", [](std::span<const Value> args) -> Result<Value> {
    if (args.empty()) return missing_argument();
    if (args.size() > 2) return too_many_arguments();
    std::string out;
    for (const Value& a : args) out += a.is_kwargs() ? "kwargs;" : std::string(a.as_str()) + ";";
    // Marked as safe text, so `<x>` comes out unescaped although the template's name ends in
    // `.html`.
    return Value::from_safe_text(out);
  });
  ASSERT_TRUE(env.add_template("a.html", "{{ version }} {{ echo('<x>') }} {{ echo('a', k='v') }}").ok());
  ASSERT_TRUE(env.add_template("b.html", "\n {{ echo() }}").ok());
  Result<std::string> r = env.render("a.html", Value::from_map({}));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "1.2.3.4 <x>; a;kwargs;");
  r = env.render("b.html", Value::from_map({}));
  ASSERT_FALSE(r.ok());
  // The function returns its error without a position; the engine adds that of the call, whose `(`
  // is at column 9 of the second line.
  EXPECT_EQ(r.error().message(), "missing argument (in b.html at line 2, column 9)");
}

// Renders through one cache reuse its storage (variables, modules, the
// output's room): nothing of one render, a failed one included, shows in
// the next, whatever its size; each text is the one a render without the
// cache gives.
TEST(EngineTest, RendersThroughOneCacheLeaveNothingBehind) {
  Environment env(theme_settings());
  ASSERT_TRUE(env.add_template("lib.html", "{% macro m(v) %}<{{ v }}>{% endmacro %}").ok());
  // Imported afresh by each render (its top level sets a variable).
  ASSERT_TRUE(env.add_template("own.html", "{% set k = 'K' %}{% macro n() %}({{ k }}){% endmacro %}").ok());
  // Reads s, which a.html sets before it includes this, along with who from the context.
  ASSERT_TRUE(env.add_template("inc.html", "[{{ who }}{{ s }}]").ok());
  ASSERT_TRUE(env.add_template("a.html",
                               "{% import 'lib.html' as l %}{% import 'own.html' as o %}{% set s = 'set' %}"
                               "{% for x in xs %}{% set y = x %}{{ l.m(y) }}{{ o.n() }}{{ loop.index }}{% endfor %}"
                               "{% include 'inc.html' %}{{ s }}")
                  .ok());
  // nope is bound nowhere, so with a non-empty xs the render fails at a moment when s, x and y are
  // already bound.
  ASSERT_TRUE(env.add_template("bad.html", "{% set s = 'bad' %}{% for x in xs %}{% set y = x %}{{ nope() }}{% endfor %}")
                  .ok());
  // Reads names that the other templates bind. Its own context has only who among them, so
  // anything printed for s, y, x or l would come from an earlier render.
  ASSERT_TRUE(env.add_template("b.html", "{{ s }}|{{ y }}|{{ x }}|{{ l }}|{{ who }}").ok());
  // Makes n texts of one to seven letters: the item at index 8 has 8 % 7 + 1 = 2 letters, each the
  // ninth of the alphabet, so it is `ii`.
  auto context = [](const char* who, int n) {
    std::vector<Value> xs;
    for (int i = 0; i < n; ++i) xs.push_back(Value::from_text(std::string(i % 7 + 1, 'a' + i % 26)));
    MapBuilder b;
    b.insert("who", Value::from_text(who));
    b.insert("xs", Value::from_list(std::move(xs)));
    return std::move(b).finish();
  };
  // The order is part of the test. The item count goes from 3 up to 400 and back to 1 and 0, so
  // storage grown by a large render serves small ones, and each failing bad.html is followed by a
  // template that must succeed.
  const struct {
    const char* name;
    Value context;
  } renders[] = {
      {"a.html", context("p", 3)},   {"bad.html", context("q", 2)}, {"b.html", context("r", 1)},
      {"a.html", context("s", 400)}, {"a.html", context("t", 1)},   {"b.html", context("u", 0)},
      {"bad.html", context("v", 5)}, {"a.html", context("w", 0)},
  };
  ImportCache cache;
  for (const auto& r : renders) {
    // The render without a cache is the measure for the cached one, for the error message as well
    // as for the text.
    Result<std::string> plain = env.render(r.name, r.context);
    Result<std::string> cached = env.render(r.name, r.context, cache);
    ASSERT_EQ(plain.ok(), cached.ok()) << r.name;
    if (plain.ok()) EXPECT_EQ(*cached, *plain) << r.name;
    else EXPECT_EQ(cached.error().message(), plain.error().message()) << r.name;
  }
  Result<std::string> last = env.render("b.html", context("z", 1), cache);
  ASSERT_TRUE(last.ok());
  // The four names bound by other templates print nothing between the bars, and who follows.
  EXPECT_EQ(*last, "||||z");
}

// Renders that share an import cache keep a module whose top level only
// defines macros; nothing of one render may reach the next, a module whose
// import runs code is made again each time, and a changed environment
// drops what was kept.
TEST(EngineTest, ImportCacheKeepsOnlyModulesNoRenderChanges) {
  Environment env(theme_settings());
  // Counts how often the top level of n.html has run. The function below holds a reference to it,
  // so it has to outlive the renders.
  int ticks = 0;
  env.add_global("g", Value::from_text("G"));
  env.add_function("tick", [&ticks](std::span<const Value>) -> Result<Value> {
    return Value::from_i64(++ticks);
  });
  // show prints whether it can see `page`, which is in the context of the importing render, and
  // must say false; g is a global and stays visible. nest binds a macro of its own when it is
  // called, not when m.html is imported.
  ASSERT_TRUE(env.add_template("m.html",
                               "{% macro show(x) %}{% set y = x ~ '!' %}[{{ y }}|{{ page is defined }}|{{ g }}]"
                               "{% endmacro %}\n{% macro nest() %}{% macro inner() %}i{% endmacro %}{{ inner() }}"
                               "{% endmacro %}")
                  .ok());
  // Calls a function at its top level, so a kept copy of this module would show as a number that
  // does not rise.
  ASSERT_TRUE(env.add_template("n.html", "{% set n = tick() %}{% macro num() %}{{ n }}{% endmacro %}").ok());
  ASSERT_TRUE(env.add_template("page.html",
                               "{% import 'm.html' as m %}{% import 'n.html' as n %}{% from 'm.html' import show %}"
                               "{{ m.show(page) }}{{ show(page ~ page) }}{{ m.nest() }}{{ n.num() }}")
                  .ok());
  ImportCache cache;
  // A null cache asks for a render without one. A failure is turned into text, so it appears in
  // the comparison together with its message.
  auto page = [&](const char* name, ImportCache* with) {
    MapBuilder b;
    b.insert("page", Value::from_text(name));
    const Value context = std::move(b).finish();
    Result<std::string> r = with ? env.render("page.html", context, *with) : env.render("page.html", context);
    return r.ok() ? *r : "error: " + r.error().message();
  };
  // For page `a`, show gets `a` and appends `!`, then gets `aa`; nest prints `i` and num prints
  // the tick, 1. The uncached third render ticks too, so the last number rises by one per row and
  // depends on the order of the rows.
  const struct {
    const char* page;
    bool cached;
    const char* expected;
  } renders[] = {
      {"a", true, "[a!|false|G][aa!|false|G]i1"},
      {"b", true, "[b!|false|G][bb!|false|G]i2"},
      {"c", false, "[c!|false|G][cc!|false|G]i3"},
      {"d", true, "[d!|false|G][dd!|false|G]i4"},
  };
  for (const auto& r : renders) EXPECT_EQ(page(r.page, r.cached ? &cache : nullptr), r.expected) << r.page;

  // More globals move the old ones: a kept module would still read them
  // where they were.
  for (int i = 0; i < 64; ++i) env.add_global("x" + std::to_string(i), Value::from_i64(i));
  // Replacing g has to reach the macros of m.html too: the next render expects H where the earlier
  // ones printed G.
  env.add_global("g", Value::from_text("H"));
  EXPECT_EQ(page("e", &cache), "[e!|false|H][ee!|false|H]i5");
  // A replaced template's module is not the new one's.
  ASSERT_TRUE(env.add_template("m.html", "{% macro show(x) %}<{{ x }}>{% endmacro %}{% macro nest() %}{% endmacro %}")
                  .ok());
  // The new show appends no `!` and the new nest prints nothing, so the tick of n.html, now 6,
  // follows directly.
  EXPECT_EQ(page("f", &cache), "<f><ff>6");
}

TEST(EngineTest, InvalidValuesFailOnlyWhenUsed) {
  Environment env(theme_settings());
  MapBuilder b;
  b.insert("bad", Value::from_error(Error("value too deep")));
  b.insert("ok", Value::from_text("fine"));
  const Value ctx = std::move(b).finish();
  ASSERT_TRUE(env.add_template("a.txt", "{{ ok }}").ok());
  ASSERT_TRUE(env.add_template("b.txt", "{{ ok }}{{ bad }}").ok());
  // Gets the same context as b.txt, bad value included, but does not read it and so must render.
  EXPECT_EQ(*env.render("a.txt", ctx), "fine");
  Result<std::string> r = env.render("b.txt", ctx);
  ASSERT_FALSE(r.ok());
  // The stored message gains the position at which the value was read: `{{ ok }}` fills eight
  // columns, so `bad` starts at column 12.
  EXPECT_EQ(r.error().message(), "value too deep (in b.txt at line 1, column 12)");
}

// Escaping scans runs of sixteen bytes, then the rest (or a short text) in
// loads that overlap: a character to replace at every position of texts of
// each length those loads meet, next to others and alone.
TEST(EngineTest, HtmlEscapeReplacesEveryCharacterAtEveryPosition) {
  // The measure for html_escape: it goes byte by byte, so no length or position is special to it.
  auto reference = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#x27;"; break;
        case '/': out += "&#x2f;"; break;
        default: out += c;
      }
    }
    return out;
  };
  // Lengths at and around 4, 8, 16 and 32, where the loads change; 47 is two runs of sixteen and a
  // rest of fifteen. For length 0 the loops below do not run, and just the empty text is checked.
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 31, 32, 33, 47}) {
    const std::string plain(n, 'a');
    EXPECT_EQ(html_escape(plain), plain) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (char c : std::string_view("&<>\"'/")) {
        // Starts again from the plain text for each character, so the first comparison has exactly
        // one character to replace. When `at` is the last position, the second comparison repeats
        // the first.
        std::string text = plain;
        text[at] = c;
        EXPECT_EQ(html_escape(text), reference(text)) << n << " " << at << " " << c;
        // And the same character again at the last position.
        text[n - 1] = c;
        EXPECT_EQ(html_escape(text), reference(text)) << n << " " << at << " " << c;
      }
    }
  }
  // Each byte is replaced, so 40 characters, two runs of sixteen and a rest of eight, grow to 160.
  const std::string all(40, '<');
  EXPECT_EQ(html_escape(all), reference(all));
  // Bytes above 0x7f are never taken for a character to replace.
  const std::string high = "\xe2\x80\xa6\xff<\xc3\xa9\xe2\x80\xa6\xe2\x80\xa6\xe2\x80\xa6\xe2\x80\xa6&";
  // The text has twenty bytes: `<` is at index 4, within the first sixteen, and `&` at index 19,
  // in the rest.
  EXPECT_EQ(html_escape(high), reference(high));
}

// Attributes of records are resolved once per layout at each expression;
// records of other layouts, in whatever order they come, and plain maps
// with literal keys or keys of their own, must still be read right, and a
// key missing from one record must not be taken from another. Seven kinds
// are more than an expression keeps resolved.
TEST(EngineTest, AttributeReadsAreRightAcrossRecordShapes) {
  Environment env(theme_settings());
  ASSERT_TRUE(env.add_template("t.txt", "{% for r in rs %}{{ r.name }}{{ r.kind }};{% endfor %}").ok());
  using Fields = std::vector<std::pair<std::string_view, const char*>>;
  // literal_keys chooses between keys made by from_static_text and by copy_text. The characters
  // are the same, and `r.name` has to find either.
  auto map = [](const Fields& fields, bool literal_keys) {
    MapBuilder b;
    for (const auto& [k, v] : fields) {
      if (literal_keys) b.insert(Value::from_static_text(k), Value::from_text(v));
      else b.insert(Value::copy_text(k), Value::from_text(v));
    }
    return std::move(b).finish();
  };
  // name and kind have other indexes in other layouts: 0 and 1 here, 1 and 3 in `four`. Keys such
  // as `nam`, `namf` and `kine` nearly match the ones the template reads, so comparing too little
  // of a key would print their values.
  static const RecordLayout name_kind{"name", "kind"};
  static const RecordLayout alpha_name{"alpha", "name"};
  static const RecordLayout kind_only{"kind", "zname", "namf"};
  static const RecordLayout four{"nam", "name", "kine", "kind"};
  // Fields are put by key, so a record may leave keys of its layout unset; the template must read
  // those as missing.
  auto record = [](const RecordLayout& layout, const Fields& fields) {
    RecordBuilder b(layout);
    for (const auto& [k, v] : fields) b.put(k, Value::from_text(v));
    return std::move(b).finish();
  };
  std::vector<Value> rs;
  std::string expected;
  // Later rounds repeat the same shapes through expressions that have already seen them. Round 1
  // swaps literal and copied keys, and the last map of each round has the opposite kind to the
  // other two.
  for (int round = 0; round < 3; ++round) {
    const bool literal = round != 1;
    rs.push_back(map({{"name", "a"}, {"kind", "K"}}, literal));
    rs.push_back(record(alpha_name, {{"alpha", "x"}, {"name", "b"}}));
    rs.push_back(map({{"kind", "L"}, {"zname", "y"}, {"namf", "z"}}, literal));
    rs.push_back(record(four, {{"nam", "w"}, {"name", "c"}, {"kine", "v"}, {"kind", "M"}}));
    rs.push_back(record(name_kind, {{"kind", "N"}}));  // name absent here only
    rs.push_back(record(kind_only, {{"kind", "L"}, {"zname", "y"}, {"namf", "z"}}));
    rs.push_back(record(name_kind, {{"name", "d"}, {"kind", "O"}}));
    rs.push_back(map({{"nam", "w"}, {"name", "c"}, {"kine", "v"}, {"kind", "M"}}, !literal));
    // A missing field prints nothing under the chainable setting, so the record with alpha and
    // name gives `b;` and the one with just kind gives `N;`. A value taken over from a neighbour
    // would show up in those places.
    expected += "aK;b;L;cM;N;L;dO;cM;";
  }
  MapBuilder ctx;
  ctx.insert("rs", Value::from_list(rs));
  Result<std::string> r = env.render("t.txt", std::move(ctx).finish());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, expected);
}

// A render's variables as records of several layouts (each name's place
// kept per layout where it is read) or a map, through one template: a key
// of the layout that a record lacks, and a name no layout has, fall to the
// globals.
TEST(EngineTest, ContextsOfSeveralLayoutsReadTheirOwnNames) {
  Environment env(theme_settings());
  // Both layouts have a place for b, so a record that sets it hides this global and one that
  // leaves it unset must show `gb`.
  env.add_global("b", Value::from_text("gb"));
  env.add_global("g", Value::from_text("gg"));
  // `a` is read at two places, one of them inside a loop. It has no global, so it prints nothing
  // where the context lacks it.
  ASSERT_TRUE(env.add_template("t.txt", "{{ a }},{{ b }},{{ g }};{% for i in [1] %}{{ a }}{% endfor %}").ok());
  // a is at index 0 in this layout and at 3 in the next, and only the next has a place for g.
  static const RecordLayout ab{"a", "b"};
  static const RecordLayout bga{"b", "g", "x", "a"};
  auto record = [](const RecordLayout& layout, std::vector<std::pair<std::string_view, const char*>> fields) {
    RecordBuilder r(layout);
    for (const auto& [k, v] : fields) r.put(k, Value::from_text(v));
    return std::move(r).finish();
  };
  MapBuilder plain;
  plain.insert("g", Value::from_text("M"));
  // In the first row a is A1, b has a place but no value and falls to `gb`, and g has no place and
  // gives `gg`. The two layouts alternate, so an index kept from one row would be wrong in the
  // next. The plain map sets g and hides the global.
  const std::pair<Value, std::string> cases[] = {
      {record(ab, {{"a", "A1"}}), "A1,gb,gg;A1"},
      {record(bga, {{"b", "B2"}, {"g", "G2"}, {"a", "A2"}}), "A2,B2,G2;A2"},
      {record(ab, {{"a", "A3"}, {"b", "B3"}}), "A3,B3,gg;A3"},
      {record(bga, {{"x", "X"}}), ",gb,gg;"},
      {std::move(plain).finish(), ",gb,M;"},
  };
  // The second round brings each layout back after the other contexts have gone through the same
  // expressions.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [ctx, expected] : cases) {
      Result<std::string> r = env.render("t.txt", ctx);
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(*r, expected);
    }
  }
}

// Everything a template can see of a map, over a record and over the map of
// the same entries: the same text. The record's absent key is undefined,
// its none key defined.
TEST(EngineTest, ARecordRendersAsTheMapOfItsEntries) {
  Environment env(theme_settings());
  // The sections look at r in different ways: whole, by length, as list and items, by iterating
  // keys and pairs, by attribute, by `in`, by comparison and by truth.
  ASSERT_TRUE(env.add_template("t.txt",
                               "{{ r }}|{{ r|length }}|{{ r|list }}|{{ r|items }}|"
                               "{% for k in r %}{{ k }}={{ r[k] }},{% endfor %}|"
                               "{% for k, v in r|items %}{{ k }}:{{ v }},{% endfor %}|"
                               "{{ r.name }}/{{ r.sub.leaf }}/{{ r.none_key is none }}/{{ r.none_key is defined }}/"
                               "{{ r.absent is defined }}/{{ r.absent.deeper is defined }}/{{ r.absent|default('d') }}/"
                               "{{ 'name' in r }}{{ 'absent' in r }}{{ 'none_key' in r }}{{ 1 in r }}/"
                               "{{ r == same }}{{ r == other }}{{ r is mapping }}/"
                               "{% if r %}full{% endif %}{% if r.sub.empty %}x{% else %}empty{% endif %}")
                  .ok());
  // `absent` has a place in the layout but is not put, and so must not count: the expected length
  // is 4, not 5.
  static const RecordLayout outer{"absent", "name", "none_key", "sub", "tag"};
  // `empty` is not put either, so the template's check of r.sub.empty must take its else branch.
  static const RecordLayout inner{"leaf", "empty"};
  // Both forms get the same four entries, added in the order tag, sub, name, none_key. The
  // expected text lists them sorted by key for the map and the record alike.
  auto make = [](bool records) {
    if (!records) {
      MapBuilder sub;
      sub.insert("leaf", Value::from_u64(7));
      MapBuilder b;
      b.insert("tag", Value::from_static_text("T"));
      b.insert("sub", std::move(sub).finish());
      b.insert("name", Value::copy_text("n<&>"));
      b.insert("none_key", Value::none());
      return std::move(b).finish();
    }
    RecordBuilder sub(inner);
    sub.put("leaf", Value::from_u64(7));
    RecordBuilder b(outer);
    b.put("tag", Value::from_static_text("T"));
    b.put("sub", std::move(sub).finish());
    b.put("name", Value::copy_text("n<&>"));
    b.put("none_key", Value::none());
    return std::move(b).finish();
  };
  const Value as_map = make(false), as_record = make(true);
  // Shares one entry with r and lacks the other three, so `r == other` must be false.
  MapBuilder other_b;
  other_b.insert("name", Value::copy_text("n<&>"));
  const Value other = std::move(other_b).finish();
  // Booleans are in lower case because this text does not go through pythonic.
  // `truefalsetruefalse` answers the four `in` checks: name is a key, absent is not, none_key is
  // one although its value is none, and 1 is not.
  const std::string expected =
      "{'name': 'n<&>', 'none_key': none, 'sub': {'leaf': 7}, 'tag': 'T'}|4|['name', 'none_key', 'sub', 'tag']|"
      "[['name', 'n<&>'], ['none_key', none], ['sub', {'leaf': 7}], ['tag', 'T']]|"
      "name=n<&>,none_key=none,sub={'leaf': 7},tag=T,|name:n<&>,none_key:none,sub:{'leaf': 7},tag:T,|"
      "n<&>/7/true/true/false/false/d/truefalsetruefalse/truefalsetrue/fullempty";
  // `same` has the form that r does not have, so a record is compared with a map and then a map
  // with a record.
  for (const bool record : {true, false}) {
    MapBuilder ctx;
    ctx.insert("r", record ? as_record : as_map);
    ctx.insert("same", record ? as_map : as_record);
    ctx.insert("other", other);
    Result<std::string> out = env.render("t.txt", std::move(ctx).finish());
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(*out, expected) << (record ? "record" : "map");
  }
}

// Many threads render one template, fresh each round so that they race to
// resolve its attributes, over records of two layouts (the key at other
// places, absent from one) and plain maps, interleaved.
TEST(EngineTest, ThreadsResolveAttributesOfTwoLayoutsAtOnce) {
  // Only this layout has kind and only the next has parent, so each record lacks one of the
  // attributes the template reads.
  static const RecordLayout first{"id", "kind", "name"};
  static const RecordLayout second{"alpha", "id", "name", "parent", "zeta"};
  std::vector<Value> rs;
  std::string expected;
  // The three forms take turns by i % 3, so neighbouring items differ in form. The expected text
  // is built alongside, one piece per item.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    if (i % 3 == 0) {
      RecordBuilder b(first);
      b.put("name", Value::copy_text("a" + n));
      b.put("kind", Value::copy_text("k"));
      rs.push_back(std::move(b).finish());
      // There is no parent, and the chainable setting lets r.parent.name print nothing: item 0
      // gives `a0/k/;`.
      expected += "a" + n + "/k/;";
    } else if (i % 3 == 1) {
      RecordBuilder p(first);
      p.put("name", Value::copy_text("p" + n));
      RecordBuilder b(second);
      b.put("zeta", Value::from_u64(1));
      b.put("name", Value::copy_text("b" + n));
      b.put("parent", std::move(p).finish());
      rs.push_back(std::move(b).finish());
      // kind is not in this layout, which leaves nothing between the two slashes: item 1 gives
      // `b1//p1;`.
      expected += "b" + n + "//p" + n + ";";
    } else {
      MapBuilder b;
      b.insert("name", Value::copy_text("m" + n));
      b.insert("kind", Value::copy_text("q"));
      rs.push_back(std::move(b).finish());
      expected += "m" + n + "/q/;";
    }
  }
  MapBuilder ctx_b;
  ctx_b.insert("rs", Value::from_list(rs));
  const Value ctx = std::move(ctx_b).finish();
  constexpr int kThreads = 6;
  for (int round = 0; round < 20; ++round) {
    Environment env(theme_settings());
    ASSERT_TRUE(env.add_template("t.txt", "{% for r in rs %}{{ r.name }}/{{ r.kind }}/{{ r.parent.name }};{% endfor %}")
                    .ok());
    std::atomic<int> ready{0};
    // One element per thread, allocated before the threads start. No two threads write the same
    // int, and the counts are read only after the joins.
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        // Busy wait until all the threads have arrived, so that their first renders start close
        // together.
        while (ready.load() < kThreads) {
        }
        for (int i = 0; i < 5; ++i) {
          Result<std::string> out = env.render("t.txt", ctx);
          // Adds 1 for a right text and 0 for a wrong or failed one, so five good renders make 5.
          // The text is read only when ok() held, by the order of `&&`.
          ok[static_cast<std::size_t>(t)] += out.ok() && *out == expected;
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int n : ok) EXPECT_EQ(n, 5) << round;
  }
}

TEST(EngineTest, ConcurrentRendersShareOneEnvironment) {
  Environment env(theme_settings());
  ASSERT_TRUE(env.add_template("lib.html", "{% macro li(x) %}<li>{{ x }}</li>{% endmacro %}").ok());
  ASSERT_TRUE(env.add_template("p.html", "{% import 'lib.html' as l %}{% for x in xs %}{{ l.li(x) }}{% endfor %}").ok());
  std::vector<Value> xs;
  for (int i = 0; i < 50; ++i) xs.push_back(Value::from_i64(i));
  MapBuilder b;
  b.insert("xs", Value::from_list(xs));
  const Value ctx = std::move(b).finish();
  // Rendered before the threads start, so they meet an Environment that has already been used,
  // while the test above gives them a fresh one. It also supplies the text to compare with.
  const std::string expected = *env.render("p.html", ctx);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread counts its matches in its own element, so 50 means that each of its renders
      // agreed with the first one.
      for (int i = 0; i < 50; ++i) ok[static_cast<std::size_t>(t)] += (*env.render("p.html", ctx) == expected);
    });
  }
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 50);
}

}  // namespace
}  // namespace support::jinja
