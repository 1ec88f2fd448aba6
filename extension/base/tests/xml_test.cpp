/*
 * Checks that text resources are decoded to UTF-8 according to their byte order mark and that XML
 * loads from them or is refused. Most tests share a small constant resource module whose entries
 * cover well-formed, broken and wrongly encoded data; one uses a document compiled into the
 * program instead. Failures are checked by exception type and, in several cases, by message text.
 */
#include <gtest/gtest.h>

#include <string>

#include "extension/base/resources.h"
#include "extension/base/xml.h"

namespace xml_test {

using namespace extension::base;
using namespace std::string_view_literals;

// The sv suffix keeps the zero bytes of the UTF-16 entries; a bare literal would end at the first
// one. In UTF16LE the bytes 3D D8 00 DE are the surrogates D83D and DE00, which join to U+1F600,
// F0 9F 98 80 in UTF-8.
constexpr TResource kXmlTestResources[] = {
    {"XMLDOCCONFIGURATION", "RCDATA", "<?xml version=\"1.0\"?>\n<config><tag name=\"summary\"/></config>"},
    {"BROKEN", "RCDATA", "<config>\n  <tag name=\"summary\">\n</config>"},
    {"UTF8BOM", "RCDATA", "\xEF\xBB\xBFk\xC3\xA9"},
    {"UTF16LE", "RCDATA", "\xFF\xFEk\0\xE9\0=\xD8\0\xDE"sv},
    {"UTF16BE", "RCDATA", "\xFE\xFF\0k\0\xE9"sv},
    {"BADUTF8", "RCDATA", "a\xFF" "b"},
    {"LONESURROGATE", "RCDATA", "\xFF\xFE\0\xD8k\0x"sv},
    {"UTF16XML", "RCDATA", "\xFF\xFE<\0a\0/\0>\0"sv},
    {"TEXT", "OTHER", "other type"},
};
constexpr TResourceModule kXmlTestModule{kXmlTestResources};

TEST(Resources, DecodedByTheirMark) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"UTF8BOM", "\xEF\xBB\xBFk\xC3\xA9"},                    // the mark stays, as U+FEFF
      {"UTF16LE", "\xEF\xBB\xBFk\xC3\xA9\xF0\x9F\x98\x80"},    // a surrogate pair joined
      {"UTF16BE", "\xEF\xBB\xBFk\xC3\xA9"},
      {"BADUTF8", "a\xEF\xBF\xBD" "b"},
      {"LONESURROGATE", "\xEF\xBB\xBF\xEF\xBF\xBDk\xEF\xBF\xBD"},  // and an odd last byte
      {"xmldocconfiguration", std::string(kXmlTestResources[0].Bytes)},  // names ignore case
  };
  for (const auto& c : cases) EXPECT_EQ(LoadResourceText(kXmlTestModule, c.name, RT_RCDATA), c.text) << c.name;
  EXPECT_EQ(LoadResourceText(kXmlTestModule, "TEXT", "OTHER"), "other type");
  // TEXT exists, but with type OTHER, so name and type must both match.
  for (auto [name, type] : {std::pair{"MISSING"sv, RT_RCDATA}, std::pair{"TEXT"sv, RT_RCDATA}}) {
    try {
      LoadResourceText(kXmlTestModule, name, type);
      ADD_FAILURE() << "no exception";
    } catch (const EResNotFound& e) {
      EXPECT_EQ(e.Message(), "Resource " + std::string(name) + " not found");
    }
  }
}

std::string_view embedded_configuration_bytes();  // compiled in from testdata

TEST(Xml, CompiledInResource) {
  static const TResource resources[] = {{"XMLDOCCONFIGURATION", RT_RCDATA, embedded_configuration_bytes()}};
  const TResourceModule module{resources};
  auto doc = LoadXmlFromResource(module, "XmlDocConfiguration");
  auto tags = doc.select_nodes("/DocumentationConfiguration/Tag[@Block='true']");
  ASSERT_TRUE(tags.ok()) << tags.error().message();
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[1].attribute("Name"), "para");
  // The mark is still at the front of the text, yet the same resource was parsed above.
  EXPECT_EQ(LoadResourceText(module, "XMLDOCCONFIGURATION", RT_RCDATA).rfind("\xEF\xBB\xBF<?xml", 0), 0u);
}

TEST(Xml, LoadFromResource) {
  auto doc = LoadXmlFromResource(kXmlTestModule, "XMLDOCCONFIGURATION");
  auto tag = doc.select_single_node("/config/tag");
  ASSERT_TRUE(tag.ok());
  EXPECT_EQ(tag->attribute("name"), "summary");
  // A UTF-16 resource is decoded before parsing.
  EXPECT_EQ(LoadXmlFromResource(kXmlTestModule, "UTF16XML").root().name(), "a");

  try {
    LoadXmlFromResource(kXmlTestModule, "BROKEN");
    ADD_FAILURE() << "no exception";
  } catch (const EMSXmlParseError& e) {
    EXPECT_EQ(e.Reason(), "Opening and ending tag mismatch: tag line 2 and config");
    EXPECT_EQ(e.Line(), 3);
    EXPECT_EQ(e.Column(), 10);
    EXPECT_EQ(e.Message(), "Opening and ending tag mismatch: tag line 2 and config at line 3 column 10");
  }
  EXPECT_THROW(LoadXmlFromResource(kXmlTestModule, "MISSING"), EResNotFound);
  EXPECT_THROW(LoadXml("<a>&ent;</a>"), EMSXmlException);
}

TEST(Xml, Escape) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // An ampersand is escaped even where it already starts an entity, so escaping twice changes the
  // text again.
  const Case cases[] = {
      {"a < b & c ''", "a &lt; b &amp; c &apos;&apos;"},
      {"\"q\" > &amp;", "&quot;q&quot; &gt; &amp;amp;"},
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeXml(c.text), c.escaped);
}

}  // namespace xml_test
