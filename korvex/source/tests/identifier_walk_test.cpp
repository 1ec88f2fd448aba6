#include "korvex/source/identifier_walk.h"

#include <gtest/gtest.h>

#include <string_view>

namespace korvex::source {
namespace {

TEST(IdentifierWalk, StartAndEndAroundAnOffset) {
  struct Case {
    std::string_view text;
    uint32_t offset;
    uint32_t start;
    uint32_t end;
  };
  const Case cases[] = {
      // "uses Sys|" : completion starts before the S.
      {"uses Sys", 8, 5, 8},
      // After a blank the cursor stays where it is.
      {"uses Sys ", 9, 9, 9},
      // In the middle of a name: the end is after its last letter.
      {"x := Counter + 1", 7, 5, 12},
      // On a full stop: the name before it ends the backward walk there,
      // the forward walk does not move.
      {"Self.X", 4, 0, 4},
      {"Self.X", 5, 5, 6},
      // Digits and underscores belong to the name.
      {"_a1b2 ", 3, 0, 5},
      // Non-ASCII letters (UTF-8 "Größe", "Ωmega") are identifier bytes.
      {"x := Gr\xC3\xB6\xC3\x9F" "e;", 8, 5, 12},
      {"\xCE\xA9mega.", 1, 0, 6},
      // The text's edges.
      {"abc", 0, 0, 3},
      {"abc", 3, 0, 3},
      {"", 0, 0, 0},
      // An offset past the end reads nothing outside the text.
      {"ab", 50, 0, 2},
      {"a ", 50, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_identifier_start(c.text, c.offset), c.start) << c.text << " @" << c.offset;
    EXPECT_EQ(find_identifier_end(c.text, c.offset), c.end) << c.text << " @" << c.offset;
  }
}

}  // namespace
}  // namespace korvex::source
