// Content keys of comments: layout aside, what a comment says.

#include <gtest/gtest.h>

#include "korvex/xmldoc/doc_content.h"

namespace korvex::xmldoc {
namespace {

TEST(DocContent, LayoutAsideTheSameContent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      // Line breaks, indentation and runs of spaces.
      {"<summary>A   shape\n  of things.</summary>", "<summary>\n  A shape of things.\n</summary>", true},
      {"<summary>a</summary>\n<remarks>b</remarks>", "<summary>a</summary><remarks>b</remarks>", true},
      // Consecutive see-also lines merged onto one.
      {"<seealso cref=\"A\"/>\n<seealso cref=\"B\"/>", "<seealso cref=\"A\" /><seealso cref=\"B\" />", true},
      // A line break moved inside an inline element.
      {"<para>Call <c>Foo</c>\n  then stop.</para>", "<para>Call <c>Foo\n</c>then stop.</para>", true},
      {"<para>Call\n<c>Foo</c> now.</para>", "<para>Call<c> Foo</c> now.</para>", true},
      // Spaces next to a line break are layout.
      {"<remarks>a.<br/>b</remarks>", "<remarks>a.\n<br />  b</remarks>", true},
      // Self-closing against an explicit end tag; attribute order and quotes.
      {"<see cref=\"TFoo\"/>", "<see cref='TFoo'></see>", true},
      {"<a href=\"x\" title=\"t\">l</a>", "<a title='t' href='x'>l</a>", true},
      // Character references and no-break spaces.
      {"<summary>a &amp; b</summary>", "<summary>a &#38; b</summary>", true},
      {"<summary>a&#160;b</summary>", "<summary>a b</summary>", true},
      // What differs.
      {"<summary>a b</summary>", "<summary>a c</summary>", false},
      {"<summary>ab</summary>", "<summary>a b</summary>", false},
      {"<para>x<b>y</b></para>", "<para>x <b>y</b></para>", false},
      {"<see cref=\"A\"/>", "<see cref=\"B\"/>", false},
      {"<summary>a</summary>", "<remarks>a</remarks>", false},
      {"<summary>a</summary>", "<summary><b>a</b></summary>", false},
      // Code keeps its lines and their indentation.
      {"<code>if X then\n  Y;</code>", "<code>\nif X then  \r\n  Y;\n</code>", true},
      {"<code>if X then\n  Y;</code>", "<code>if X then\n    Y;</code>", false},
      {"<code>a b</code>", "<code>a  b</code>", false},
      // Text that does not read says nothing the other says.
      {"<summary>a", "<summary>a</summary>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(same_doc_content(c.a, c.b), c.same);
    EXPECT_EQ(same_doc_content(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace korvex::xmldoc
