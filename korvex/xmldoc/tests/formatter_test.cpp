/*
 * Runs documentation XML through format_xml_doc and replace_summary and compares exact output, or
 * part of the error message when the input must fail. The formatter tests pass an input, a context
 * carrying the comment prefix, and options that mostly come from lf_options. Several feed a result
 * back in, because formatting finished output must change nothing. The replace_summary tests check
 * that text outside the summary keeps its bytes, and the last test chains the two calls.
 */
#include "korvex/xmldoc/formatter.h"

#include <gtest/gtest.h>

#include "korvex/utils/doc_comment.h"
#include "korvex/xmldoc/replace_summary.h"
#include "support/log/log.h"

namespace korvex::xmldoc {
namespace {

// The default options end lines with CR LF. Switching to LF lets the expected strings use a plain
// \n while the default tag table stays in force.
FormatterOptions lf_options() {
  FormatterOptions o = default_formatter_options();
  o.line_ending = LineEnding::Lf;
  return o;
}

TEST(Formatter, ReaderErrorsEndTheRunWithoutOutput) {
  struct Case {
    std::string_view input;
    std::string_view message_part;
  };
  // Positions count from 1. In the duplicate case the second `x` is the 16th character, so the
  // error points at the repeat and not at the first attribute. In the last case `<summary>` fills
  // columns 1 to 9, which puts `br` at 10, and the innermost open element is the one named.
  const Case cases[] = {
      {"<summary>caf\xC3</summary>", "Invalid UTF-8"},
      {"<summary>a\x01</summary>", "not allowed in XML"},
      {"<summary>a &b</summary>", "Expected `;`"},
      {"<!DOCTYPE x><summary/>", "Document type declarations are not supported"},
      {"<summary x=\"1\" x=\"2\">a</summary>", "Duplicate attribute `x` at line 1, column 16"},
      {"<summary><br>x", "element `br` opened at line 1, column 10 is not closed"},
  };
  for (const auto& c : cases) {
    auto r = format_xml_doc(c.input, {}, lf_options());
    // The streamed *r is evaluated only when the assertion fails, which is when r does hold a
    // value.
    ASSERT_FALSE(r.ok()) << c.input << " gave " << *r;
    EXPECT_NE(r.error().message().find(c.message_part), std::string::npos) << r.error().message();
  }
}

TEST(Formatter, ManyAttributesOnOneElement) {
  // Checked pairwise, 200,000 attributes would take minutes.
  std::string attrs;
  for (int i = 0; i < 200'000; ++i) attrs += " x" + std::to_string(i) + "=\"1\"";
  auto ok = format_xml_doc("<c" + attrs + "/>", {}, lf_options());
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_NE(ok->find("x199999=\"1\""), std::string::npos);
  // The repeat of x0 comes last, 200,000 attributes after the first one, so comparing neighbours
  // would not find it.
  auto repeated = format_xml_doc("<c" + attrs + " x0=\"2\"/>", {}, lf_options());
  ASSERT_FALSE(repeated.ok());
  EXPECT_NE(repeated.error().message().find("Duplicate attribute `x0`"), std::string::npos)
      << repeated.error().message();
}

TEST(Formatter, LogsInputAndResultAtDebugLevel) {
  // The capture has to exist before the call, or the messages would be gone by the time they are
  // read.
  support::log::Capture cap;
  auto r = format_xml_doc("<c>x</c>", {}, lf_options());
  ASSERT_TRUE(r.ok());
  auto debug = cap.messages(support::log::Level::Debug);
  // ASSERT rather than EXPECT, because the lines below index both entries.
  ASSERT_EQ(debug.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // options text is left open here.
  EXPECT_EQ(debug[0].rfind("Format the xml doc: <c>x</c>\nFormatterOptions { tag_formats: {", 0), 0u) << debug[0];
  EXPECT_EQ(debug[1], "Formatted doc: <c>x</c>\n");
}

TEST(Formatter, WithoutATagTableBlocksIndentAndEmptyElementsFlow) {
  // Options built without default_formatter_options carry no tag table. The element with content
  // then goes on lines of its own with a two-space indent, while the empty `see` stays inside the
  // text.
  FormatterOptions o;
  o.line_ending = LineEnding::Lf;
  auto r = format_xml_doc("<summary>a <see cref=\"x\"/> b</summary>", {}, o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "<summary>\n  a <see cref=\"x\" /> b\n</summary>\n");
}

TEST(Formatter, CarriageReturnsInCodeLinesAreDropped) {
  // Each CR LF counts as one line end, and the first code line stays directly behind the opening
  // tag.
  auto r = format_xml_doc("<code>a\r\nb\r\n</code>", {}, lf_options());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "<code>a\nb\n</code>\n");
  // Empty content keeps both tags on one line.
  r = format_xml_doc("<code>  \n </code>", {}, lf_options());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "<code></code>\n");
}

// Code lines end where XML ends a line: CR LF, a lone CR or a lone LF. A
// lone CR kept as content was read back as the CR of a CR LF end and lost,
// one per formatting run (found by fuzzing).
TEST(Formatter, LoneCarriageReturnsInCodeEndLines) {
  // In the first case the four CRs and the LF make three lone CRs plus one CR LF, so four line
  // ends come out. In the last case LF followed by CR is two ends, since only the order CR LF
  // forms a pair. Content that does not finish with a line end gets one before the closing tag.
  struct Case {
    const char* input;
    const char* want;
  } cases[] = {
      {"<code>:\r\r\r\r\n[</code>\n", "<code>:\n\n\n\n[\n</code>\n"},
      {"<code>a\rb</code>", "<code>a\nb\n</code>\n"},
      {"<code>a\r\rb\n\nc</code>", "<code>a\n\nb\n\nc\n</code>\n"},
      {"<code>a\n\rb</code>", "<code>a\n\nb\n</code>\n"},
  };
  for (const Case& c : cases) {
    auto first = format_xml_doc(c.input, {}, lf_options());
    ASSERT_TRUE(first.ok()) << c.input;
    EXPECT_EQ(*first, c.want) << c.input;
    // Formatting the result as a comment again and reading it back changes nothing.
    for (LineEnding ending : {LineEnding::Lf, LineEnding::CrLf}) {
      // The round trip runs with both endings because CR LF output is where a stray CR could merge
      // with the line end after it.
      FormatterOptions o = lf_options();
      o.line_ending = ending;
      auto once = format_xml_doc(c.input, DocFormatContext{"/// ", std::nullopt}, o);
      ASSERT_TRUE(once.ok()) << c.input;
      // Takes the comment prefix off again, so the second run sees XML as a reader of the source
      // file would.
      auto text = korvex::utils::doc_comment_text(*once);
      ASSERT_TRUE(text) << *once;
      auto twice = format_xml_doc(*text, DocFormatContext{"/// ", std::nullopt}, o);
      ASSERT_TRUE(twice.ok()) << *text;
      EXPECT_EQ(*twice, *once) << c.input;
    }
  }
}

// A processing instruction is dropped without ending the run of text it
// stands in: the text on its two sides was wrapped as two runs, which could
// break a word in two, and a second run wrapped it elsewhere (found by
// fuzzing).
TEST(Formatter, ProcessingInstructionsInTextLeaveOneRun) {
  // The limit of 12 includes the indent. Joined, `P|bbbbbbb` is 9 characters, or 11 with the
  // indent, so it fits alone but not behind `aaaa`, and the break falls at the space before `P`.
  // With a real space after the instruction, `P` stays on the first line and the break comes after
  // it.
  struct Case {
    const char* input;
    const char* want;
  } cases[] = {
      {"<td>aaaa P<?x ?>|bbbbbbb</td>", "<td>\n  aaaa\n  P|bbbbbbb\n</td>\n"},
      {"<td>aaaa P<?x ?> bbbbbbb</td>", "<td>\n  aaaa P\n  bbbbbbb\n</td>\n"},
      {"<td>aa<?x?><?y?>bb cc</td>", "<td>\n  aabb cc\n</td>\n"},
  };
  FormatterOptions o = lf_options();
  o.max_line_length = 12;
  for (const Case& c : cases) {
    auto first = format_xml_doc(c.input, {}, o);
    ASSERT_TRUE(first.ok()) << c.input;
    EXPECT_EQ(*first, c.want) << c.input;
    // A second pass sees no instruction any more, so equality shows that the first pass already
    // wrapped the text as plain text.
    auto second = format_xml_doc(*first, {}, o);
    ASSERT_TRUE(second.ok()) << *first;
    EXPECT_EQ(*second, *first) << c.input;
  }
}

// A line break inside an attribute value would start an output line
// without the comment prefix, so the comment could not be read back; it is
// written as the space XML reads it as.
TEST(Formatter, LineBreaksInAttributeValuesStayOnThePrefixedLine) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // A space before the line feed is kept, so `x \n` ends in two spaces. CR LF becomes one space
  // and a lone CR another. Values are written in double quotes, so a quote that was legal between
  // apostrophes has to become &quot;.
  const Case cases[] = {
      {"<see\n  cref=\"x \n\"/>", "/// <see cref=\"x  \" />\n"},
      {"<see cref=\"a\r\nb\rc\"/>", "/// <see cref=\"a b c\" />\n"},
      {"<see cref='a\n\"b'/>", "/// <see cref=\"a &quot;b\" />\n"},
  };
  for (const auto& c : cases) {
    auto r = format_xml_doc(c.input, {"/// ", std::nullopt}, lf_options());
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.input;
  }
}

TEST(ReplaceSummary, KeepsTheRestExactlyAsWritten) {
  struct Case {
    std::optional<std::string_view> existing;
    std::string_view summary;
    std::string_view expected;
  };
  // A blank new summary removes the old one, and blank includes U+00A0 and U+3000, the bytes in
  // the third case. `<summary/>` is not replaced and stays behind the new text. Where two
  // summaries exist both go, and the new one is put at the very front, even before `remarks`.
  const Case cases[] = {
      {"<summary>old <b>x</b></summary>\n<remarks a='1'  b=\"2\">r &amp; s</remarks>", "<summary>new</summary>",
       "<summary>new</summary>\n<remarks a='1'  b=\"2\">r &amp; s</remarks>"},
      {"<summary>old</summary><param name=\"A\">p</param>", " \n\t", "<param name=\"A\">p</param>"},
      {"<summary>old</summary>", "\xC2\xA0\xE3\x80\x80", ""},
      {std::nullopt, "<summary>new</summary>", "<summary>new</summary>"},
      {"", "", ""},
      {"<summary/><remarks>r</remarks>", "<summary>n</summary>", "<summary>n</summary><summary/><remarks>r</remarks>"},
      {"<?xml version=\"1.0\"?><remarks><!-- c --><![CDATA[<x>]]></remarks>", "",
       "<?xml version=\"1.0\"?><remarks><!-- c --><![CDATA[<x>]]></remarks>"},
      {"<remarks/><summary>a</summary><summary>b</summary>tail", "<summary>n</summary>",
       "<summary>n</summary><remarks/>tail"},
  };
  for (const auto& c : cases) {
    auto r = replace_summary(c.existing, c.summary);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.existing.value_or("(none)");
  }
}

TEST(ReplaceSummary, FailsOnMalformedCommentsAndBadUtf8) {
  // The broken end tag belongs to the old summary, the part being replaced, and it still fails the
  // call.
  auto r = replace_summary("<summary>old</remarks>", "<summary>n</summary>");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("Mismatched end tag"), std::string::npos);
  r = replace_summary("<summary>old", "<summary>n</summary>");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("`summary`"), std::string::npos);
  // Elements left open and end tags without a start would be saved malformed.
  r = replace_summary("<summary>old</summary><code>x = 1;", "<summary>n</summary>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Unexpected end of input: element `code` opened at line 1, column 23 is not closed");
  r = replace_summary("<remarks a='1'>\n<b>r</b>", "<summary>n</summary>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Unexpected end of input: element `remarks` opened at line 1, column 1 is not closed");
  r = replace_summary("<summary>old</summary>\nx = 1;</code>", "<summary>n</summary>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Unexpected end tag `</code>` at line 2, column 7: no element is open");
  // Bad bytes are refused in either argument: here in the existing comment, below in the new
  // summary while the existing comment is valid.
  r = replace_summary("<remarks>\xFF</remarks>", "<summary>n</summary>");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("Invalid UTF-8"), std::string::npos);
  r = replace_summary("<remarks/>", "<summary>\xC3</summary>");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("UTF-8"), std::string::npos);
}

TEST(ReplaceSummary, ThenFormatted) {
  auto combined = replace_summary("<summary>Old.</summary>\n<returns>The count.</returns>",
                                  "<summary>New <c>text</c>.</summary>");
  ASSERT_TRUE(combined.ok());
  // The prefix carries the indentation of the source line. The formatter's own two-space indent is
  // added after it, giving `  ///   New`.
  DocFormatContext ctx{"  /// ", std::nullopt};
  auto r = format_xml_doc(*combined, ctx, lf_options());
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The line feed between the two elements survives replace_summary but yields no blank comment
  // line here.
  EXPECT_EQ(*r,
            "  /// <summary>\n  ///   New <c>text</c>.\n  /// </summary>\n"
            "  /// <returns>\n  ///   The count.\n  /// </returns>\n");
}

}  // namespace
}  // namespace korvex::xmldoc
