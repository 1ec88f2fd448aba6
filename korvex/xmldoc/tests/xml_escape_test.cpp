#include "korvex/xmldoc/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex::xmldoc {
namespace {

TEST(XmlEscape, ReplacesOnlyItsCharacters) {
  struct Case {
    std::string_view input, text, attribute;
  };
  const Case cases[] = {
      {"", "", ""},
      {"plain words", "plain words", "plain words"},
      {"a<b>c&d", "a&lt;b&gt;c&amp;d", "a&lt;b&gt;c&amp;d"},
      {"say \"it's\"", "say \"it's\"", "say &quot;it's&quot;"},
      {"a\r\nb\tc", "a\r\nb\tc", "a&#xD;&#xA;b&#x9;c"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"\x01\x7f", "\x01\x7f", "\x01\x7f"},
      {"<\xC3\xA9>", "&lt;\xC3\xA9&gt;", "&lt;\xC3\xA9&gt;"},
      {"&", "&amp;", "&amp;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_xml(c.input).view(), c.text) << c.input;
    EXPECT_EQ(escape_xml_attribute(c.input).view(), c.attribute) << c.input;
  }
}

TEST(XmlEscape, ReturnsTheInputItselfWhenNothingNeedsEscaping) {
  std::string input = "nothing to do here, it's \"fine\"";
  EscapedText t = escape_xml(input);
  EXPECT_TRUE(t.is_borrowed());
  EXPECT_EQ(t.view().data(), input.data());
  EXPECT_EQ(t.view().size(), input.size());

  std::string attr = "it's fine";
  EscapedText a = escape_xml_attribute(attr);
  EXPECT_TRUE(a.is_borrowed());
  EXPECT_EQ(a.view().data(), attr.data());

  // The double quote needs escaping only in attributes.
  EXPECT_FALSE(escape_xml_attribute(input).is_borrowed());
  EXPECT_FALSE(escape_xml("a&b").is_borrowed());
}

TEST(XmlEscape, OwnedResultSurvivesMoves) {
  // A short owned result lives in the small-string buffer; moving the
  // holder must not leave view() pointing at the old object.
  EscapedText a = escape_xml("<");
  EscapedText b = std::move(a);
  EXPECT_EQ(b.view(), "&lt;");
}

}  // namespace
}  // namespace korvex::xmldoc
