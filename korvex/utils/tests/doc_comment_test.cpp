#include "korvex/utils/doc_comment.h"

#include <gtest/gtest.h>

#include "support/log/log.h"

namespace korvex::utils {
namespace {

TEST(DocComment, JoinsLinesWithTheCommonMarker) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", ""},
      {"/// a", "a"},
      {"/// a\n///", "a\n"},
      {"///a\n/// b", "a\n b"},
      {"/// a\n/// b\n", "a\nb"},             // a final line feed starts no line
      {"/// a\r\n/// b\r\n", "a\nb"},         // CR before LF is separator
      {"/// a\r/// b", "a\r/// b"},           // a lone CR is not
      {"  /// a\n\t\t/// b", "a\nb"},         // leading white space skipped
      {"\xE3\x80\x80/// a", "a"},             // ideographic space is white space
      {"///\n///", "\n"},
      {"////x", "/x"},
      {"///  two", " two"},
      {"// a", std::nullopt},
      {"/// a\n// b", std::nullopt},
      {"/// a\n\n/// b", std::nullopt},       // an empty line has no marker
      {"\n", std::nullopt},
      {"\xC2/// a", std::nullopt},            // a broken byte is not white space
  };
  for (const Case& c : cases) EXPECT_EQ(doc_comment_text(c.text), c.want) << "text: " << c.text;
}

TEST(DocComment, LogsTheWholeTextQuotedOnBadLine) {
  support::log::Capture cap;
  EXPECT_EQ(doc_comment_text("/// ok\n// \"bad\"\t"), std::nullopt);
  auto recs = cap.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, support::log::Level::Error);
  EXPECT_EQ(recs[0].target, kUtilsLogTarget);
  EXPECT_EQ(recs[0].message, "Each line of doc comment must start with `///`. text: \"/// ok\\n// \\\"bad\\\"\\t\"");

  cap.clear();
  EXPECT_EQ(doc_comment_text("/// fine"), "fine");
  EXPECT_TRUE(cap.records().empty());
}

}  // namespace
}  // namespace korvex::utils
