/*
 * Tests reading XML through Document and Node: opening the library, walking nodes, parse errors,
 * encodings and XPath queries. The tests share only constants and the loaded library, so they can
 * run in any order. Several expected messages are compared as prefixes, since the rest is worded
 * by the library or the system. The last test needs files installed on the machine and skips
 * itself without them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/xmldom/document.h"
#include "support/xmldom/libxml.h"

namespace support::xmldom {
namespace {

constexpr std::string_view kProject = R"(<?xml version="1.0" encoding="utf-8"?>
<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003" ToolsVersion="12.0">
  <PropertyGroup Condition="'$(Base)'!=''">
    <MainSource>App.dpr</MainSource>
  </PropertyGroup>
  <ItemGroup>
    <DCCReference Include="Unit1.pas"><Form>Form1</Form></DCCReference>
    <DCCReference Include="Unit2.pas"/>
  </ItemGroup>
</Project>
)";

// The prefix belongs to the queries only: the document declares this namespace as its default,
// without one.
constexpr Namespace kMsbuild[] = {{"x", "http://schemas.microsoft.com/developer/msbuild/2003"}};

// The library is opened when the first document is read; when it cannot
// be, the error names the file or the missing function.
TEST(XmlDom, OpeningTheLibraryNamesWhatFailed) {
  // libz.so.1 is a real library without the XML functions, so the load gets as far as binding and
  // names xmlInitParser, the first one bound.
  const std::pair<const char*, std::string> cases[] = {
      {"libxml2.so.2", ""},
      {"liblumenar-no-such-xml.so.2", "cannot load the XML library: liblumenar-no-such-xml.so.2: cannot open"},
      {"libz.so.1", "cannot load the XML library: missing xmlInitParser in libz.so.1"},
  };
  for (const auto& [file, error] : cases) {
    const std::string got = libxml::library_error(file);
    // With no error expected the whole result is compared, as a prefix of length 0 would match any
    // failure.
    EXPECT_EQ(error.empty() ? got : got.substr(0, error.size()), error) << file;
  }
}

TEST(XmlDom, ReadsNodesAndSelectsWithNamespaces) {
  auto doc = Document::parse(kProject);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  Node root = doc->root();
  EXPECT_EQ(root.name(), "Project");
  EXPECT_EQ(root.namespace_uri(), "http://schemas.microsoft.com/developer/msbuild/2003");
  EXPECT_EQ(root.attribute("ToolsVersion"), "12.0");
  EXPECT_EQ(root.attribute("Missing"), std::nullopt);
  // PropertyGroup and ItemGroup; the white space around them is text nodes, which are not counted.
  EXPECT_EQ(root.child_elements().size(), 2u);

  auto main = doc->select_single_node("/x:Project/x:PropertyGroup/x:MainSource", {}, kMsbuild);
  ASSERT_TRUE(main.ok()) << main.error().message();
  EXPECT_EQ(main->text(), "App.dpr");
  EXPECT_EQ(main->line(), 4);
  EXPECT_EQ(main->parent().attribute("Condition"), "'$(Base)'!=''");

  // A relative path, so it starts at the context node `root` rather than at the document.
  auto refs = doc->select_nodes("x:ItemGroup/x:DCCReference", root, kMsbuild);
  ASSERT_TRUE(refs.ok());
  ASSERT_EQ(refs->size(), 2u);
  EXPECT_EQ((*refs)[0].attribute("Include"), "Unit1.pas");
  EXPECT_EQ((*refs)[1].attribute("Include"), "Unit2.pas");
  EXPECT_EQ((*refs)[0].text(), "Form1");

  // Without the prefix the default namespace is not matched (XPath 1.0).
  auto none = doc->select_single_node("/Project", {}, {});
  // Selecting nothing is a success that holds a null node, not an error.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  // A null node reads as empty.
  EXPECT_EQ(none->name(), "");
  EXPECT_EQ(none->text(), "");
  EXPECT_FALSE(none->parent());
}

TEST(XmlDom, QualifiedAttributesAndEntities) {
  auto doc = Document::parse(R"(<a xmlns:p="urn:p" p:k="1" k="2">x &amp; &#233;<!-- c --><![CDATA[<y>]]></a>)");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ(doc->root().attribute("p:k"), "1");
  EXPECT_EQ(doc->root().attribute("k"), "2");
  // The comment adds nothing, the CDATA section is taken literally, and character 233 becomes the
  // UTF-8 bytes C3 A9.
  EXPECT_EQ(doc->root().text(), "x & \xC3\xA9<y>");
}

TEST(XmlDom, RefusesBadDocumentsWithPosition) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  struct Case {
    const char* name;
    std::string text;
    std::string reason_prefix;
    int line;  // 0: not checked
  };
  const Case cases[] = {
      {"mismatched end tag", "<a>\n  <b></c>\n</a>", "Opening and ending tag mismatch", 2},
      {"truncated", "<a><b>", "", 0},
      {"empty", "", "", 0},
      {"text after the root", "<a/>x", "Extra content at the end of the document", 1},
      {"undeclared entity", "<a>&nbsp;</a>", "Entity 'nbsp' not defined", 1},
      {"entity expansion bomb", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;\">]>\n<a>&y;</a>",
       "DTD is prohibited", 2},
      {"external entity", "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", "DTD is prohibited", 1},
      {"not UTF-8", "<a>\xff\xfe</a>", "", 1},
      {"nested too deep", deep, "", 1},
      {"NUL byte", std::string("<a>\0</a>", 8), "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParseError detail;
    auto doc = Document::parse(c.text, {}, &detail);
    ASSERT_FALSE(doc.ok());
    EXPECT_FALSE(detail.reason.empty());
    EXPECT_EQ(detail.reason.find('\n'), std::string::npos) << detail.reason;
    // rfind from position 0 can only match at the start, so 0 means the reason begins with the
    // prefix.
    EXPECT_EQ(detail.reason.rfind(c.reason_prefix, 0), 0u) << detail.reason;
    if (c.line != 0) {
      EXPECT_EQ(detail.line, c.line);
    }
    EXPECT_GT(detail.column, 0);
    // The Result and the ParseError must tell the same thing, position included.
    EXPECT_EQ(doc.error().message(), detail.message());
    EXPECT_NE(detail.message().find(" at line "), std::string::npos);
  }
}

TEST(XmlDom, EncodingOfTheInput) {
  // Decoded text: the declaration is not believed.
  auto text = Document::parse("<?xml version=\"1.0\" encoding=\"utf-16\"?><a>\xC3\xA9</a>");
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(text->root().text(), "\xC3\xA9");
  // File bytes: decoded by the declaration.
  auto bytes = Document::parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", {.text_is_utf8 = false});
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  // Byte E9 is U+00E9 in ISO-8859-1, and text() gives it in UTF-8, as two bytes.
  EXPECT_EQ(bytes->root().text(), "\xC3\xA9");
  // A byte-order mark is fine either way.
  EXPECT_TRUE(Document::parse("\xEF\xBB\xBF<a/>").ok());
  EXPECT_TRUE(Document::parse("\xEF\xBB\xBF<a/>", {.text_is_utf8 = false}).ok());
}

TEST(XmlDom, XPathFailures) {
  auto doc = Document::parse("<a><b/></a>");
  ASSERT_TRUE(doc.ok());
  struct Case {
    const char* xpath;
    const char* message_prefix;
  };
  // In turn: a syntax error, a valid expression that gives a number (here 1), and a prefix not
  // bound for the query.
  const Case cases[] = {
      {"//b[", "invalid XPath expression \"//b[\": "},
      {"count(//b)", "the XPath expression \"count(//b)\" does not select nodes"},
      {"//q:b", "invalid XPath expression \"//q:b\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpath);
    auto nodes = doc->select_nodes(c.xpath);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().message().rfind(c.message_prefix, 0), 0u) << nodes.error().message();
  }
  // Namespace nodes are not handed out (they would not outlive the query).
  auto ns = doc->select_nodes("//namespace::*");
  // Every element has at least the built-in xml namespace in scope, so the expression has matches
  // to leave out.
  ASSERT_TRUE(ns.ok());
  EXPECT_TRUE(ns->empty());
}

// Real MSBuild documents nobody here wrote: CMake's templates.
TEST(XmlDom, ReadsRealDocuments) {
  std::filesystem::path folder;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives an empty loop, not an exception. The loop does
  // not stop at a match: with several CMake folders the last one listed is used.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share", ec)) {
    if (entry.path().filename().string().rfind("cmake-", 0) == 0 &&
        std::filesystem::exists(entry.path() / "Templates/MSBuild/nasm.targets")) {
      folder = entry.path() / "Templates/MSBuild";
    }
  }
  if (folder.empty()) GTEST_SKIP() << "CMake's MSBuild templates are not installed";
  auto read = [](const std::filesystem::path& p) {
    // Binary, so that the parser gets the file's bytes as they are and decodes them itself.
    std::ifstream in(p, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  };
  auto targets = Document::parse(read(folder / "nasm.targets"), {.text_is_utf8 = false});
  ASSERT_TRUE(targets.ok()) << targets.error().message();
  auto items = targets->select_nodes("/x:Project/x:ItemGroup/*", {}, kMsbuild);
  ASSERT_TRUE(items.ok()) << items.error().message();
  EXPECT_FALSE(items->empty());
  for (const auto& item : *items) EXPECT_TRUE(item.is_element());

  auto rules = Document::parse(read(folder / "nasm.xml"), {.text_is_utf8 = false});
  ASSERT_TRUE(rules.ok()) << rules.error().message();
  constexpr Namespace kRules[] = {{"r", "http://schemas.microsoft.com/build/2009/properties"},
                                  {"sys", "clr-namespace:System;assembly=mscorlib"}};
  auto rule = rules->select_single_node("/r:ProjectSchemaDefinitions/r:Rule", {}, kRules);
  ASSERT_TRUE(rule.ok());
  EXPECT_EQ(rule->attribute("Name"), "NASM");
  auto names = rules->select_nodes("//r:Category/r:Category.DisplayName/sys:String", {}, kRules);
  ASSERT_TRUE(names.ok());
  ASSERT_FALSE(names->empty());
  EXPECT_EQ(names->front().text(), "General");
  // name() gives the prefix written in the file, which need not be the one bound for the query;
  // here both are sys.
  EXPECT_EQ(names->front().name(), "sys:String");
}

}  // namespace
}  // namespace support::xmldom
