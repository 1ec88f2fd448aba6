/*
 * Drives XmlWriter through short documents and compares the whole output as one string, so line
 * breaks and indentation count as much as the markup. The cases cover escaping, nesting, both ways
 * to close an element, the indentation styles, reuse after reset and the panics on misuse. The
 * text compared comes from finish, which also closes whatever a test left open.
 */
#include "support/xml/writer.h"

#include <gtest/gtest.h>

#include "support/error/panic.h"

namespace support::xml {
namespace {

TEST(XmlWriter, WritesIndentedElementsTextAndAttributes) {
  XmlWriter w;
  w.start_element("topic");
  w.text_element("title", "A < B & C");
  w.start_element("api");
  w.attribute("name", "x\"y\tz\n");
  w.start_element("typeParameters");
  w.start_element("typeParameter");
  w.attribute("name", "T");
  // The start tag is still open here and end_element asks for no short form, so the end tag
  // follows at once on the same line, without an indent.
  w.end_element();
  w.end_element();
  w.end_element();
  w.start_element("doc");
  w.raw("<para>kept</para>");
  w.end_element();
  w.start_element("empty");
  w.close_element(true);
  EXPECT_EQ(w.finish(),
            "<topic>\n"
            "    <title>A &lt; B &amp; C</title>\n"
            "    <api name=\"x&quot;y&#x9;z&#xA;\">\n"
            "        <typeParameters>\n"
            "            <typeParameter name=\"T\"></typeParameter>\n"
            "        </typeParameters>\n"
            "    </api>\n"
            "    <doc><para>kept</para></doc>\n"
            "    <empty />\n"
            "</topic>\n");
  EXPECT_EQ(w.depth(), 0u);
}

TEST(XmlWriter, IndentStyles) {
  struct Case {
    XmlWriter::IndentStyle style;
    uint8_t width;
    std::string expected;
  } cases[] = {
      {XmlWriter::IndentStyle::None, 4, "<a>\n<b>t</b>\n</a>\n"},
      {XmlWriter::IndentStyle::Spaces, 2, "<a>\n  <b>t</b>\n</a>\n"},
      {XmlWriter::IndentStyle::Tabs, 4, "<a>\n\t<b>t</b>\n</a>\n"},
  };
  for (const Case& c : cases) {
    XmlWriter w;
    w.set_indent(c.style, c.width);
    w.start_element("a");
    w.text_element("b", "t");
    // The style is streamed as a number to tell which case failed.
    EXPECT_EQ(w.finish(), c.expected) << static_cast<int>(c.style);
  }
}

// One writer serves many documents: finish closes what is open, innermost
// first; reset starts the next document from nothing.
TEST(XmlWriter, FinishAndReset) {
  XmlWriter w;
  w.start_element("outer");
  w.start_element("inner");
  EXPECT_EQ(w.finish(), "<outer>\n    <inner></inner>\n</outer>\n");
  EXPECT_EQ(w.open_elements(), 0u);
  EXPECT_EQ(w.depth(), 0u);
  w.reset();
  EXPECT_EQ(w.state(), XmlWriter::State::Empty);
  EXPECT_TRUE(w.buffer().empty());
  w.text_element("next", "2");
  EXPECT_EQ(w.finish(), "<next>2</next>\n");
  w.reset();
  EXPECT_EQ(w.finish(), "");
}

TEST(XmlWriter, BrokenInvariantsPanic) {
  XmlWriter w;
  // The panic comes before anything is popped or written, so the same writer can go on to the next
  // check.
  EXPECT_THROW(w.end_element(), support::Panic);
  w.start_element("a");
  w.text("t");
  // Caught by hand because the message is compared too; it must stay equal to the literal in
  // attribute.
  try {
    w.attribute("late", "1");
    ADD_FAILURE() << "no panic";
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "assertion failed: matches!(self.state, State::Element | State::Attribute)");
  }
}

}  // namespace
}  // namespace support::xml
