/*
 * Checks how project files are written, loaded and refused. Saved bytes are compared with golden
 * files, then the same text goes through both the wizard's loader and lumenar's parser, so that
 * the two agree on what a file means. Tables of small documents cover tolerant reading and precise
 * errors, and the last test makes a save fail half-way. Work happens in temporary folders, except
 * that the golden files themselves are rewritten when LUMENAR_UPDATE_GOLDEN is set.
 */
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "extension/base/exceptions.h"
#include "lumenar/manifest/parse.h"
#include "wizard/doc_project.h"
#include "wizard/errors.h"
#include "wizard/paths.h"
#include "wizard/tests/test_util.h"

namespace wizard {
namespace {

using wizard::testing::ReadFile;
using wizard::testing::WriteFile;

// Every field away from its default.
TDocumentationProject ProjectFileFull() {
  TDocumentationProject p;
  // The angle brackets and the ampersand force escaping in element text.
  p.Title = "Acme <Components> & Tools";
  p.Summary = "Run-time and design-time units";
  p.Author = "Ann Example";
  p.Email = "ann@example.com";
  p.Copyright = "Copyright \u00A9 2026 Acme";
  // The two kinds of white space are treated differently on saving: CR LF becomes character
  // references, the tab stays as it is.
  p.Comment = "Line one\r\nLine two\twith a tab";
  p.Language = "1031";
  p.Charset = "238";
  p.Theme = TThemeType::Learn;
  p.HeaderHtml = "<h1 class=\"t\"><%TopicTitle%></h1>";
  p.FooterHtml = "<p><%Copyright%> &amp; more</p>";
  // One entry for each quoting case: plain, with a blank, with a quote, with a comma. The third is
  // written as "Q""T", the quote doubled inside quotes.
  p.CustomDefines = {"DEBUG", "ACME DOCS", "Q\"T", "A,B"};
  p.GlobalSearchPaths = true;
  p.ShowImplementationSection = true;
  p.ShowPrivateMembers = true;
  p.ShowProtectedMembers = false;
  p.ShowInheritedMembers = false;
  p.ShowPropertyAccessors = false;
  p.FileNamePolicy = 2;
  p.CompilerVersion = TCompilerVersion::cvDelphiXE5;
  p.TargetPlatform = 12;
  // Sources are stored as given, so relative Windows paths and an absolute POSIX path must both
  // come through unchanged.
  p.Sources = {"..\\Source\\Runtime.dpk", ".\\Design.dpr", "/opt/acme/Tools.dpr"};
  p.Outputs.Html = {false, "out\\html"};
  p.Outputs.Chm = {false, "out\\Acme.chm"};
  p.Outputs.MSHelp2 = {true, "out\\Acme.HxS", "Acme", "acme"};
  p.Outputs.HelpAndManual = {true, "out\\Acme.hmxp"};
  return p;
}

// The defaults with the one source `lumenar` needs (it refuses a project
// without any).
TDocumentationProject ProjectFileDefault() {
  TDocumentationProject p;
  p.Sources = {".\\App.dpr"};
  return p;
}

// The macro is wrapped in std::string first because two string literals cannot be joined with a
// plus sign.
std::string ProjectFileGoldenPath(const std::string& name) {
  return std::string(LUMENAR_TESTDATA_DIR) + "/golden/" + name;
}

// What `lumenar` must read from a file the wizard wrote.
lumenar::manifest::DocProject ProjectFileAsLumenarSees(const TDocumentationProject& p) {
  namespace m = lumenar::manifest;
  m::DocProject d;
  // Files are written with version 1.0, and lumenar reports what stands in the file, whereas the
  // wizard's loader raises its own copy to 1.1.
  d.manifest_version = "1.0";
  d.title = p.Title;
  d.summary = p.Summary;
  d.author = p.Author;
  d.email = p.Email;
  d.copyright = p.Copyright;
  d.comment = p.Comment;
  d.language = p.Language;
  d.charset = p.Charset;
  d.theme = p.Theme == TThemeType::Learn ? m::Theme::Learn : m::Theme::Legacy;
  d.header_html = p.HeaderHtml;
  d.footer_html = p.FooterHtml;
  // Lumenar keeps the defines as one delimited text, so the list is joined by the wizard's own
  // quoting rules before comparing.
  d.custom_defines = JoinDelimitedText(p.CustomDefines);
  d.global_search_paths = p.GlobalSearchPaths;
  d.show_implementation_section = p.ShowImplementationSection;
  d.show_private_members = p.ShowPrivateMembers;
  d.show_protected_members = p.ShowProtectedMembers;
  d.show_inherited_members = p.ShowInheritedMembers;
  d.show_property_accessors = p.ShowPropertyAccessors;
  // These casts rely on both programs numbering their enums alike. Renumbering one side alone
  // would change the meaning of files without a compile error.
  d.file_name_policy = static_cast<m::FileNamePolicy>(p.FileNamePolicy);
  d.compiler_version = static_cast<m::ManifestCompilerVersion>(p.CompilerVersion);
  d.target_platform = static_cast<m::TargetPlatform>(p.TargetPlatform);
  d.sources.source = p.Sources;
  // The outputs form a list, so their order counts as well: it must be the order in which the
  // wizard writes them.
  d.outputs.output = {
      m::HtmlOutput{p.Outputs.Html.Active, p.Outputs.Html.OutputDirectory},
      m::ChmOutput{p.Outputs.Chm.Active, p.Outputs.Chm.OutputFileName},
      m::MsHelp2Output{p.Outputs.MSHelp2.Active, p.Outputs.MSHelp2.OutputFileName, p.Outputs.MSHelp2.Namespace,
                       p.Outputs.MSHelp2.TitleID},
      m::HelpAndManualOutput{p.Outputs.HelpAndManual.Active, p.Outputs.HelpAndManual.OutputFileName},
  };
  return d;
}

// Takes each fixture round the full circle: saved and compared with the golden bytes, loaded back
// and compared with the record, then parsed by lumenar and compared with the expected translation.
TEST(ProjectFile, GoldenFilesAreWrittenReadBackAndReadByLumenar) {
  const struct {
    const char* name;
    TDocumentationProject project;
  } rows[] = {{"default.lmproj", ProjectFileDefault()}, {"full.lmproj", ProjectFileFull()}};
  // With the variable set, each golden file is rewritten before it is compared, so such a run
  // accepts whatever format the code now writes. Look at the changed golden files before keeping
  // them.
  const bool update = std::getenv("LUMENAR_UPDATE_GOLDEN") != nullptr;
  platform::fs::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string golden = ProjectFileGoldenPath(row.name);
    if (update) row.project.SaveToFile(golden);
    const std::string expected = ReadFile(golden);
    // Stops at once, since every later check for the row depends on this text.
    ASSERT_FALSE(expected.empty()) << "missing " << golden << " (LUMENAR_UPDATE_GOLDEN=1 writes it)";
    // Byte for byte: BOM, declaration, CR LF, two-space indent, element order.
    const std::string path = dir.path() + "/sub folder/" + row.name;
    // The folder does not exist when the first row is saved, so SaveToFile has to create it; the
    // blank in its name must do no harm.
    row.project.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), expected);
    // The 43 bytes are 3 for the byte-order mark, 38 for the declaration and 2 for CR LF.
    EXPECT_EQ(expected.substr(0, 3 + 40), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");

    TDocumentationProject back;
    back.LoadFromFile(golden);
    TDocumentationProject want = row.project;
    // Loading records the path in the project, so the expected record needs it before the two are
    // compared.
    want.FileName = golden;
    // The root element says 1.0, yet the loaded record says 1.1: reading brings the older format
    // up to date in memory.
    EXPECT_EQ(back.Version, "1.1");
    EXPECT_TRUE(back == want);
    // A failed comparison of whole records prints only false; these two print the texts that
    // differ.
    EXPECT_EQ(back.Comment, want.Comment);
    EXPECT_EQ(back.CustomDefines, want.CustomDefines);

    // The text still begins with the byte-order mark, so lumenar's parser must accept one too.
    auto seen = lumenar::manifest::parse_doc_project(expected);
    ASSERT_TRUE(seen.ok()) << seen.error().message();
    // Comparing the printed forms makes a failure show which field differs.
    EXPECT_EQ(lumenar::manifest::debug_string(*seen),
              lumenar::manifest::debug_string(ProjectFileAsLumenarSees(row.project)));
  }
  // The escaped forms as they stand in the file.
  const std::string full = ReadFile(ProjectFileGoldenPath("full.lmproj"));
  // Both angle brackets are escaped, while double quotes stay as they are because they need no
  // escaping in element text.
  EXPECT_NE(full.find("  <HeaderHtml>&lt;h1 class=\"t\"&gt;&lt;%TopicTitle%&gt;&lt;/h1&gt;</HeaderHtml>\r\n"),
            std::string::npos);
  EXPECT_NE(full.find("<CustomDefines>DEBUG,\"ACME DOCS\",\"Q\"\"T\",\"A,B\"</CustomDefines>"), std::string::npos);
  // XML parsers turn a literal CR LF in text into a single LF. Written as character references,
  // both characters survive the next load.
  EXPECT_NE(full.find("<Comment>Line one&#13;&#10;Line two\twith a tab</Comment>"), std::string::npos);
  EXPECT_NE(full.find("<Project Version=\"1.0\">\r\n  <Title>"), std::string::npos);
  EXPECT_NE(full.find("    <Output Type=\"MSHELP2\">\r\n      <Active>true</Active>\r\n"), std::string::npos);
}

TEST(ProjectFile, AProjectWithoutSourcesIsWhatLumenarRefusesByName) {
  TDocumentationProject p;
  // The writer itself accepts a project without sources; the refusal comes from lumenar.
  auto seen = lumenar::manifest::parse_doc_project(p.ToXml());
  ASSERT_FALSE(seen.ok());
  // The reader names the element that lacks it and where that stands.
  EXPECT_EQ(seen.error().message(), "missing field `Source` in `Sources` at line 24, column 3");
}

TEST(ProjectFile, TextThatXmlCannotCarryIsReplacedNotWrittenBroken) {
  TDocumentationProject p;
  // U+0007 is a character XML 1.0 forbids even as a reference, and the byte FF never occurs in
  // valid UTF-8. Each is replaced by one U+FFFD, and the text around it stays.
  p.Title = std::string("bell\x07 bad\xFF end");
  p.Sources = {"A.dpr"};
  platform::fs::TempDir dir;
  p.SaveToFile(dir.path() + "/p.lmproj");
  TDocumentationProject back;
  back.LoadFromFile(dir.path() + "/p.lmproj");
  EXPECT_EQ(back.Title, "bell\uFFFD bad\uFFFD end");
  // ToXml makes the same replacement on its own, so text that has not passed through a file parses
  // as well.
  EXPECT_TRUE(lumenar::manifest::parse_doc_project(p.ToXml()).ok());
}

// Builds a document from a fragment. The attributes are joined straight to the root's name, so
// they must begin with a blank, and the body goes in unescaped, so markup meant as text has to
// arrive escaped.
std::string ProjectFileDoc(const std::string& root_attrs, const std::string& body, const std::string& root = "Project") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + root_attrs + ">" + body + "</" + root + ">";
}

// A switch a file leaves out or leaves empty (a hand-written or older
// project): the wizard shows what the build will do, not another default.
TEST(ProjectFile, SwitchesLeftOutShowWhatTheBuildDoes) {
  TDocumentationProject written;
  written.Sources = {"A.dpr"};
  const std::string full = written.ToXml();
  platform::fs::TempDir dir;
  {
    // The switches taken out of a file the wizard wrote (the build refuses
    // an empty one).
    std::string text = full;
    // Cuts each element from its start tag to the end of its closing tag. The indent and line
    // break around it stay behind, which is only white space between elements.
    for (const char* name : {"GlobalSearchPaths", "ShowImplementationSection", "ShowPrivateMembers",
                             "ShowProtectedMembers", "ShowInheritedMembers", "ShowPropertyAccessors"}) {
      const std::string open = std::string("<") + name + ">";
      const std::string close = std::string("</") + name + ">";
      const size_t from = text.find(open);
      ASSERT_NE(from, std::string::npos) << name;
      // The length of the closing tag is added so that the tag goes too; leaving it would make the
      // document malformed.
      const size_t to = text.find(close, from) + close.size();
      text.erase(from, to - from);
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load below opens it.
    std::ofstream(dir.path() + "/a.lmproj", std::ios::binary) << text;
    TDocumentationProject p;
    p.LoadFromFile(dir.path() + "/a.lmproj");
    auto seen = lumenar::manifest::parse_doc_project(text);
    ASSERT_TRUE(seen.ok()) << seen.error().message();
    // The expected values come from lumenar's result, not from constants, so a default changed on
    // one side only shows up here.
    EXPECT_EQ(p.GlobalSearchPaths, seen->global_search_paths);
    EXPECT_EQ(p.ShowImplementationSection, seen->show_implementation_section);
    EXPECT_EQ(p.ShowPrivateMembers, seen->show_private_members);
    EXPECT_EQ(p.ShowProtectedMembers, seen->show_protected_members);
    EXPECT_EQ(p.ShowInheritedMembers, seen->show_inherited_members);
    EXPECT_EQ(p.ShowPropertyAccessors, seen->show_property_accessors);
  }
}

TEST(ProjectFile, ReadingTable) {
  // Each row is written to a file, loaded, and handed to its own check. The file name is part of
  // the row because loading derives a default from it: App.lmproj gives Doc\HM\App.hmxp.
  const struct {
    const char* name;
    std::string file_name;  // within the temporary folder
    std::string text;
    std::function<void(const TDocumentationProject&)> check;
  } rows[] = {
      {"another root name", "a.lmproj", ProjectFileDoc(" Version=\"1.0\"", "<Title>T</Title>", "Documentation"),
       [](const TDocumentationProject& p) {
         // The root's name is not checked; its children are read all the same.
         EXPECT_EQ(p.Title, "T");
         EXPECT_EQ(p.Version, "1.1");
       }},
      {"absent elements", "a.lmproj", ProjectFileDoc("", ""),
       [](const TDocumentationProject& p) {
         // Without a Version attribute the version stays empty and is not raised to 1.1.
         EXPECT_EQ(p.Version, "");
         EXPECT_EQ(p.Title, "");
         EXPECT_EQ(p.HeaderHtml, "");
         EXPECT_EQ(p.FooterHtml, "");
         EXPECT_EQ(p.Theme, TThemeType::Legacy);
         EXPECT_EQ(p.CompilerVersion, TCompilerVersion::cvDelphi13);
         EXPECT_EQ(p.TargetPlatform, 0);
         EXPECT_EQ(p.FileNamePolicy, 0);
         EXPECT_FALSE(p.GlobalSearchPaths);
         EXPECT_TRUE(p.Sources.empty());
         EXPECT_TRUE(p.CustomDefines.empty());
         // An output the file does not mention keeps the active state and folder of a new project.
         EXPECT_EQ(p.Outputs.Html, (THtmlOutput{true, "Doc\\Html"}));
       }},
      {"empty elements", "a.lmproj",
       ProjectFileDoc("", "<CompilerVersion/><TargetPlatform></TargetPlatform><ShowProtectedMembers/>"
                          "<ShowPrivateMembers></ShowPrivateMembers><HeaderHtml/><Theme/>"),
       [](const TDocumentationProject& p) {
         // An empty number element counts as absent, so the compiler is the default one and not
         // the enum's value 0.
         EXPECT_EQ(p.CompilerVersion, TCompilerVersion::cvDelphi13);
         EXPECT_EQ(p.TargetPlatform, 0);
         EXPECT_FALSE(p.ShowPrivateMembers);
         EXPECT_EQ(p.HeaderHtml, "");
       }},
      {"title placeholder of format 1.0", "a.lmproj",
       ProjectFileDoc(" Version=\"1.0\"", "<HeaderHtml>&lt;h1&gt;&lt;%TITLE%&gt; - &lt;%title%&gt;&lt;/h1&gt;</HeaderHtml>"),
       [](const TDocumentationProject& p) {
         // The rename from TITLE to TopicTitle ignores case and covers every occurrence in the
         // header, here two.
         EXPECT_EQ(p.HeaderHtml, "<h1><%TopicTitle%> - <%TopicTitle%></h1>");
         EXPECT_EQ(p.Version, "1.1");
       }},
      {"no conversion for format 1.1", "a.lmproj",
       ProjectFileDoc(" Version=\"1.1\"", "<HeaderHtml>&lt;%Title%&gt;</HeaderHtml>"),
       [](const TDocumentationProject& p) { EXPECT_EQ(p.HeaderHtml, "<%Title%>"); }},
      {"no Help & Manual output", "App.lmproj",
       ProjectFileDoc("", "<Outputs><Output Type=\"HTML\"><Active>false</Active>"
                          "<OutputDirectory>h</OutputDirectory></Output></Outputs>"),
       [](const TDocumentationProject& p) {
         // When the file has no such output, it is switched off and named after the project file.
         EXPECT_EQ(p.Outputs.HelpAndManual, (THelpAndManualOutput{false, "Doc\\HM\\App.hmxp"}));
         EXPECT_EQ(p.Outputs.Html, (THtmlOutput{false, "h"}));
         // Unlike Help & Manual, a CHM output the file leaves out stays active with its default
         // name.
         EXPECT_EQ(p.Outputs.Chm, (TChmOutput{true, "Doc\\CHM\\Example.chm"}));
       }},
      {"Help & Manual output without a file name", "App.lmproj",
       ProjectFileDoc("", "<Outputs><Output Type=\"HelpAndManual\"><Active>true</Active></Output></Outputs>"),
       [](const TDocumentationProject& p) {
         // The derived name also fills the gap when the output is present and active but has no
         // file name.
         EXPECT_EQ(p.Outputs.HelpAndManual, (THelpAndManualOutput{true, "Doc\\HM\\App.hmxp"}));
       }},
      {"output types in any case, the last of a type wins, Active absent is false", "a.lmproj",
       ProjectFileDoc("", "<Outputs><Output Type=\"html\"><Active>true</Active><OutputDirectory>one</OutputDirectory>"
                          "</Output><Output Type=\"Html\"><OutputDirectory>two</OutputDirectory></Output>"
                          "<Output Type=\"mshelp2\"><Active>1</Active><TitleID>t</TitleID></Output></Outputs>"),
       [](const TDocumentationProject& p) {
         // A later output replaces the earlier one whole and is not merged with it: the first says
         // true, the second has no Active, so the result is false with folder "two".
         EXPECT_EQ(p.Outputs.Html, (THtmlOutput{false, "two"}));
         // Once an output is listed, parts it leaves out read as empty; the defaults of a new
         // project do not fill them.
         EXPECT_EQ(p.Outputs.MSHelp2, (TMSHelp2Output{true, "", "", "t"}));
       }},
      {"booleans in any case and as numbers", "a.lmproj",
       ProjectFileDoc("", "<GlobalSearchPaths>TRUE</GlobalSearchPaths><ShowProtectedMembers>False</ShowProtectedMembers>"
                          "<ShowPrivateMembers>2</ShowPrivateMembers><ShowInheritedMembers>0</ShowInheritedMembers>"
                          "<ShowImplementationSection>-1</ShowImplementationSection>"
                          "<ShowPropertyAccessors>yes</ShowPropertyAccessors>"),
       [](const TDocumentationProject& p) {
         EXPECT_TRUE(p.GlobalSearchPaths);
         EXPECT_FALSE(p.ShowProtectedMembers);
         // A number other than zero is true, so both 2 and the -1 further down count as set.
         EXPECT_TRUE(p.ShowPrivateMembers);
         EXPECT_FALSE(p.ShowInheritedMembers);
         EXPECT_TRUE(p.ShowImplementationSection);
         // Not a Boolean: the default, the build's.
         EXPECT_EQ(p.ShowPropertyAccessors, lumenar::manifest::DocProject().show_property_accessors);
       }},
      {"numbers out of range or not numbers read as defaults", "a.lmproj",
       ProjectFileDoc("", "<CompilerVersion>29</CompilerVersion><TargetPlatform>13</TargetPlatform>"
                          "<FileNamePolicy>abc</FileNamePolicy>"),
       [](const TDocumentationProject& p) {
         // A number out of range is replaced by the default, not moved to the nearest valid one:
         // platform 13 becomes 0, although 12 is accepted.
         EXPECT_EQ(p.CompilerVersion, TCompilerVersion::cvDelphi13);
         EXPECT_EQ(p.TargetPlatform, 0);
         EXPECT_EQ(p.FileNamePolicy, 0);
       }},
      {"numbers in range", "a.lmproj",
       ProjectFileDoc("", "<CompilerVersion> +17 </CompilerVersion><TargetPlatform>12</TargetPlatform>"
                          "<FileNamePolicy>-1</FileNamePolicy>"),
       [](const TDocumentationProject& p) {
         // Blanks around a number and a leading plus sign are allowed, so " +17 " is read as 17.
         EXPECT_EQ(p.CompilerVersion, TCompilerVersion::cvDelphiXE5);
         EXPECT_EQ(p.TargetPlatform, 12);
         // A negative number parses but is out of range, so the default is used.
         EXPECT_EQ(p.FileNamePolicy, 0);
       }},
      {"theme names in any case", "a.lmproj", ProjectFileDoc("", "<Theme>learn</Theme>"),
       [](const TDocumentationProject& p) { EXPECT_EQ(p.Theme, TThemeType::Learn); }},
      {"an unknown theme is Legacy", "a.lmproj", ProjectFileDoc("", "<Theme>Modern</Theme>"),
       [](const TDocumentationProject& p) { EXPECT_EQ(p.Theme, TThemeType::Legacy); }},
      {"sources of any element name, defines split", "a.lmproj",
       ProjectFileDoc("", "<Sources><Source>a.dpr</Source><Project> b.dpk</Project></Sources>"
                          "<CustomDefines> DEBUG, \"TWO WORDS\" ,\"Q\"\"T\" X,</CustomDefines>"),
       [](const TDocumentationProject& p) {
         // Only the position under Sources matters, not the element's name, and the leading blank
         // of the path is kept.
         EXPECT_EQ(p.Sources, (std::vector<std::string>{"a.dpr", " b.dpk"}));
         // Commas and blanks outside quotes both separate, so X becomes an entry of its own. A
         // doubled quote inside quotes yields one quote, and the trailing comma leaves an empty
         // last entry.
         EXPECT_EQ(p.CustomDefines, (std::vector<std::string>{"DEBUG", "TWO WORDS", "Q\"T", "X", ""}));
       }},
      {"a byte-order mark and CR LF inside a text", "a.lmproj",
       "\xEF\xBB\xBF" + ProjectFileDoc("", "<Comment>a&#13;&#10;b</Comment><Title> spaced </Title>"),
       [](const TDocumentationProject& p) {
         // The character references come back as a real CR LF, and the byte-order mark ahead of
         // the declaration does not disturb the load.
         EXPECT_EQ(p.Comment, "a\r\nb");
         EXPECT_EQ(p.Title, " spaced ");
       }},
  };
  platform::fs::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.path() + "/" + row.file_name;
    WriteFile(path, row.text);
    TDocumentationProject p;
    // Caught inside the loop so that a row that fails to load is reported and the rest of the
    // table still runs.
    try {
      p.LoadFromFile(path);
    } catch (const extension::base::Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    EXPECT_EQ(p.FileName, path);
    row.check(p);
  }
}

TEST(ProjectFile, BadFilesNameTheFileLineAndColumnAndChangeNothing) {
  std::string deep;
  // The 300 elements are never closed, so the document must be refused in any case; the row leaves
  // the reason open.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  const struct {
    const char* name;
    std::string text;
    // An empty text is found in every reason, so such rows check only that there is an error and
    // where. Both rows with a DOCTYPE expect the declaration itself to be refused, before any
    // entity is expanded.
    std::string reason;  // a part of it
    int line;
    // Columns count from 1, and 0 here means that any positive column will do. In the truncated
    // row the last line has 2 + 7 + 4 = 13 characters, so the input ends at column 14. For the
    // invalid type, column 21 is where the attribute's value PDF begins.
    int column;
  } rows[] = {
      {"truncated", "<?xml version=\"1.0\"?>\r\n<Project Version=\"1.0\">\r\n  <Title>Half", "", 3, 14},
      {"mismatched end tag", "<Project>\n<Title>x</Titel>\n</Project>", "mismatch", 2, 17},
      {"invalid output type", "<Project>\n  <Outputs>\n    <Output   Type=\"PDF\">\n    </Output>\n  </Outputs>\n</Project>",
       "Invalid output Type: PDF", 3, 21},
      {"output without a type", "<Project><Outputs><Output/></Outputs></Project>", "Invalid output Type: ", 1, 1},
      {"internal entities", "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n<p>&b;</p>",
       "DTD is prohibited", 1, 0},
      {"external entity", "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<p><Title>&x;</Title></p>",
       "DTD is prohibited", 1, 0},
      {"undeclared entity", "<Project>\n<Title>&x;</Title></Project>", "", 2, 0},
      {"nesting as deep as the input", "<Project>" + deep, "", 1, 0},
      {"not XML", "Title=App", "", 1, 1},
  };
  platform::fs::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.path() + "/bad.lmproj";
    WriteFile(path, row.text);
    TDocumentationProject p;
    // A marker set before the load: a loader that cleared or filled the record before it failed
    // would lose it.
    p.Title = "kept";
    try {
      p.LoadFromFile(path);
      ADD_FAILURE() << "loaded";
    } catch (const EProjectFileError& e) {
      EXPECT_EQ(e.FileName(), path);
      EXPECT_NE(e.Reason().find(row.reason), std::string::npos) << e.Reason();
      EXPECT_EQ(e.Line(), row.line) << e.Message();
      if (row.column > 0) {
        EXPECT_EQ(e.Column(), row.column) << e.Message();
      } else {
        EXPECT_GT(e.Column(), 0) << e.Message();
      }
      EXPECT_NE(e.Message().find(path), std::string::npos);
      // The position must also appear in the message, in the same numbers the accessors return.
      EXPECT_NE(e.Message().find("line " + std::to_string(e.Line()) + ", column " + std::to_string(e.Column())),
                std::string::npos)
          << e.Message();
    }
    EXPECT_EQ(p.Title, "kept");
    EXPECT_EQ(p.FileName, "");
  }
  // A missing file names the file and the system's reason.
  TDocumentationProject p;
  try {
    p.LoadFromFile(dir.path() + "/missing.lmproj");
    ADD_FAILURE() << "loaded";
  } catch (const EProjectFileError& e) {
    // The whole message is compared: a file that cannot be opened has no line or column to report.
    EXPECT_EQ(e.Message(), "\"" + dir.path() + "/missing.lmproj\": No such file or directory (os error 2)");
  }
  // A file larger than the cap is refused before it is read.
  const std::string huge = dir.path() + "/huge.lmproj";
  WriteFile(huge, "");
  // Enlarges the empty file to one byte past the cap, the smallest size that must be refused,
  // without writing that much data from the test.
  std::filesystem::resize_file(huge, kMaxTextFileSize + 1);
  try {
    p.LoadFromFile(huge);
    ADD_FAILURE() << "loaded";
  } catch (const EProjectFileError& e) {
    EXPECT_NE(e.Reason().find("larger than 64 MiB"), std::string::npos) << e.Message();
  }
}

// A write that fails half-way (the file-size limit) leaves the old file as
// it was and no temporary file behind.
TEST(ProjectFile, AFailedSaveKeepsTheOldFile) {
  platform::fs::TempDir dir;
  const std::string path = dir.path() + "/App.lmproj";
  TDocumentationProject good = ProjectFileDefault();
  good.SaveToFile(path);
  const std::string before = ReadFile(path);

  TDocumentationProject big = ProjectFileDefault();
  // Four times the old file's size, so the new text cannot fit under the limit set below.
  big.Comment = std::string(before.size() * 4, 'x');
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit returns
  // an error, which SaveToFile can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered; the hard one stays as copied, so the old value can be restored
  // without privileges. With an old file of 1000 bytes, writing would stop at 1016.
  small.rlim_cur = before.size() + 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  bool failed = false;
  try {
    big.SaveToFile(path);
  } catch (const extension::base::EInOutError& e) {
    failed = true;
    EXPECT_NE(e.Message().find("Cannot write the file \"" + path + "\""), std::string::npos) << e.Message();
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  // Tested after the limit and the handler are restored: both hold for the whole process, and the
  // writes further down need the old limit.
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadFile(path), before);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The one entry is App.lmproj; a temporary file left by the failed save would make it two.
  EXPECT_EQ(entries, 1);

  // A folder in the way of the target's folder.
  WriteFile(dir.path() + "/plain", "x");
  // The parent of the target is a plain file, so no folder can be made there, and the caller gets
  // the same exception type as for a failed write.
  EXPECT_THROW(good.SaveToFile(dir.path() + "/plain/App.lmproj"), extension::base::EInOutError);
}

}  // namespace
}  // namespace wizard
