// Comment sections and the Markdown of a comment: goldens for every tag,
// and a real CommonMark reader that shows what a hover would show.

#include "korvex/analysis/doc_markdown.h"

#include <gtest/gtest.h>
#include <md4c-html.h>

#include "korvex/analysis/doc_sections.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace korvex::analysis {
namespace {

// The resolved references the Markdown tests share: a target with a location becomes a command
// link, one without becomes a code span. A cref that is not a key here, such as the one with the
// bar in the goldens, is the third case.
ResolvedCrefs sample_links() {
  ResolvedCrefs links;
  links["T:U.TBase"] = ResolvedCref{"TBase", "T:U.TBase", "U.TBase<T>",
                                    CrefLocation{"file:///src/U.pas", {4, 2, 9, 6}, {4, 2, 4, 7}}};
  // Without a location there is nothing to jump to, so the output shows the cref itself, or the
  // element's own text if it has one.
  links["T:U.TNoLoc"] = ResolvedCref{"TNoLoc", "T:U.TNoLoc", "U.TNoLoc", std::nullopt};
  return links;
}

// The argument expected in the command link to T:U.TBase: a JSON array holding one location link.
// It is compared as text, so the order of the keys and the lack of spaces count as well as the
// values.
const char kArgs[] =
    R"([{"targetUri":"file:///src/U.pas","targetRange":{"start":{"line":4,"character":2},"end":{"line":9,"character":6}},"targetSelectionRange":{"start":{"line":4,"character":2},"end":{"line":4,"character":7}}}])";

// Expected Markdown of a link to T:U.TBase. The text goes in as given, so callers pass it already
// escaped, as the case with [base] does. The title carries backslashes before its angle brackets,
// which a CommonMark reader takes off again.
std::string link_to_base(std::string_view text) {
  return "[" + std::string(text) + "](command:vellum.goToLocations?" + percent_encode(kArgs) + " \"U.TBase\\<T\\>\")";
}

TEST(CommentSections, SortedIntoTheFixedOrderFromDirectChildrenOnly) {
  struct Case {
    const char* xml;
    std::vector<std::pair<CommentSectionKind, size_t>> sections;  // kind, node count
  };
  using K = CommentSectionKind;
  // In turn: input order gives way to the fixed order and two examples share one section; a
  // repeated returns keeps one node; a param nested in remarks makes no section; Summary with a
  // capital, bare text and an XML comment make none; and eleven tags in scrambled order come out
  // sorted.
  const Case cases[] = {
      {"<doc><remarks/><summary/><example/><example/></doc>", {{K::Summary, 1}, {K::Remarks, 1}, {K::Examples, 2}}},
      {"<doc><returns>a</returns><returns>b</returns></doc>", {{K::Returns, 1}}},
      {"<doc><remarks><param name='x'/></remarks></doc>", {{K::Remarks, 1}}},
      {"<doc><Summary/>text<!-- c --></doc>", {}},
      {"<doc><seealso/><threadsafety/><exception/><value/><returns/><param/><typeparam/><example/>"
       "<remarks/><preliminary/><summary/></doc>",
       {{K::Summary, 1}, {K::Preliminary, 1}, {K::Remarks, 1}, {K::Examples, 1}, {K::TypeParams, 1},
        {K::Params, 1}, {K::Returns, 1}, {K::Value, 1}, {K::Exceptions, 1}, {K::ThreadSafety, 1}, {K::SeeAlso, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    support::Result<DocXmlTree> tree = DocXmlTree::parse(c.xml);
    ASSERT_TRUE(tree) << tree.error().message();
    std::vector<CommentSection> got = comment_sections(*tree, tree->root());
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.sections.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.sections[i].first) << i;
      EXPECT_EQ(got[i].nodes.size(), c.sections[i].second) << i;
    }
  }
  // The last of two returns elements counts.
  support::Result<DocXmlTree> two = DocXmlTree::parse("<doc><returns>a</returns><returns>b</returns></doc>");
  // A section holds node numbers, not nodes, so the text takes two lookups in the tree: the kept
  // returns element, then its first child, the text node.
  const uint32_t kept = comment_sections(*two, two->root())[0].nodes[0];
  EXPECT_EQ(two->node(two->node(kept).children[0]).text, "b");
}

// Known types map to a longer title; an unknown one such as custom comes back unchanged.
TEST(CommentSections, NoteTitles) {
  EXPECT_EQ(note_title("important"), "Important Note");
  EXPECT_EQ(note_title("bcb"), "C++ Builder Note");
  EXPECT_EQ(note_title("caller"), "Notes to Callers");
  EXPECT_EQ(note_title("Warning"), "Warning");
  EXPECT_EQ(note_title("custom"), "custom");
}

// Compares the Markdown byte for byte, trailing line breaks included. The input is a fragment
// without a doc root, so several sections may stand side by side.
TEST(Markdown, Goldens) {
  const ResolvedCrefs links = sample_links();
  struct Case {
    const char* name;
    std::string xml;
    std::string md;
  };
  // Some rules the cases fix: a summary gets no heading; a param without a name or an exception
  // without a cref is dropped; a bullet item without a description leaves only an empty line; a
  // table row needs both term and description. Code that holds three backticks gets a fence of
  // four. In the escaping case the dot after 2 and 10 gets a backslash because the number opens
  // its line and white space follows, while 3.5 and n. stay as they are.
  const std::vector<Case> cases = {
      {"summary only, whitespace kept", "<summary> Hi <b>there</b> y\n</summary>", " Hi **there** y\n"},
      {"summary and remarks", "<remarks>R</remarks><summary>S</summary>", "S\n#### Remarks\nR"},
      {"preliminary", "<preliminary>soon</preliminary>", "> **Note:** \nsoon"},
      {"examples", "<example>a</example><example>b</example>", "#### Examples\na\nb\n"},
      {"params", "<param name=\"A\">first</param><param>second</param>", "#### Parameters\n- `A`: first\n"},
      {"type params", "<typeparam name=\"T\">item</typeparam>", "#### Type Parameters\n- `T`: item\n"},
      {"returns, value, thread safety",
       "<threadsafety>safe</threadsafety><value>v</value><returns>r</returns>",
       "#### Returns\nr\n#### Value\nv\n#### Thread Safety\nsafe"},
      {"exceptions", "<exception cref=\"T:U.TBase\">when</exception><exception>x</exception>",
       "#### Exceptions\n- " + link_to_base("TBase") + ": when\n"},
      {"see also", "<seealso cref=\"T:U.TNoLoc\"/><seealso href=\"http://e.org\">E</seealso>",
       "#### See Also\n- `T:U.TNoLoc`\n- [E](http://e.org)\n"},
      {"see with location", "<summary><see cref=\"T:U.TBase\"/></summary>", link_to_base("TBase")},
      {"see with its own text", "<summary><see cref=\"T:U.TBase\">the [base]</see></summary>",
       link_to_base("the \\[base\\]")},
      {"see without location", "<summary><see cref=\"T:U.TNoLoc\"/></summary>", "`T:U.TNoLoc`"},
      {"see not in the map, bar", "<summary><see cref=\"!:U|TList{T}\"/></summary>", "`!:U.TList{T}`"},
      {"langword", "<summary><see langword=\"null\"/></summary>", "`null`"},
      {"href", "<summary><see href=\"http://e.org/a_b\">a_b</see></summary>", "[a_b](http://e.org/a_b)"},
      {"command href", "<summary><see href=\"Command:x.y?1\">run</see></summary>", "`run`"},
      {"inline tags",
       "<summary><p>P</p><para>Q</para><strong>s</strong><i>i</i><em>e</em><u>u</u><ins>n</ins>"
       "<c>a_b</c><paramref name=\"x\"/><typeparamref name=\"T\"/><paramref/></summary>",
       "P\nQ\n**s***i**e*<u>u</u><u>n</u>`a_b``x``T`"},
      {"code", "<summary><code>X := 1;</code><code lang=\"cpp\"/></summary>",
       "```pascal\nX := 1;\n```\n```cpp\n```\n"},
      {"code holding a fence", "<summary><code>a ``` b</code></summary>", "````pascal\na ``` b\n````\n"},
      {"note", "<summary><note type=\"caution\">hot</note><note>n</note></summary>",
       "> **Caution:** hot\n> **Note:** n\n"},
      {"img", "<summary><img src=\"a b.png\" alt=\"x_y\"/><img alt=\"no src\"/></summary>", "![x_y](a b.png)"},
      {"unknown elements vanish", "<summary>a<br/><a href=\"x\">link</a>b<!-- c --></summary>", "ab"},
      {"bullets", "<summary><list><item><description>one</description></item><item/>"
                  "<item><description>three</description></item></list></summary>",
       "\n- one\n\n- three\n"},
      {"numbers", "<summary><list type=\"number\"><item><description>a</description></item>"
                  "<item><description>b</description></item><item><description>c</description></item>"
                  "</list></summary>",
       "\n1. a\n2. b\n3. c\n"},
      {"table with header",
       "<summary><list type=\"table\"><listheader><term>T</term><description>D</description></listheader>"
       "<item><term>x</term><description>1</description></item><item><term>lonely</term></item></list></summary>",
       "\n| T | D |\n|---|---|\n| x | 1 |\n\n"},
      {"table without header",
       "<summary><list type=\"table\"><item><term>x</term><description>1</description></item></list></summary>",
       "\n| x | 1 |\n\n"},
      {"escaping",
       "<summary>a+b (c) _d_ #e\n2. x\n 10.\ty 3.5 n. z [k] \\ `q` {v} !w -u *s* &lt;T&gt; ä</summary>",
       "a\\+b \\(c\\) \\_d\\_ \\#e\n2\\. x\n 10\\.\ty 3.5 n. z \\[k\\] \\\\ \\`q\\` \\{v\\} \\!w \\-u \\*s\\* \\<T\\> ä"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<std::string> md = doc_to_markdown(c.xml, links);
    ASSERT_TRUE(md) << md.error().message();
    EXPECT_EQ(*md, c.md);
  }
  // An unclosed element and an undefined entity are errors, unlike the empty comment above, which
  // succeeds with empty text.
  EXPECT_FALSE(doc_to_markdown("<summary>", links));
  EXPECT_FALSE(doc_to_markdown("a &nope; b", links));
}

TEST(Markdown, EscapingHandsBackTextThatNeedsNone) {
  // Nothing here could start markup: the dot in 3.5 is followed by a digit, and the one after n
  // follows a letter.
  EXPECT_EQ(escape_markdown("plain text, 3.5 and n. x"), "plain text, 3.5 and n. x");
  EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
  // Encoding goes byte by byte, so é, two bytes in UTF-8, becomes %C3%A9.
  EXPECT_EQ(percent_encode("[{\"a\" é"), "%5B%7B%22a%22%20%C3%A9");
  EXPECT_EQ(replace_char_with_text("a|b|c", '|', "::"), "a::b::c");
}

// Renders with md4c. The parser flags are 0, which means plain CommonMark without extensions such
// as tables. The library hands over the HTML in pieces through a C callback; the lambda can
// capture nothing, so the string travels through the user pointer.
std::string to_html(std::string_view md) {
  std::string html;
  const int rc = md_html(
      md.data(), static_cast<MD_SIZE>(md.size()),
      [](const MD_CHAR* text, MD_SIZE size, void* user) { static_cast<std::string*>(user)->append(text, size); },
      &html, 0, 0);
  EXPECT_EQ(rc, 0);
  return html;
}

// Undoes percent_encode to get the command's argument back. It expects hex digits after a percent
// sign, as std::stoi throws when it finds no number there.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow, otherwise the percent sign is copied as it is. For %5B, i
    // is 0 and the size 3, so 2 < 3 holds; the digits give 0x5B, an opening bracket, and i skips
    // past them.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// What a CommonMark reader makes of the output: text comes through as
// written, and the command link carries the location link.
TEST(Markdown, ACommonMarkReaderShowsTextLiterallyAndDecodesTheCommandLink) {
  const ResolvedCrefs links = sample_links();
  support::Result<std::string> md =
      doc_to_markdown("<summary>a_b\n2. x\n#x [x] TList&lt;T&gt; *y* <c>a_b&lt;T&gt;</c> "
                      "<see cref=\"T:U.TNoLoc\">TList&lt;T&gt;</see> "
                      "<see cref=\"T:U.TBase\">TList&lt;T&gt;</see></summary>",
                      links);
  ASSERT_TRUE(md);
  const std::string html = to_html(*md);
  // Without its backslashes, *y* would turn into emphasis here.
  EXPECT_EQ(html.find("<em>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<ol"), std::string::npos) << html;
  EXPECT_EQ(html.find("<h1>"), std::string::npos) << html;
  // The entities are HTML's own escaping of the angle brackets. No backslash may show: the reader
  // removes them from plain text but would print them inside a code span, so code must be written
  // without any.
  EXPECT_NE(html.find("a_b\n2. x\n#x [x] TList&lt;T&gt; *y* <code>a_b&lt;T&gt;</code> <code>TList&lt;T&gt;</code>"),
            std::string::npos)
      << html;
  const std::string prefix = "<a href=\"command:vellum.goToLocations?";
  const size_t at = html.find(prefix);
  ASSERT_NE(at, std::string::npos) << html;
  // The encoded argument holds its quotes as %22, so the first plain quote after the prefix closes
  // the href attribute.
  const size_t end = html.find('"', at + prefix.size());
  const std::string arg = percent_decode(std::string_view(html).substr(at + prefix.size(), end - at - prefix.size()));
  EXPECT_EQ(arg, kArgs);
  support::Result<support::json::Value> json = support::json::parse(arg);
  ASSERT_TRUE(json) << json.error().message();
  // Title and link text are escaped separately, so both are checked for their angle brackets.
  EXPECT_NE(html.find("title=\"U.TBase&lt;T&gt;\">TList&lt;T&gt;</a>"), std::string::npos) << html;
}

// Comments wrap lines wherever they like: white space at the edges of
// emphasis, code and links must not keep a CommonMark reader from seeing
// them, and a line break inside a link text or a code span must not start a
// block of its own.
TEST(Markdown, InlineMarkupSpanningLinesStaysInline) {
  struct Case {
    const char* xml;
    const char* html;        // what the reader makes of it, in the paragraph
    const char* never = "";  // markup that must not appear
  };
  // White space at the edge of an element moves outside the markers, because CommonMark does not
  // open emphasis before a space: the b around a line break and False gives a space, then the
  // strong word. An element holding only blanks leaves a single space and no markers. Line breaks
  // inside code or link text become a space, or the next line's dash, hash or 1. would begin a
  // list or heading.
  const Case cases[] = {
      {"<summary>Returns <b>\n  False</b> when empty.</summary>", "Returns <strong>False</strong> when empty."},
      {"<summary><i> note </i>x</summary>", "<em>note</em> x"},
      {"<summary>a<u>\n b\n</u>c</summary>", "a <u>b</u> c"},
      {"<summary>x<b>  </b>y</summary>", "x y", "<strong>"},
      {"<summary>A <c>\n  x\n  - y</c> b</summary>", "A <code>x - y</code> b", "<ul>"},
      {"<summary>See <see cref=\"T:U.TNoLoc\">the\n  - list</see> here</summary>", "See <code>the - list</code> here",
       "<ul>"},
      {"<summary>See <see cref=\"T:U.TBase\">the\n  # base</see>.</summary>", ">the # base</a>.", "<h1>"},
      {"<summary><see href=\"http://x/\">multi\n  1. line</see></summary>", "<a href=\"http://x/\">multi 1. line</a>",
       "<ol"},
  };
  const ResolvedCrefs links = sample_links();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    support::Result<std::string> md = doc_to_markdown(c.xml, links);
    ASSERT_TRUE(md);
    const std::string html = to_html(*md);
    // A substring search, so the expected HTML leaves out the paragraph tags around it.
    EXPECT_NE(html.find(c.html), std::string::npos) << *md << "\n" << html;
    // An empty string, the default, means the case has no forbidden markup.
    if (*c.never) {
      EXPECT_EQ(html.find(c.never), std::string::npos) << html;
    }
  }
}

}  // namespace
}  // namespace korvex::analysis
