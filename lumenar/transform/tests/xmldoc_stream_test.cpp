// The transforms read from the node reader against the tree transforms on
// the same comments: same content, same failures, same messages.

#include <gtest/gtest.h>

#include "lumenar/transform/tests/sketch.h"
#include "lumenar/transform/xmldoc.h"

namespace lumenar::transform {
namespace {

using testing::sketch;

// Comments whose edges the two paths could read differently.
const char* const kComments[] = {
    // Text: merging, trimming, references, comments, CDATA.
    "<summary>a<!--x--> b &amp; c<![CDATA[ d ]]>e </summary>",
    "<summary>\n  <para>x</para>\n  tail  \n</summary>",
    "<summary><code>  keep  </code><pre> p </pre> <c> a <b>skip</b>b </c></summary>",
    "<summary><p x=\"1\">a<br/>b<img src=\"s\" alt=\"&lt;\" w=\"2\"/></p><para/>  <para>c</para></summary>",
    // Marks and links.
    "<summary><b>x<i>y<u>z</u><s>w</s></i></b><mark>m</mark><sub><sup>q</sup></sub></summary>",
    "<summary><see cref=\"a&amp;b\" data-cref=\"d\" k=\"v\">t<i>x</i></see><see langword=\"nil\"/>"
    "<a href=\"h\" t=\"1\"><b>go</b></a><paramref name=\"p\"/><typeparamref name=\"T\"/></summary>",
    // Lists and tables, notes.
    "<summary><list type=\"bullet\" k=\"v\"><item>a</item>text<foo>f</foo>"
    "<item><list type=\"number\"><item>n</item></list></item></list></summary>",
    "<summary><list type=\"table\"><listheader><term>a</term></listheader>junk<item>"
    "<description><note type=\"tip\">n</note></description><term>t</term><x>skipped</x></item>"
    "<listheader><term>b</term></listheader></list></summary>",
    "<summary><note type=\"security\" x=\"1\">s<note>in<para>p</para></note></note><note type=\"\"/></summary>",
    // Failing lists empty their own section only, wherever they are.
    "<summary><para>x</para><list type=\"table\"><item><term><list/></term></item></list>tail</summary>"
    "<remarks>ok</remarks>",
    "<summary><note><list type=\"x\"><item><b>deep</b></item></list></note><para>after</para></summary>",
    "<summary>a<list type=\"Bullet\"/>b</summary><example><list type=\"number\"/></example>",
    "<summary><b><list/></b></summary>",
    // Several roots, attributes, empty ones.
    "<summary>a</summary><remarks>b</remarks><param name=\"x\">c</param>",
    "<summary/><seealso cref=\"T:X\"/><seealso href=\"u\">guide <b>here</b></seealso>",
    "",
    " <!-- only a comment --> ",
    // Not well-formed.
    "<summary>a</summary>x",
    "<summary><b>open</summary>",
    "<summary a=\"1\" a=\"2\"/>",
    "<summary>&nbsp;</summary>",
    "<summary><list type=\"bullet\"><item>&bogus;</item></list></summary>",
    "<summary><list/><b>",
};

// Each top-level element as the stream reads it, before any later error.
struct Read {
  // Filled for each element in both modes, while only one of the two vectors below is used,
  // depending on inline_level.
  std::optional<model::LinkTarget> target;
  std::vector<model::Block> blocks;
  std::vector<model::Inline> inlines;
};

// Reads every top-level element of `xml` as blocks (or, with `inline_level`,
// as inlines); the error message, empty when well-formed.
std::string read_stream(std::string_view xml, bool inline_level, std::vector<Read>& out) {
  tansy::NodeReader nodes(xml);
  while (true) {
    switch (nodes.next()) {
      case tansy::NodeKind::Start: {
        Read r;
        // Taken while the reader is still on the start node, since reading the children moves it
        // on.
        r.target = parse_link_target(nodes.attributes());
        // Both readers have to consume the element's end as well, or the next turn of the loop
        // would meet a node that is no start and land in the default case. Italic is a starting
        // mark that the tree side is given too, so the test also shows that marks passed in reach
        // the inlines.
        const bool ok = inline_level ? read_inline_children(nodes, model::MarkSet::of(model::TextMark::Italic), r.inlines)
                                     : read_doc_element(nodes, r.blocks);
        // The element being read is not added, so out holds only elements that were read
        // completely.
        if (!ok) return nodes.error().message();
        out.push_back(std::move(r));
        break;
      }
      case tansy::NodeKind::Done: return {};
      case tansy::NodeKind::Failed: return nodes.error().message();
      // ADD_FAILURE is used because the fatal gtest macros can't be used in a function that
      // returns a value; the return then ends the loop.
      default: ADD_FAILURE() << "a node that is no element at the top level"; return {};
    }
  }
}

TEST(XmlDocStream, SectionsAndInlinesMatchTheTreeTransform) {
  for (const char* xml : kComments) {
    SCOPED_TRACE(xml);
    // Built once and shared by both modes, so the transforms below get a const element and must
    // not consume it.
    auto tree = tansy::build_element_tree(xml);
    for (const bool inline_level : {false, true}) {
      std::vector<Read> read;
      const std::string error = read_stream(xml, inline_level, read);
      // Only the message is compared here. The stream may already have delivered elements, as with
      // "<summary>a</summary>x", where the error comes after a complete summary, while the tree
      // side has nothing to hold them against.
      if (!tree) {
        EXPECT_EQ(error, tree.error().message());
        EXPECT_FALSE(error.empty());
        continue;
      }
      EXPECT_EQ(error, "");
      // Fatal, because the loop uses one index for both sequences.
      ASSERT_EQ(read.size(), tree->size());
      for (std::size_t i = 0; i < read.size(); ++i) {
        const tansy::Element& element = (*tree)[i];
        EXPECT_EQ(read[i].target, parse_link_target(element));
        if (inline_level) {
          auto expected = transform_inline_children(element, model::MarkSet::of(model::TextMark::Italic));
          // Lists with a missing or unknown type occur among the comments, yet the inline
          // transform must succeed for all that parse: a list is an error only at block level.
          ASSERT_TRUE(expected.ok());
          EXPECT_EQ(read[i].inlines, *expected) << sketch(read[i].inlines) << "\n" << sketch(*expected);
        } else {
          // A failing list gives no error here but an empty vector. For the comment with a broken
          // nested list followed by <remarks>ok</remarks>, the stream must therefore drop the
          // blocks it had gathered, skip to the end of the summary and still read the remarks.
          const std::vector<model::Block> expected = transform_doc_element(element);
          EXPECT_EQ(read[i].blocks, expected) << sketch(read[i].blocks) << "\n" << sketch(expected);
        }
      }
    }
  }
}

TEST(XmlDocStream, NestingAsDeepAsTheReaderAllows) {
  // 255 levels inside the root: the reader's limit is 256 open elements.
  for (const std::string name : {"note", "b", "list"}) {
    // With the root, 255 notes or marks make exactly 256 open elements. A list level opens <list>
    // and <item>, so 127 levels make 254 and the root 255; one more level would need 257 and pass
    // the limit.
    const int levels = name == "list" ? 127 : 255;  // a list level is two elements
    std::string xml = "<summary>";
    for (int i = 0; i < levels; ++i) xml += "<" + name + (name == "list" ? " type=\"bullet\"><item>" : ">");
    xml += "deep";
    // All levels have the same name, so repeating one closing string is enough to nest correctly.
    for (int i = 0; i < levels; ++i) xml += name == "list" ? "</item></list>" : "</" + name + ">";
    xml += "</summary>";
    SCOPED_TRACE(name);
    auto element = tansy::Element::parse(xml);
    ASSERT_TRUE(element.ok()) << element.error().message();
    const std::optional<std::vector<model::Block>> blocks = transform_doc_root(xml);
    ASSERT_TRUE(blocks.has_value());
    // The tree is built from the same string and handed over by move, as it is not needed again.
    EXPECT_EQ(*blocks, transform_doc_element(std::move(*element)));
  }
}

// Takes the comments as single documents. The test doesn't say which of them are valid, such as
// the empty one or those with several roots, only that both ways must agree.
TEST(XmlDocStream, SingleRootLikeElementParse) {
  for (const char* xml : kComments) {
    SCOPED_TRACE(xml);
    auto element = tansy::Element::parse(xml);
    const std::optional<std::vector<model::Block>> blocks = transform_doc_root(xml);
    // No value means that parsing failed. A well-formed root whose list fails still has a value,
    // namely an empty vector, so the two outcomes must not be merged.
    ASSERT_EQ(blocks.has_value(), element.ok());
    if (blocks) {
      EXPECT_EQ(*blocks, transform_doc_element(std::move(*element)));
    }
  }
}

}  // namespace
}  // namespace lumenar::transform
