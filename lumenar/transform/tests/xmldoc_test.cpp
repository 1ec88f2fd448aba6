/*
 * Checks how the markup inside a documentation section turns into blocks and inlines, comparing
 * sketches with expected strings. The table test goes through section, which wraps a fragment in a
 * root, parses it and runs transform_doc_element, where a bad list shows only as an empty result.
 * The second test calls transform_xmldoc on the child nodes instead, because that one returns the
 * error and its message can be checked.
 */
#include "lumenar/transform/xmldoc.h"

#include <gtest/gtest.h>

#include "lumenar/transform/tests/sketch.h"

namespace lumenar::transform {
namespace {

using testing::sketch;

// The wrapper gives the fragment the single root that the parser needs, so a case may start with
// bare text or hold several elements. It doesn't show in the sketch. If parsing fails, the
// returned marker matches no expected string, so the case fails without reading a missing element.
std::string section(const std::string& body) {
  auto e = tansy::Element::parse("<summary>" + body + "</summary>");
  EXPECT_TRUE(e.ok()) << body;
  if (!e.ok()) return "<parse error>";
  return sketch(transform_doc_element(std::move(*e)));
}

TEST(XmlDocTest, SectionsBecomeBlocks) {
  struct Case {
    const char* label;
    const char* xml;
    // An empty string means a section with no blocks. One bad list causes that for everything
    // around it: with "a<list type="Bullet"/>" even the text "a" is lost, because list types are
    // case-sensitive.
    const char* expected;
  };
  // Some results are easy to misread. A note type that isn't known, such as "Warning" with a
  // capital, becomes a plain note with the type as its title. With both cref and data-cref, the
  // target shows data-cref as the reference and cref as the resolved uid, so X and Y give
  // "cref:Y=>X"; data-cref alone gives no target. Otherwise href is taken before xref, and xref
  // before langword.
  const Case cases[] = {
      {"implicit paragraph keeps blanks and marks", "Hello <b>big</b> world",
       R"(P{"Hello " "big"+b " world"})"},
      {"text between paragraphs is its own paragraph", "<para>A</para>B<para>C</para>",
       R"(P{"A"} P{"B"} P{"C"})"},
      {"paragraph attributes kept, nested para is transparent", "<para id=\"x\">a<para>b</para></para>",
       R"(P{"a" "b"}@id=x)"},
      {"notes: case-sensitive type, titles, nesting",
       "<note type=\"Warning\">w</note><note type=\"security\" x=\"1\">s<note>in</note></note><note type=\"\"/>",
       R"(ALERT<note,"Warning">{P{"w"}} ALERT<important,"Security Note">{P{"s"} ALERT<note,"Note">{P{"in"}}}@x=1 ALERT<note,"">{})"},
      {"note titles from the table", "<note type=\"bcb\"/><note type=\"implement\"/><note type=\"caution\"/>",
       R"(ALERT<note,"C++ Builder Note">{} ALERT<note,"Notes to Implementers">{} ALERT<caution,"Caution">{})"},
      {"bullet list drops header, term and description run together",
       "<list type=\"bullet\" k=\"v\"><listheader><term>H</term></listheader><item><term>A</term><description>B</description></item>x</list>",
       R"(UL{"A" "B"}@k=v)"},
      {"number list", "<list type=\"number\"><item>one</item><item><b>two</b></item></list>",
       R"(OL{"one"|"two"+b})"},
      {"table list with header and cells as blocks",
       "<list type=\"table\"><listheader><term>T</term><description>D</description></listheader>"
       "<item><term>A</term><description>B<para>C</para></description></item></list>",
       R"(TABLE{H[P{"T"}|P{"D"}] R[P{"A"}|P{"B"} P{"C"}]})"},
      {"later listheader replaces earlier, no header without one",
       "<list type=\"table\"><listheader><term>1</term></listheader><listheader><term>2</term></listheader></list>"
       "<list type=\"table\"><item><term>x</term></item></list>",
       R"(TABLE{H[P{"2"}]} TABLE{ R[P{"x"}]})"},
      {"list without type empties the whole section", "<para>kept?</para><note><list><item>x</item></list></note>", ""},
      {"unknown list type empties the whole section", "a<list type=\"Bullet\"/>", ""},
      {"code text skips child elements, language wins over lang",
       "<code language=\"pascal\" lang=\"c\" id=\"1\">a<b>x</b>c</code><code lang=\"c\">  x\n y </code><code>z</code>",
       R"(CODE<pascal>"ac"@id=1 CODE<c>"  x
 y " CODE<->"z")"},
      {"see with data-cref keeps data-cref in attrs",
       "<see cref=\"X\" data-cref=\"Y\" other=\"o\">T</see>", R"(P{LINK<cref:Y=>X>@data-cref=Y@other=o{"T"}})"},
      {"see targets by priority", "<see href=\"h\" xref=\"x\"/><see xref=\"x\" langword=\"l\"/><see langword=\"nil\"/><see data-cref=\"d\"/>",
       R"(P{LINK<href:h>{} LINK<xref:x>{} LINK<langword:nil>{} LINK<->@data-cref=d{}})"},
      // An image without a source (a refused one's is dropped) is its
      // alternative text, or nothing.
      {"a and img", "<a href=\"u\" t=\"1\">go</a><a>none</a><img src=\"s\" alt=\"a\" w=\"2\"/><img/><img alt=\"logo\"/>",
       R"(P{LINK<href:u>@t=1{"go"} LINK<->{"none"} IMG<s,a>@w=2 "logo"})"},
      {"marks accumulate and apply to every inline",
       "<b>x<i>y<br/><c>k</c><paramref name=\"p\"/><typeparamref/></i></b><b></b><sub><sup>q</sup></sub>",
       R"(P{"x"+b "y"+b+i BR+b+i `k`+b+i $p+b+i %+b+i "q"+sup+sub})"},
      {"unknown elements are transparent at both levels", "<foo a=\"1\">t<strong>s</strong></foo><summary>in</summary>",
       R"(P{"t" "s"+b "in"})"},
      {"cdata at block level is text", "<![CDATA[<raw>]]>", R"(P{"<raw>"})"},
      {"whitespace between blocks is a paragraph", "<para>a</para> <para>b</para>", R"(P{"a"} P{" "} P{"b"})"},
  };
  // Not fatal, so one run reports every case that differs, each with its label.
  for (const Case& c : cases) EXPECT_EQ(section(c.xml), c.expected) << c.label;
}

TEST(XmlDocTest, BlockTransformReportsListErrors) {
  // Only the children are passed on, so the <s> root is just a holder and its name plays no part.
  // They can be moved out because the element is local to the lambda.
  auto run = [](const char* xml) {
    auto e = tansy::Element::parse(xml);
    EXPECT_TRUE(e.ok());
    return transform_xmldoc(std::move(e->children));
  };
  // The good paragraph before the list doesn't save the result: the transform returns an error and
  // no partial blocks.
  auto r = run("<s><para>a</para><list/></s>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Expect attribute 'type' for list node");
  // The outer table is valid and the bad list sits inside one of its cells, so the error has to
  // travel up through cell, row and table. The message names the inner type, "grid".
  r = run("<s><list type=\"table\"><item><description><list type=\"grid\"/></description></item></list></s>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Unknown list type 'grid'");
}

}  // namespace
}  // namespace lumenar::transform
