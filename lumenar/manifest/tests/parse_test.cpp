/*
 * Checks parse_doc_project from both sides: whole files that must be accepted, and small broken
 * ones whose error text must match to the letter. The accepted variants are edits of the wizard
 * fixture, rendered with debug_string and compared with a golden file for each case. Many failing
 * inputs are edits of the one-line kMinimal, made through minimal_with and output, so the column
 * in a message can be found by counting. The last two tests pin down single values and the
 * rendering on which the golden files depend.
 */
#include "lumenar/manifest/parse.h"

#include <gtest/gtest.h>

#include <functional>

#include "lumenar/manifest/tests/test_util.h"

namespace lumenar::manifest {
namespace {

using support::Result;

using test_util::expect_golden;
using test_util::read_fixture;
using test_util::replaced;

TEST(ParseDocProject, WizardFileAndVariantsMatchTheirGoldenRenderings) {
  const std::string wizard = read_fixture("wizard.lmproj");
  struct Case {
    // The text is passed by value, so each case edits its own copy and starts from the same wizard
    // text. A new case also needs a golden file that carries its name.
    std::string name;
    std::function<std::string(std::string)> edit;
  };
  const Case cases[] = {
      {"wizard", [](std::string t) { return t; }},
      // Any root name; an element `Version` and an attribute `Title` on the
      // root are not fields and are skipped.
      {"other_root",
       [](std::string t) {
         t = replaced(t, "<Project Version=\"1.0\">", "<Documentation Title=\"ignored\" Version=\"2.5\">");
         t = replaced(t, "  <Title>", "  <Version>9</Version>\r\n  <Title>");
         // The end tag has to follow the start tag's new name: any root name is accepted, but a
         // pair that does not agree is a nesting error.
         return replaced(t, "</Project>", "</Documentation>");
       }},
      {"cdata_header",
       [](std::string t) {
         const size_t from = t.find("<HeaderHtml>");
         const size_t to = t.find("</HeaderHtml>");
         // The replaced range stops before the end tag, so the new text repeats the start tag but
         // not the end. Its pieces must join into one value: the first CDATA text, an A for the
         // character reference, nothing for the comment, then the closing div.
         t.replace(from, to - from,
                   "<HeaderHtml><![CDATA[<div class=\"hdr\"><b><%Author%></b> & ]]>&#x41;<!-- no -->"
                   "<![CDATA[</div>]]>");
         return t;
       }},
      {"unknown_everywhere",
       [](std::string t) {
         t = replaced(t, "<Project Version=\"1.0\">", "<Project xmlns=\"urn:x\" Version=\"1.0\" Extra='1'>");
         // This inner Title lies inside an unknown element, which is skipped with everything in
         // it, so it neither sets the project's title nor counts as a duplicate of it.
         t = replaced(t, "  <Title>",
                      "  stray text\r\n  <Unknown a=\"1\"><Deep><Title>no</Title><x/></Deep>text</Unknown>\r\n  <Title>");
         t = replaced(t, "<Sources>", "<Sources Kind=\"x\">");
         t = replaced(t, "</Sources>", "  <Note><Source>not a source</Source></Note>\r\n  </Sources>");
         t = replaced(t, "<Outputs>", "<Outputs Count=\"4\"><Meta/>");
         // An extra attribute on an Output is skipped when it follows Type; with Id in front of
         // Type the element is refused, as a failure case below shows.
         t = replaced(t, "<Output Type=\"HTML\">", "<Output Type=\"HTML\" Id=\"main\">");
         // Which fields are known depends on the output type: OutputFileName is a field of CHM,
         // but inside an HTML output it is skipped like any unknown element.
         t = replaced(t, "<OutputDirectory>", "<OutputFileName>skipped: not a field of HTML</OutputFileName>"
                                              "<Extra><Active>x</Active></Extra><OutputDirectory>");
         return t;
       }},
      {"numbers_and_booleans",
       [](std::string t) {
         // Numbers may carry one plus sign or a leading zero, and 0 and 1 are accepted as
         // booleans. The failure cases below mark the other side: ++1, -1, a space before the
         // digit and an empty element are refused.
         t = replaced(t, "<CompilerVersion>27<", "<CompilerVersion>+17<");
         t = replaced(t, "<GlobalSearchPaths>true<", "<GlobalSearchPaths>0<");
         t = replaced(t, "<ShowPrivateMembers>false<", "<ShowPrivateMembers>1<");
         t = replaced(t, "<TargetPlatform>1<", "<TargetPlatform>012<");
         t = replaced(t, "<FileNamePolicy>2<", "<FileNamePolicy>+0<");
         t = replaced(t, "  <Theme>Learn</Theme>\r\n", "");  // absent: Legacy
         t = replaced(t, "<Title>Acme Components</Title>", "<Title>  padded  </Title><FooterClass>ft</FooterClass>");
         return replaced(t, "<Summary>Run-time and design-time units</Summary>", "<Summary/>");
       }},
      {"comments_between_sources",
       [](std::string t) {
         // The entity's quoted value contains the same two characters that close the DOCTYPE. They
         // must not end it early, or the rest of the declaration would be read as text before the
         // root, which is an error.
         t = replaced(t, "?>\r\n", "?>\r\n<!DOCTYPE Project [<!ENTITY x \"]>\">]>\r\n<?wizard build=\"1\"?>\r\n");
         // Whitespace, comments and processing instructions leave a run of Source elements whole.
         // Text, CDATA or another element between two of them breaks it, and the next Source is
         // then a duplicate field.
         t = replaced(t, "</Source>\r\n    <Source>", "</Source>\r\n    <!-- design time -->\r\n    <?pi?>\r\n    <Source>");
         // Whatever follows the root's end tag is never read.
         return t + "<garbage attr=<<< &nbsp; \xFF";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edited text is a temporary that ends with this statement, so the record must own its
    // strings to be rendered afterwards.
    Result<DocProject> project = parse_doc_project(c.edit(wizard));
    ASSERT_TRUE(project.ok()) << project.error().report();
    expect_golden("golden/" + c.name + ".txt", debug_string(*project));
  }
}

// A small valid project; the failure cases edit one piece of it.
constexpr std::string_view kMinimal =
    "<Project Version=\"1.0\"><Title>T</Title><FileNamePolicy>0</FileNamePolicy>"
    "<CompilerVersion>27</CompilerVersion><TargetPlatform>0</TargetPlatform>"
    "<Sources><Source>a.dproj</Source></Sources>"
    "<Outputs><Output Type=\"HTML\"><Active>true</Active><OutputDirectory>out</OutputDirectory></Output></Outputs>"
    "</Project>";

// Since kMinimal is a single line, its tags start at fixed columns: Title 24, FileNamePolicy 40,
// CompilerVersion 74, TargetPlatform 111, Sources 145, Outputs 188 and the Output 197. A change to
// its text moves the columns in the expected messages.
std::string minimal_with(std::string_view from, std::string_view to) { return replaced(std::string(kMinimal), from, to); }

// Puts the given text in place of the one Output, at column 197. An empty string leaves a bare
// pair of Outputs tags, 19 characters long, which the case for a missing Outputs then swaps for
// another element.
std::string output(std::string_view element) {
  return minimal_with("<Output Type=\"HTML\"><Active>true</Active><OutputDirectory>out</OutputDirectory></Output>",
                      element);
}

// The parser stops at the first failure, so the order of its checks shows in the messages. A
// repeated Title is refused before its content is looked at, even if that content is bad too.
// Nesting is checked inside skipped elements as well: an input that ends early blames the
// innermost open tag, a wrong end tag is blamed itself. Entity errors point to the ampersand, and
// an entity declared in the DOCTYPE is still unknown.
TEST(ParseDocProject, FailuresGiveTheirExactMessage) {
  // Numbers are checked in two steps. 256 and 300 do not fit in a u8 and are reported as a wrong
  // type; 29 and 255 fit but stand for no version, so their message lists the valid ones.
  const std::string all_versions =
      "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28";
  struct Case {
    std::string input;
    std::string message;
  };
  // A missing field is placed at the start tag of the element that lacks it, a repeated element at
  // its second occurrence, a repeated attribute at the tag carrying it, and an element inside a
  // value at the inner tag. Title starts at column 24 and takes 16 characters, so a second one is
  // reported at 40. In the list with Other in it, the Source elements start at 154, 172 and 198;
  // the first two form the run and the third is the duplicate.
  const Case cases[] = {
      // Before the root.
      {"", "unexpected `Event::Eof` at line 1, column 1"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- only a comment -->\r\n", "unexpected `Event::Eof` at line 3, column 1"},
      {"Docs<Project/>", "invalid type: string \"Docs\", expected struct DocProject at line 1, column 1"},
      {"  \"q\"\\\n<Project/>", "invalid type: string \"  \\\"q\\\"\\\\\\n\", expected struct DocProject at line 1, column 1"},
      // Required keys, reported in declared order.
      {"<Project/>", "missing field `@Version` in `Project` at line 1, column 1"},
      {"<Project Version=\"1.0\"/>", "missing field `Title` in `Project` at line 1, column 1"},
      {"<P Version=\"1.0\"><Title/></P>", "missing field `FileNamePolicy` in `P` at line 1, column 1"},
      {"<P Version=\"1.0\"><Title/><FileNamePolicy>0</FileNamePolicy></P>", "missing field `CompilerVersion` in `P` at line 1, column 1"},
      {"<P Version=\"1.0\"><TargetPlatform>0</TargetPlatform><CompilerVersion>1</CompilerVersion><Title/></P>",
       "missing field `FileNamePolicy` in `P` at line 1, column 1"},
      {minimal_with("<TargetPlatform>0</TargetPlatform>", ""), "missing field `TargetPlatform` in `Project` at line 1, column 1"},
      {minimal_with("<Sources><Source>a.dproj</Source></Sources>", ""), "missing field `Sources` in `Project` at line 1, column 1"},
      {output("").replace(output("").find("<Outputs></Outputs>"), 19, "<X/>"), "missing field `Outputs` in `Project` at line 1, column 1"},
      {minimal_with("<Project Version=\"1.0\">", "<Project><Version>1.0</Version>"), "missing field `@Version` in `Project` at line 1, column 1"},
      {minimal_with("<Project Version=\"1.0\"><Title>T</Title>", "<Project Version=\"1.0\" Title=\"T\">"),
       "missing field `Title` in `Project` at line 1, column 1"},
      // Duplicates, tested before the second value is read.
      {minimal_with("<Title>T</Title>", "<Title>T</Title><Title>T</Title>"), "duplicate field `Title` in `Project` at line 1, column 40"},
      {minimal_with("<Title>T</Title>", "<Title>T</Title><Title><bad/></Title>"), "duplicate field `Title` in `Project` at line 1, column 40"},
      {minimal_with("Version=\"1.0\"", "Version=\"1.0\" Version=\"2\""), "duplicate field `@Version` in `Project` at line 1, column 1"},
      {minimal_with("</Sources>", "</Sources><Sources/>"), "duplicate field `Sources` in `Project` at line 1, column 188"},
      // Booleans.
      {minimal_with("<Title>", "<ShowPrivateMembers>True</ShowPrivateMembers><Title>"),
       "invalid type: string \"True\", expected a boolean in `ShowPrivateMembers` at line 1, column 24"},
      {minimal_with("<Title>", "<GlobalSearchPaths> true</GlobalSearchPaths><Title>"),
       "invalid type: string \" true\", expected a boolean in `GlobalSearchPaths` at line 1, column 24"},
      {minimal_with("<Title>", "<ShowPropertyAccessors/><Title>"), "invalid type: string \"\", expected a boolean in `ShowPropertyAccessors` at line 1, column 24"},
      {minimal_with("<Title>", "<ShowInheritedMembers>yes</ShowInheritedMembers><Title>"),
       "invalid type: string \"yes\", expected a boolean in `ShowInheritedMembers` at line 1, column 24"},
      // Numbers.
      {minimal_with(">27<", ">DelphiXE5<"), "invalid type: string \"DelphiXE5\", expected u8 in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", ">300<"), "invalid type: string \"300\", expected u8 in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", ">256<"), "invalid type: string \"256\", expected u8 in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", ">-1<"), "invalid type: string \"-1\", expected u8 in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", ">++1<"), "invalid type: string \"++1\", expected u8 in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", "> 1<"), "invalid type: string \" 1\", expected u8 in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", "><"), "invalid type: string \"\", expected u8 in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", ">29<"), "invalid value: 29, expected one of: " + all_versions + " in `CompilerVersion` at line 1, column 74"},
      {minimal_with(">27<", ">255<"), "invalid value: 255, expected one of: " + all_versions + " in `CompilerVersion` at line 1, column 74"},
      {minimal_with("<TargetPlatform>0<", "<TargetPlatform>13<"),
       "invalid value: 13, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 in `TargetPlatform` at line 1, column 111"},
      {minimal_with("<FileNamePolicy>0<", "<FileNamePolicy>3<"), "invalid value: 3, expected one of: 0, 1, 2 in `FileNamePolicy` at line 1, column 40"},
      // Theme.
      {minimal_with("<Title>", "<Theme>learn</Theme><Title>"), "unknown variant `learn`, expected `Legacy` or `Learn` in `Theme` at line 1, column 24"},
      // Elements inside values.
      {minimal_with("<Title>", "<HeaderHtml><b>Docs</b></HeaderHtml><Title>"), "unexpected `Start(b)` in `HeaderHtml` at line 1, column 36"},
      {minimal_with("<Title>", "<GlobalSearchPaths>tr<x/>ue</GlobalSearchPaths><Title>"), "unexpected `Start(x)` in `GlobalSearchPaths` at line 1, column 45"},
      {minimal_with("<Source>a.dproj</Source>", "<Source>a<i>b</i></Source>"), "unexpected `Start(i)` in `Source` at line 1, column 163"},
      // Lists.
      {minimal_with("<Source>a.dproj</Source>", ""), "missing field `Source` in `Sources` at line 1, column 145"},
      {minimal_with("<Sources><Source>a.dproj</Source></Sources>", "<Sources/>"), "missing field `Source` in `Sources` at line 1, column 145"},
      {minimal_with("<Source>a.dproj</Source>", "<Source>a</Source><Source>b</Source><Other/><Source>c</Source>"),
       "duplicate field `Source` in `Sources` at line 1, column 198"},
      {minimal_with("<Source>a.dproj</Source>", "<Source>a</Source> text <Source>c</Source>"),
       "duplicate field `Source` in `Sources` at line 1, column 178"},
      {minimal_with("<Source>a.dproj</Source>", "<Source>a</Source><![CDATA[x]]><Source>c</Source>"),
       "duplicate field `Source` in `Sources` at line 1, column 185"},
      {output(""), "missing field `Output` in `Outputs` at line 1, column 188"},
      {output("<Output Type=\"CHM\"><Active>1</Active><OutputFileName>a</OutputFileName></Output><Meta/>"
              "<Output Type=\"CHM\"><Active>1</Active><OutputFileName>b</OutputFileName></Output>"),
       "duplicate field `Output` in `Outputs` at line 1, column 284"},
      // Outputs.
      {output("<Output Id=\"x\" Type=\"HTML\"/>"), "unknown field `@Id`, expected `@Type` in `Output` at line 1, column 197"},
      {output("<Output Type=\"Html\"/>"),
       "unknown field `Html`, expected one of `HTML`, `CHM`, `MSHELP2`, `HelpAndManual` in `Output` at line 1, column 197"},
      {output("<Output/>"), "missing field `@Type` in `Output` at line 1, column 197"},
      {output("<Output> <!-- c --> </Output>"), "missing field `@Type` in `Output` at line 1, column 197"},
      {output("<Output><Type>HTML</Type></Output>"), "unknown field `Type`, expected `@Type` in `Output` at line 1, column 205"},
      {output("<Output>HTML<Active>true</Active></Output>"),
       "invalid type: string \"HTML\", expected expecting map with tag in @Type in `Output` at line 1, column 205"},
      {output("<Output Type=\"MSHELP2\"><Active>false</Active><OutputFileName/><Namespace/></Output>"),
       "missing field `TitleID` in `Output` at line 1, column 197"},
      {output("<Output Type=\"MSHELP2\"><Namespace/><TitleID/></Output>"), "missing field `Active` in `Output` at line 1, column 197"},
      {output("<Output Type=\"HTML\"><OutputDirectory>o</OutputDirectory></Output>"), "missing field `Active` in `Output` at line 1, column 197"},
      {output("<Output Type=\"HelpAndManual\"><Active>true</Active></Output>"), "missing field `OutputFileName` in `Output` at line 1, column 197"},
      {output("<Output Type=\"CHM\"><Active>true</Active><Active>true</Active></Output>"), "duplicate field `Active` in `Output` at line 1, column 237"},
      {output("<Output Type=\"CHM\"><Active>on</Active></Output>"), "invalid type: string \"on\", expected a boolean in `Active` at line 1, column 216"},
      // Broken nesting.
      {std::string(kMinimal.substr(0, kMinimal.size() - 10)),
       "ill-formed document: start tag not closed: `</Project>` not found before end of input at line 1, column 1"},
      {"<Project Version=\"1\"><Title>abc", "ill-formed document: start tag not closed: `</Title>` not found before end of input at line 1, column 22"},
      {"<Project Version=\"1\"><Unknown><a>", "ill-formed document: start tag not closed: `</a>` not found before end of input at line 1, column 31"},
      {minimal_with("<Title>T</Title>", "<Title>T</Titel>"), "ill-formed document: expected `</Title>`, but `</Titel>` was found at line 1, column 32"},
      {minimal_with("</Sources>", "</Outputs>"), "ill-formed document: expected `</Sources>`, but `</Outputs>` was found at line 1, column 178"},
      {"</x><Project/>", "ill-formed document: close tag `</x>` does not match any open tag at line 1, column 1"},
      // The XML reader's own messages.
      {minimal_with("<Title>T<", "<Title>&nbsp;<"), "Unknown entity `&nbsp;` at line 1, column 31"},
      {"<!DOCTYPE P [<!ENTITY a \"b\">]>" + minimal_with("<Title>T<", "<Title>&a;<"),
       "Unknown entity `&a;` at line 1, column 61"},
      {minimal_with("Version=\"1.0\"", "Version=\"1&x;\""), "Unknown entity `&x;` at line 1, column 20"},
  };
  for (const Case& c : cases) {
    Result<DocProject> project = parse_doc_project(c.input);
    // An accepted input ends the whole test here, because there would be no error to read on the
    // next line.
    ASSERT_FALSE(project.ok()) << c.input;
    EXPECT_EQ(project.error().report(), c.message) << c.input;
  }
}

TEST(ParseDocProject, ValueRules) {
  // Text is taken exactly: spaces kept, references and CDATA resolved,
  // comments left out, CR LF kept.
  Result<DocProject> p = parse_doc_project(minimal_with(
      "<Title>T</Title>", "<Title> a &lt;b&gt; &#x263A;<!--x--><![CDATA[ <c> ]]>\r\n</Title><Email></Email>"));
  ASSERT_TRUE(p.ok()) << p.error().report();
  // The character reference U+263A becomes the bytes E2 98 BA, and the spaces around the c in
  // brackets come from inside the CDATA. XML processors normally turn CR LF into a lone LF; here
  // both characters must survive.
  EXPECT_EQ(p->title, " a <b> \xE2\x98\xBA <c> \r\n");
  EXPECT_EQ(p->email, "");
  // kMinimal has no Theme, so this is the default. A name that is present but unknown is refused
  // instead of falling back to it.
  EXPECT_EQ(p->theme, Theme::Legacy);
  EXPECT_EQ(p->compiler_version, ManifestCompilerVersion::Delphi12);
  // The parentheses around HtmlOutput are needed: braces do not group for the preprocessor, so the
  // comma after true would otherwise split the macro's arguments.
  EXPECT_EQ(p->outputs.output, std::vector<Output>{(HtmlOutput{true, "out"})});
}

// The empty lists come from a record built by hand, since the parser refuses a file without a
// Source or an Output and so no parsed file can show this form.
TEST(DocProjectDebug, EmptyListsAndEscapes) {
  DocProject p;
  p.title = "a\"b\\c\n";
  const std::string text = debug_string(p);
  // Quote, backslash and newline are each written as an escape, so the value stays on one line of
  // the rendering.
  EXPECT_NE(text.find("    title: \"a\\\"b\\\\c\\n\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    sources: Sources {\n        source: [],\n    },\n"), std::string::npos) << text;
  // Outputs is the last field, and the text stops at the closing brace with no newline after it.
  EXPECT_TRUE(text.ends_with("    outputs: Outputs {\n        output: [],\n    },\n}")) << text;
}

}  // namespace
}  // namespace lumenar::manifest
