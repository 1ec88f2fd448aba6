/*
 * Checks NodeReader on its own, without building a tree. nodes() drains a reader into a compact
 * line of text, so one table can cover order, trimming, merging and errors together with the nodes
 * that come before the error. Separate tests call next() by hand for what that line cannot show:
 * repeated calls after the end, and skip() with the depth around it.
 */
#include "tansy-xmltree/node_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tansy-xmltree/element.h"

namespace tansy {
namespace {

// The nodes read, space-separated: S:name[attr=value ...] E T"text" C"text"
// D, or F: and the error.
std::string nodes(std::string_view xml) {
  // The loop has no other exit than Done or Failed, so it relies on the reader reaching one of
  // them for every input.
  NodeReader r(xml);
  std::string out;
  while (true) {
    if (!out.empty()) out += ' ';
    switch (r.next()) {
      case NodeKind::Start: {
        out += fmt::format("S:{}", r.name());
        if (!r.attributes().empty()) {
          out += '[';
          // Reads all the attributes before the next call of next(), which may overwrite the
          // views.
          for (std::size_t i = 0; i < r.attributes().size(); ++i)
            out += fmt::format("{}{}={}", i ? " " : "", r.attributes()[i].name, r.attributes()[i].value);
          out += ']';
        }
        break;
      }
      case NodeKind::End: out += 'E'; break;
      case NodeKind::Text: out += fmt::format("T\"{}\"", r.text()); break;
      case NodeKind::CData: out += fmt::format("C\"{}\"", r.text()); break;
      case NodeKind::Done: return out + 'D';
      case NodeKind::Failed: return out + "F:" + r.error().message();
    }
  }
}

// Opens a1 to aN and closes the innermost `closed` of them: nested(3, 1) is `<a1><a2><a3></a3>`.
std::string nested(int levels, int closed) {
  std::string xml;
  for (int i = 1; i <= levels; ++i) xml += fmt::format("<a{}>", i);
  for (int i = levels; i > levels - closed; --i) xml += fmt::format("</a{}>", i);
  return xml;
}

TEST(NodeReader, Nodes) {
  // The strings are owned, because nested() returns temporaries that a view would outlive.
  struct Case {
    std::string label;
    std::string xml;
    std::string expected;
  };
  // In the first row the pieces "t", "<", "u", "v " and "w" join to "t<uv w": only the space after
  // `<a>` and the one before `</a>` go. The unclosed rows go around the eight names held in near_:
  // with ten open the innermost is in deep_, and after two ends a8 is read from near_ again.
  const Case cases[] = {
      {"text merges across references and comments, trimmed at the element edges",
       "<a> t&lt;u<!--c-->v <?pi x?>w </a>", R"(S:a T"t<uv w" E D)"},
      {"an empty element is a start and an end; text after it keeps its space",
       "<a><b/> w <c></c></a>", R"(S:a S:b E T" w " S:c E E D)"},
      {"pre and code keep their edges, others not", "<pre> p </pre><code>\n c\n</code><i> i </i>",
       R"(S:pre T" p " E S:code T"
 c
" E S:i T"i" E D)"},
      {"text that trims away is no node", "<a>  </a>", "S:a E D"},
      {"cdata is its own node, never merged", "<a>x<![CDATA[ y ]]>z</a>", R"(S:a T"x" C" y " T"z" E D)"},
      {"several resolved attribute values stay readable",
       "<a p=\"&lt;1\" q=\"plain\" r=\"&amp;&amp;\" s=\"long text with &quot;quotes&quot; inside\"/>",
       R"(S:a[p=<1 q=plain r=&& s=long text with "quotes" inside] E D)"},
      {"whitespace around roots is nothing", " \n<a/>\t<b/> ", "S:a E S:b E D"},
      {"text outside elements", "<a/>x", "S:a E F:Unexpected text"},
      {"reference outside elements", "&amp;<a/>", "F:Unexpected entity reference"},
      {"cdata outside elements", "<![CDATA[x]]>", "F:Unexpected CData"},
      {"end tag without a start tag", "</a>", "F:Unexpected end tag a"},
      {"unknown entity", "<a>&nbsp;</a>", "S:a F:Unknown entity reference 'nbsp'."},
      {"duplicate attribute", "<a x=\"1\" x=\"2\"/>", "F:Duplicate 'x' attribute"},
      {"a bad value comes before the duplicate it is on", "<a x=\"1\" x=\"&bad;\"/>",
       "F:Unknown entity `&bad;` at line 1, column 13"},
      {"unclosed, shallow", nested(3, 0), "S:a1 S:a2 S:a3 F:Expected an end tag for element 'a3'"},
      {"unclosed, deeper than the names kept inline", nested(10, 0),
       "S:a1 S:a2 S:a3 S:a4 S:a5 S:a6 S:a7 S:a8 S:a9 S:a10 F:Expected an end tag for element 'a10'"},
      {"unclosed after closing back into the inline names", nested(10, 2),
       "S:a1 S:a2 S:a3 S:a4 S:a5 S:a6 S:a7 S:a8 S:a9 S:a10 E E F:Expected an end tag for element 'a8'"},
      {"the reader's own errors pass through", "<a></b>",
       "S:a F:Mismatched end tag: expected `</a>`, found `</b>` at line 1, column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(nodes(c.xml), c.expected) << c.label;
}

// Failed repeats through a flag, Done because the end of input stays in the reader as an event not
// yet handled. Callers may therefore call next() once too often.
TEST(NodeReader, FailureAndEndRepeat) {
  NodeReader bad("<a>");
  EXPECT_EQ(bad.next(), NodeKind::Start);
  EXPECT_EQ(bad.next(), NodeKind::Failed);
  EXPECT_EQ(bad.next(), NodeKind::Failed);
  EXPECT_EQ(bad.error().message(), "Expected an end tag for element 'a'");

  NodeReader good("<a/>");
  EXPECT_EQ(good.next(), NodeKind::Start);
  EXPECT_EQ(good.next(), NodeKind::End);
  EXPECT_EQ(good.next(), NodeKind::Done);
  EXPECT_EQ(good.next(), NodeKind::Done);
}

TEST(NodeReader, SkipReadsToTheEndOfTheElement) {
  NodeReader r("<r><a x=\"1\"><b>t</b><c/></a>after<d/></r>");
  ASSERT_EQ(r.next(), NodeKind::Start);  // r
  ASSERT_EQ(r.next(), NodeKind::Start);  // a
  EXPECT_EQ(r.attr("x"), "1");
  EXPECT_EQ(r.attr("y"), std::nullopt);
  // Both r and a are open here, and skip() must leave only r.
  EXPECT_EQ(r.depth(), 2u);
  // The count of levels goes 1, 2, 1, 2, 1, 0 over `b`, `c` and the end of a, so the next node is
  // the text behind a.
  ASSERT_TRUE(r.skip());
  EXPECT_EQ(r.depth(), 1u);
  ASSERT_EQ(r.next(), NodeKind::Text);
  EXPECT_EQ(r.text(), "after");
  ASSERT_EQ(r.next(), NodeKind::Start);  // d, empty: open until its End
  EXPECT_EQ(r.depth(), 2u);
  // Only the pending End of the empty element is left to read, which takes the depth back to 1.
  ASSERT_TRUE(r.skip());
  EXPECT_EQ(r.depth(), 1u);
  EXPECT_EQ(r.next(), NodeKind::End);
  EXPECT_EQ(r.next(), NodeKind::Done);

  // A skipped element still has to be well-formed.
  NodeReader broken("<r><a>&bogus;</a></r>");
  ASSERT_EQ(broken.next(), NodeKind::Start);
  ASSERT_EQ(broken.next(), NodeKind::Start);
  // The false result comes with the same error() that reading node by node would give.
  EXPECT_FALSE(broken.skip());
  EXPECT_EQ(broken.error().message(), "Unknown entity reference 'bogus'.");
}

}  // namespace
}  // namespace tansy
