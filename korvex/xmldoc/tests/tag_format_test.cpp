/*
 * Pins the values the formatter's options are built from: which layout a tag name gets, the byte
 * code of each layout, the defaults, and the text written for indents, line endings and debug
 * output. Options hold the tag table through a shared pointer, so the tests also cover a missing
 * table and copies that share one.
 */
#include "korvex/xmldoc/tag_format.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex::xmldoc {
namespace {

TEST(TagFormat, LookupFollowsTheTable) {
  FormatterOptions o = default_formatter_options();
  struct Case {
    std::string_view name;
    std::optional<TagFormat> format;
  };
  // Names match exactly. A different case or a namespace prefix finds nothing, and such a tag is
  // treated like an unknown one.
  const Case cases[] = {
      {"summary", TagFormat::expanded(true)},
      {"p", TagFormat::expanded(true)},
      {"seealso", TagFormat::expanded(true)},
      {"see", TagFormat::inline_()},
      {"br", TagFormat::inline_()},
      {"typeparamref", TagFormat::inline_()},
      {"code", TagFormat::preformatted()},
      {"term", TagFormat::compact()},
      {"description", TagFormat::compact()},
      {"Summary", std::nullopt},
      {"SUMMARY", std::nullopt},
      {"x:summary", std::nullopt},
      {"table", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_tag_format(o, c.name), c.format) << c.name;
  // Adding or removing a default tag must change this count too.
  EXPECT_EQ(o.tag_formats->size(), 36u);

  // A null table and an empty table both mean that no tag has a format, so lookup must test the
  // pointer before using it.
  FormatterOptions none;
  EXPECT_EQ(lookup_tag_format(none, "summary"), std::nullopt);
  none.tag_formats = std::make_shared<TagFormatMap>();
  EXPECT_EQ(lookup_tag_format(none, "summary"), std::nullopt);
}

TEST(TagFormat, ByteEncoding) {
  EXPECT_EQ(TagFormat::expanded(false).byte(), 0);
  EXPECT_EQ(TagFormat::expanded(true).byte(), 1);
  EXPECT_EQ(TagFormat::compact().byte(), 2);
  EXPECT_EQ(TagFormat::preformatted().byte(), 4);
  EXPECT_EQ(TagFormat::inline_().byte(), 5);
  // 6 encodes the absence of a format. Reading 6 back gives nullopt, as does the unassigned code
  // 3, so a caller cannot tell the two apart from the result.
  EXPECT_EQ(tag_format_byte(std::nullopt), 6);
  EXPECT_EQ(TagFormat::from_byte(3), std::nullopt);
  EXPECT_EQ(TagFormat::from_byte(6), std::nullopt);
  for (uint8_t b : {0, 1, 2, 4, 5}) EXPECT_EQ(TagFormat::from_byte(b)->byte(), b);
  EXPECT_TRUE(TagFormat::expanded(true).indent());
  EXPECT_FALSE(TagFormat::expanded(false).indent());
  EXPECT_FALSE(TagFormat::compact().indent());
}

TEST(TagFormat, CopiesShareOneTable) {
  FormatterOptions a = default_formatter_options();
  FormatterOptions b = a;
  b.max_line_length = 80;
  // Compares addresses, not contents: setting max_line_length on the copy must not clone the
  // table.
  EXPECT_EQ(a.tag_formats.get(), b.tag_formats.get());
  EXPECT_EQ(a.indent, Indent::spaces(2));
  EXPECT_EQ(a.line_ending, LineEnding::CrLf);
  EXPECT_FALSE(a.max_line_length);
}

TEST(Indentation, SpacesAndTabsPerLevel) {
  std::string out;
  Indent::spaces(4).append(out, 2);
  EXPECT_EQ(out, std::string(8, ' '));
  out.clear();
  Indent::tab().append(out, 3);
  EXPECT_EQ(out, "\t\t\t");
  out.clear();
  Indent::spaces(2).append(out, 0);
  EXPECT_EQ(out, "");
}

TEST(LineEndings, WrittenText) {
  // The sink starts with text to show that endings are appended. CR, LF and CR LF then run
  // together as \r\n\r\n.
  std::string sink = "x";
  write_line_ending(LineEnding::Cr, sink);
  write_line_ending(LineEnding::Lf, sink);
  write_line_ending(LineEnding::CrLf, sink);
  EXPECT_EQ(sink, "x\r\n\r\n");
}

TEST(FormatterOptionsDebug, NamesRecordFieldsAndVariants) {
  FormatterOptions o = default_formatter_options();
  o.max_line_length = 80;
  o.line_ending = LineEnding::Lf;
  std::string d = debug_string(o);
  EXPECT_EQ(d.rfind("FormatterOptions { tag_formats: {\"author\": Block(Compact), ", 0), 0u) << d;
  EXPECT_NE(d.find("\"summary\": Block(Expanded { indent: true })"), std::string::npos);
  EXPECT_NE(d.find("\"code\": Block(Preformatted)"), std::string::npos);
  // `typeparamref` is followed directly by the closing brace, so this also fixes it as the last
  // entry of the printed table.
  EXPECT_NE(d.find("\"typeparamref\": Inline}, indent: Space(2), line_ending: Lf, max_line_length: Some(80) }"),
            std::string::npos)
      << d;
  o.indent = Indent::tab();
  o.max_line_length.reset();
  EXPECT_NE(debug_string(o).find("indent: Tab, line_ending: Lf, max_line_length: None }"), std::string::npos);
}

}  // namespace
}  // namespace korvex::xmldoc
