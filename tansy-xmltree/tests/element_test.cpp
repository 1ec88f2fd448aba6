/*
 * Checks the element tree, its debug forms and XmlIndent, mainly by comparing text. tree() and
 * parsed() turn a result or its error message into one string, so the table tests can list good
 * and bad inputs in the same form and print the input when a row differs. The other tests look at
 * what such a string does not show well: lookup, copies, very large or deep inputs, and every cut
 * of one document.
 */
#include "tansy-xmltree/element.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tansy-xmltree/element_format.h"
#include "tansy-xmltree/xml_indent.h"

namespace tansy {
namespace {

// The debug forms of the top-level elements, one per line, or the error.
std::string tree(std::string_view xml) {
  support::Result<std::vector<Element>> roots = build_element_tree(xml);
  // Messages and trees share the return value, so a row can expect either; an input without
  // elements gives an empty string.
  if (!roots) return roots.error().message();
  std::string out;
  for (const Element& e : *roots) {
    if (!out.empty()) out += '\n';
    out += debug_string(e);
  }
  return out;
}

std::string parsed(std::string_view xml) {
  // Unlike tree(), this goes through the check for a single root, so zero or several roots come
  // back as messages.
  support::Result<Element> root = Element::parse(xml);
  return root ? debug_string(*root) : root.error().message();
}

struct Case {
  std::string_view xml;
  std::string_view expected;
};

// The rows pin down which neighbour causes trimming. In `<p>a <!-- x --> b</p>` the comment trims
// nothing and both spaces remain, giving "a  b". In `<p><pre/> x </p>` the text keeps its leading
// space after the empty element and loses the trailing one before `</p>`. The last row shows that
// `code` protects only text directly inside it, not the text of a nested `b`.
TEST(ElementTree, Whitespace) {
  const Case cases[] = {
      {"<summary>\n  word\n</summary>",
       R"(Element { name: "summary", attributes: {}, children: [Text("word")] })"},
      {"<pre>\n  x\n</pre>", R"(Element { name: "pre", attributes: {}, children: [Text("\n  x\n")] })"},
      {"<code> x </code>", R"(Element { name: "code", attributes: {}, children: [Text(" x ")] })"},
      {"<p>  \n </p>", R"(Element { name: "p", attributes: {}, children: [] })"},
      // Only the edges next to the start and end tags of other elements are trimmed.
      {"<pre> a <b> c </b> d </pre>",
       R"(Element { name: "pre", attributes: {}, children: [Text(" a "), )"
       R"(Element(Element { name: "b", attributes: {}, children: [Text("c")] }), Text(" d ")] })"},
      {"<p> a <br/> c </p>",
       R"(Element { name: "p", attributes: {}, children: [Text("a "), )"
       R"(Element(Element { name: "br", attributes: {}, children: [] }), Text(" c")] })"},
      {"<p>a <!-- x --> b</p>", R"(Element { name: "p", attributes: {}, children: [Text("a  b")] })"},
      {"<p><pre/> x </p>",
       R"(Element { name: "p", attributes: {}, children: [)"
       R"(Element(Element { name: "pre", attributes: {}, children: [] }), Text(" x")] })"},
      {"<p>\r\n\tx\t\r\n</p>", R"(Element { name: "p", attributes: {}, children: [Text("x")] })"},
      {"<code><b> x </b></code>",
       R"(Element { name: "code", attributes: {}, children: [)"
       R"(Element(Element { name: "b", attributes: {}, children: [Text("x")] })] })"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.xml), c.expected) << c.xml;
}

// Numeric references are resolved in attribute values, where '&#65;&#x42;' becomes "AB"; in text
// they are refused, as the Errors test shows. An empty CDATA section is still a node, while text
// that trims to nothing is not. Byte order mark, declaration, comments and processing instructions
// leave no trace in the tree.
TEST(ElementTree, TextReferencesAndCData) {
  const Case cases[] = {
      {"<p>a &amp; b</p>", R"(Element { name: "p", attributes: {}, children: [Text("a & b")] })"},
      {"<p>&lt;&gt;&amp;&apos;&quot;</p>",
       R"(Element { name: "p", attributes: {}, children: [Text("<>&'\"")] })"},
      {"<p>x<![CDATA[ <b> & ]]><![CDATA[y]]> z </p>",
       R"(Element { name: "p", attributes: {}, children: [Text("x"), CData(" <b> & "), CData("y"), Text(" z")] })"},
      {"<p><![CDATA[]]></p>", R"(Element { name: "p", attributes: {}, children: [CData("")] })"},
      {"<a x=\"1 &amp; 2\" y='&#65;&#x42;' z=''/>",
       R"(Element { name: "a", attributes: {"x": "1 & 2", "y": "AB", "z": ""}, children: [] })"},
      {"<x:y/>", R"(Element { name: "x:y", attributes: {}, children: [] })"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c -->\n<a/>\n<?pi x?>\n",
       R"(Element { name: "a", attributes: {}, children: [] })"},
      {" \t\r\n", ""},
      {"<a/><b/>",
       "Element { name: \"a\", attributes: {}, children: [] }\n"
       "Element { name: \"b\", attributes: {}, children: [] }"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.xml), c.expected) << c.xml;
}

// Nested elements among many siblings and several roots: each element ends
// up under its own parent, whatever the parent's list did meanwhile.
TEST(ElementTree, Nesting) {
  // The first row opens an element with children of its own after four siblings are already in the
  // list. The second has five roots, and its plain `<p/>` after k='2' shows that attributes do not
  // carry over to the next element.
  const Case cases[] = {
      {"<r><a><b>1</b></a><a/><a/><a/><a>x<b><c/></b>y</a><a>2</a></r>",
       R"(Element { name: "r", attributes: {}, children: [)"
       R"(Element(Element { name: "a", attributes: {}, children: [)"
       R"(Element(Element { name: "b", attributes: {}, children: [Text("1")] })] }), )"
       R"(Element(Element { name: "a", attributes: {}, children: [] }), )"
       R"(Element(Element { name: "a", attributes: {}, children: [] }), )"
       R"(Element(Element { name: "a", attributes: {}, children: [] }), )"
       R"(Element(Element { name: "a", attributes: {}, children: [Text("x"), )"
       R"(Element(Element { name: "b", attributes: {}, children: [)"
       R"(Element(Element { name: "c", attributes: {}, children: [] })] }), Text("y")] }), )"
       R"(Element(Element { name: "a", attributes: {}, children: [Text("2")] })] })"},
      {"<p k='1'><q/></p><p k='2'>t</p><p/><p><q k='3'/></p><p/>",
       R"(Element { name: "p", attributes: {"k": "1"}, children: [)"
       R"(Element(Element { name: "q", attributes: {}, children: [] })] })"
       "\n"
       R"(Element { name: "p", attributes: {"k": "2"}, children: [Text("t")] })"
       "\n"
       R"(Element { name: "p", attributes: {}, children: [] })"
       "\n"
       R"(Element { name: "p", attributes: {}, children: [)"
       R"(Element(Element { name: "q", attributes: {"k": "3"}, children: [] })] })"
       "\n"
       R"(Element { name: "p", attributes: {}, children: [] })"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.xml), c.expected) << c.xml;
}

// 200,000 names make about 20 billion pairs, so a quadratic search for duplicates would show as a
// test that hardly ends.
TEST(ElementTree, ManyAttributes) {
  // Checked pairwise, 200,000 attributes would take minutes.
  std::string text = "<a";
  // The tag is left open so that both uses below can add their own ending.
  for (int i = 0; i < 200'000; ++i) text += fmt::format(" x{}=\"1\"", i);
  support::Result<std::vector<Element>> roots = build_element_tree(text + "/>");
  // Stops the test here on an error, since the lines below read the value of the result.
  ASSERT_TRUE(roots) << roots.error().message();
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ((*roots)[0].attributes.size(), 200'000u);
  // Repeats the last name, x199999, so the duplicate is found only behind all the others.
  EXPECT_EQ(tree(text + " x199999=\"2\"/>"), "Duplicate 'x199999' attribute");
}

// The order of checks matters for tags with two faults. With x="1" x="2" y="&bad;" the duplicate
// is reported before y is resolved, but with x="&bad;" x="2" the bad value comes first. Messages
// that give a line and column come from the reader; the tree's own have none.
TEST(ElementTree, Errors) {
  const Case cases[] = {
      {"text<a/>", "Unexpected text"},
      {"<a/>x", "Unexpected text"},
      {"<a x=\"1\" x=\"2\"/>", "Duplicate 'x' attribute"},
      {"<a y=\"1\" x=\"2\" y=\"3\"></a>", "Duplicate 'y' attribute"},
      {"<a x=\"1\" x=\"2\" y=\"&bad;\"/>", "Duplicate 'x' attribute"},
      {"<p>&#65;</p>", "Unknown entity reference '#65'."},
      {"<p>&nbsp;</p>", "Unknown entity reference 'nbsp'."},
      {"<a>", "Expected an end tag for element 'a'"},
      {"<a><b>x</b>", "Expected an end tag for element 'a'"},
      {"</b>", "Unexpected end tag b"},
      {"<a/></b>", "Unexpected end tag b"},
      {"<![CDATA[x]]><a/>", "Unexpected CData"},
      {"&amp;<a/>", "Unexpected entity reference"},
      // The reader's errors pass through with its own texts.
      {"<a x=\"&bad;\" x=\"2\"/>", "Unknown entity `&bad;` at line 1, column 7"},
      {"<a></b>", "Mismatched end tag: expected `</a>`, found `</b>` at line 1, column 4"},
      {"<a>\n\xFF</a>", "Invalid UTF-8 at line 2, column 1"},
      {"<a \xFF='1'/>", "Invalid UTF-8 at line 1, column 4"},
      {"<!DOCTYPE a><a/>", "Document type declarations are not supported at line 1, column 1"},
      {"<a x=1/>", "Expected a quoted value for the attribute `x` at line 1, column 6"},
      // An error after text that was read ahead still ends the build.
      {"<a>x</a b>", "Expected `>` to close the end tag `</a` at line 1, column 9"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.xml), c.expected) << c.xml;
}

// With three roots the message shows only the first two, a and c. Input without a root is an error
// here, although build_element_tree accepts it as an empty list.
TEST(ElementTree, Parse) {
  const Case cases[] = {
      {"<a>t</a>", R"(Element { name: "a", attributes: {}, children: [Text("t")] })"},
      {"", "No root element found"},
      {"<!-- only a comment -->", "No root element found"},
      {"<a x=\"&quot;\">t<b/></a><c/><d/>",
       "Multiple root elements found:\n"
       R"(Element { name: "a", attributes: {"x": "\""}, children: [Text("t"), )"
       R"(Element(Element { name: "b", attributes: {}, children: [] })] })"
       "\n"
       R"(Element { name: "c", attributes: {}, children: [] })"},
      {"<a>", "Expected an end tag for element 'a'"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.xml), c.expected) << c.xml;
}

TEST(ElementTree, WalkAndLookup) {
  support::Result<Element> root = Element::parse("<a Href='x' href='y'><b>1</b>2<![CDATA[3]]></a>");
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->name, "a");
  EXPECT_EQ(root->attr("href"), "y");
  EXPECT_EQ(root->attr("Href"), "x");
  EXPECT_EQ(root->attr("HREF"), std::nullopt);
  // The children are `b`, the text 2 and the CDATA section 3; the count must hold before they are
  // indexed.
  ASSERT_EQ(root->children.size(), 3u);
  // Index 0 is Element, the first alternative of the variant, so reordering the alternatives of
  // Node breaks this line.
  EXPECT_EQ(root->children[0].index(), 0u);
  EXPECT_EQ(std::get<Text>(root->children[1]).text, "2");
  EXPECT_EQ(std::get<CData>(root->children[2]).text, "3");
  EXPECT_EQ(fmt::format("{}", root->children[1]), R"(Text("2"))");
  // DebugFormatter skips the '?', so this form and the plain "{}" above give the same kind of
  // output.
  EXPECT_EQ(fmt::format("{:?}", std::get<Element>(root->children[0])),
            R"(Element { name: "b", attributes: {}, children: [Text("1")] })");

  // The copy owns its children: changing a text inside it must leave the root as it was, and the
  // comparison must look into the children to notice.
  Element copy = *root;
  EXPECT_EQ(copy, *root);
  std::get<Text>(copy.children[1]).text = "changed";
  EXPECT_NE(copy, *root);
}

TEST(ElementTree, DeepNestingIsRefused) {
  std::string deep;
  // None of the tags is closed, so a missing depth check would show as another message.
  for (int i = 0; i < 10000; ++i) deep += "<d>";
  support::Result<std::vector<Element>> r = build_element_tree(deep);
  ASSERT_FALSE(r.ok());
  // Each `<d>` takes three columns, so 256 of them fill columns 1 to 768 and the first one too
  // deep starts at 769.
  EXPECT_EQ(r.error().message(), "Elements are nested deeper than 256 levels at line 1, column 769");
}

// With 2 and 3, Spaces gives 2 × 3 = 6 characters, Tabs uses only the second number and None
// ignores both. The extra parentheses are needed because the macro would take the commas inside
// the braces as separators of its own arguments.
TEST(XmlIndent, Text) {
  EXPECT_EQ((XmlIndent{XmlIndentKind::None, 2, 3}.text()), "");
  EXPECT_EQ((XmlIndent{XmlIndentKind::Spaces, 2, 3}.text()), "      ");
  EXPECT_EQ((XmlIndent{XmlIndentKind::Tabs, 2, 3}.text()), "\t\t\t");
}

}  // namespace
}  // namespace tansy

namespace tansy {
namespace {

// Every prefix of a document either builds or fails with one error; none
// crashes, and a failing build returns no elements.
TEST(ElementTree, EveryPrefix) {
  // Holds a declaration, references in an attribute and in text, CDATA, a comment, an empty
  // element and a two-byte UTF-8 character, so cuts fall inside each of them, even between the two
  // bytes.
  const std::string doc =
      "<?xml version=\"1.0\"?><doc a=\"1 &amp; 2\"><pre> x &lt; y <![CDATA[z]]></pre>"
      "<!-- c --><e b='&#65;'/>\xC3\xA4</doc>";
  // Runs from the empty input up to and including the full length, the one case that must give the
  // root element.
  for (size_t n = 0; n <= doc.size(); ++n) {
    support::Result<std::vector<Element>> r = build_element_tree(std::string_view(doc).substr(0, n));
    if (n == doc.size()) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->size(), 1u);
    } else if (r.ok()) {
      // Only cuts that leave whole, closed markup (here: just the declaration) build.
      EXPECT_TRUE(r->empty()) << n;
    } else {
      // A failure without a message would look like an empty tree to the helpers above.
      EXPECT_FALSE(r.error().message().empty());
    }
  }
}

}  // namespace
}  // namespace tansy
