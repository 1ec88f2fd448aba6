#include "korvex/xmldoc/doc_writer.h"

#include <gtest/gtest.h>

#include "korvex/xmldoc/relative_path.h"

namespace korvex::xmldoc {
namespace {

DocWriter make_writer(std::optional<std::string_view> prefix, Indent indent, uint16_t level) {
  DocWriter w;
  w.prefix = prefix;
  w.indent = indent;
  w.level = level;
  w.line_ending = LineEnding::Lf;
  return w;
}

TEST(DocWriter, PrefixAndIndentationStartEveryLine) {
  DocWriter w = make_writer("/// ", Indent::spaces(2), 1);
  w.push_str("first");
  EXPECT_EQ(w.column, 4u + 2u + 5u);
  w.push_char('!');
  w.new_line();
  EXPECT_EQ(w.column, 0u);
  w.new_line();  // an empty line still gets prefix and indentation
  w.level = 0;
  w.push_str("x");
  w.new_line();
  EXPECT_EQ(w.out, "///   first!\n///   \n/// x\n");
  EXPECT_EQ(w.line_count, 3u);
}

TEST(DocWriter, TabsAndNoPrefix) {
  DocWriter w = make_writer(std::nullopt, Indent::tab(), 2);
  EXPECT_TRUE(w.at_line_start());
  w.push_str("a");
  EXPECT_EQ(w.column, 3u);
  EXPECT_FALSE(w.at_line_start());
  w.line_ending = LineEnding::CrLf;
  w.new_line();
  EXPECT_EQ(w.out, "\t\ta\r\n");
}

TEST(DocWriter, ColumnCountsBytes) {
  DocWriter w = make_writer(std::nullopt, Indent::spaces(2), 0);
  w.push_str("\xC3\xA9t\xC3\xA9");  // three characters, five bytes
  EXPECT_EQ(w.column, 5u);
}

TEST(DocWriter, WrapTestBreaksOnlyPastTheLength) {
  DocWriter w = make_writer("// ", Indent::spaces(2), 0);
  w.max_line_length = 10;
  // Even an empty line breaks when the piece alone is too long, leaving a
  // line that holds only the prefix.
  EXPECT_TRUE(w.wrap_for(20));
  EXPECT_EQ(w.out, "// \n");
  w.push_str("abcde");  // column 8
  EXPECT_FALSE(w.wrap_for(2));
  EXPECT_TRUE(w.wrap_for(3));
  EXPECT_EQ(w.out, "// \n// abcde\n");
  w.max_line_length.reset();
  EXPECT_FALSE(w.wrap_for(1000));
}

TEST(RelativePath, WindowsRules) {
  struct Case {
    std::string_view path, base, expected;
  };
  const Case cases[] = {
      // sibling folder under the same parent
      {"C:\\proj\\images\\logo.png", "C:\\proj\\src", "..\\images\\logo.png"},
      {"C:/proj/images/logo.png", "C:\\proj\\src\\", "..\\images\\logo.png"},
      {"C:\\proj\\src\\img\\a.png", "C:\\proj\\src", "img\\a.png"},
      {"C:\\proj\\src", "C:\\proj\\src", ""},
      {"C:\\proj", "C:\\proj\\src\\deep", "..\\.."},
      {"C:\\a\\b\\c.png", "C:\\x\\y", "..\\..\\a\\b\\c.png"},
      // only one absolute: unchanged
      {"images\\logo.png", "C:\\proj\\src", "images\\logo.png"},
      {"C:\\proj\\logo.png", "src", "C:\\proj\\logo.png"},
      {"\\proj\\logo.png", "C:\\proj", "\\proj\\logo.png"},
      // ".." in the base after the common part: unchanged
      {"C:\\proj\\img\\a.png", "C:\\proj\\..\\src", "C:\\proj\\img\\a.png"},
      // different drives give the path itself; drive letters keep their case
      {"D:\\img\\a.png", "C:\\proj", "D:\\img\\a.png"},
      {"c:\\proj\\a.png", "C:\\proj", "c:\\proj\\a.png"},
      // relative against relative
      {"img/a.png", "src", "..\\img\\a.png"},
      {"a\\b", ".", "a\\b"},
      {"./a/./b", ".", "a\\b"},
      {"a", "", "a"},
      // server shares
      {"\\\\srv\\share\\img\\a.png", "\\\\srv\\share\\src", "..\\img\\a.png"},
      {"\\\\srv\\other\\a.png", "\\\\srv\\share\\src", "\\\\srv\\other\\a.png"},
      // drive-relative and verbatim forms
      {"C:img\\a.png", "C:src", "..\\img\\a.png"},
      {"\\\\?\\C:\\proj\\img\\a.png", "\\\\?\\C:\\proj\\src", "..\\img\\a.png"},
      {"\\\\?\\C:\\proj\\img", "C:\\proj\\src", "\\\\?\\C:\\proj\\img"},
      // names compare with case
      {"C:\\Proj\\a.png", "C:\\proj", "..\\Proj\\a.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_relative_path(c.path, c.base), c.expected) << c.path << " against " << c.base;
  }
}

}  // namespace
}  // namespace korvex::xmldoc
