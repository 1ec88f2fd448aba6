// Columns between the protocol's encodings and the database's byte columns,
// and ranged edits of a document's text.

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/server/positions.h"
#include "korvex/server/routing.h"

namespace korvex::server {
namespace {

using support::lsp::Position;
using support::lsp::Range;

// "a", "é" (2 bytes), "中" (3 bytes), "😀" (4 bytes, a surrogate pair), "b".
constexpr std::string_view kLine = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "b";

TEST(Positions, ColumnsOfOneLine) {
  struct Case {
    std::uint32_t utf16;
    std::uint32_t byte;  // byte_column_of_utf16(utf16)
  };
  const Case to_bytes[] = {
      {0, 0}, {1, 1}, {2, 3}, {3, 6},
      {4, 6},    // between the halves of the surrogate pair: the character's start
      {5, 10}, {6, 11},
      {7, 11},   // past the end: the line's length
      {100, 11},
  };
  for (const auto& c : to_bytes) EXPECT_EQ(byte_column_of_utf16(kLine, c.utf16), c.byte) << c.utf16;

  const Case to_units[] = {
      {0, 0}, {1, 1}, {2, 3}, {3, 6}, {5, 10}, {6, 11},
      {1, 2},   // inside é: counted from its start
      {3, 8},   // inside 😀
      {8, 13},  // two bytes past the end (a line break) count one each
  };
  for (const auto& c : to_units) EXPECT_EQ(utf16_column_of_byte(kLine, c.byte), c.utf16) << c.byte;
}

TEST(Positions, CodecOverLineEnds) {
  // Lines end in LF, CRLF and CR; the last line has no break.
  const std::string text = std::string("x\xC3\xA9\n") + "\xE4\xB8\xAD\r\n" + "\xF0\x9F\x98\x80\r" + "end";
  const source::LineMap lines = *source::LineMap::build(text);
  ASSERT_EQ(lines.line_count(), 4u);
  struct Case {
    PositionEncoding encoding;
    Position position;
    std::optional<std::uint32_t> offset;
  };
  const Case cases[] = {
      {PositionEncoding::Utf8, {0, 0}, 0},
      {PositionEncoding::Utf8, {0, 3}, 3},
      {PositionEncoding::Utf8, {0, 2}, 1},    // inside é: back to its start
      {PositionEncoding::Utf8, {0, 9}, 3},    // past the end: clamped before the LF
      {PositionEncoding::Utf8, {1, 9}, 7},    // clamped before the CRLF
      {PositionEncoding::Utf8, {2, 4}, 13},
      {PositionEncoding::Utf8, {2, 5}, 13},   // clamped before the CR
      {PositionEncoding::Utf8, {3, 3}, 17},
      {PositionEncoding::Utf8, {3, 4}, 17},   // the last line ends at the text's end
      {PositionEncoding::Utf8, {4, 0}, std::nullopt},
      {PositionEncoding::Utf16, {0, 2}, 3},
      {PositionEncoding::Utf16, {1, 1}, 7},
      {PositionEncoding::Utf16, {2, 1}, 9},   // between the halves of 😀
      {PositionEncoding::Utf16, {2, 2}, 13},
      {PositionEncoding::Utf16, {2, 3}, 13},
      {PositionEncoding::Utf16, {9, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const PositionCodec codec(text, lines, c.encoding);
    EXPECT_EQ(codec.offset_of(c.position), c.offset)
        << static_cast<int>(c.encoding) << " " << c.position.line << ":" << c.position.character;
  }

  const PositionCodec utf16(text, lines, PositionEncoding::Utf16);
  EXPECT_EQ(utf16.to_client(0, 3), (Position{0, 2}));
  EXPECT_EQ(utf16.to_client(2, 4), (Position{2, 2}));
  EXPECT_EQ(utf16.to_client(1, 3), (Position{1, 1}));
  EXPECT_EQ(utf16.to_client(7, 5), (Position{7, 5}));  // no such line: unchanged
  const PositionCodec utf8(text, lines, PositionEncoding::Utf8);
  EXPECT_EQ(utf8.to_client(2, 4), (Position{2, 4}));
}

TEST(Positions, ChangesThatCannotBePlacedLeaveTheText) {
  const std::string original = "ab\ncd";
  struct Case {
    Range range;
    std::string error;
  };
  const Case cases[] = {
      {{{0, 0}, {3, 0}}, "position 3:0 lies past the last line (the text has 2 lines)"},
      {{{5, 1}, {5, 1}}, "position 5:1 lies past the last line (the text has 2 lines)"},
      {{{1, 1}, {0, 1}}, "range 1:1-0:1 ends before it starts"},
  };
  for (const auto& c : cases) {
    std::string text = original;
    support::Status s = apply_text_change(text, TextChange{c.range, "X"}, PositionEncoding::Utf8);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.error);
    EXPECT_EQ(text, original);
  }
  std::string text = original;
  ASSERT_TRUE(apply_text_change(text, TextChange{std::nullopt, "whole"}, PositionEncoding::Utf16).ok());
  EXPECT_EQ(text, "whole");
}

// A client that counts a line break after every line ends a text without
// a final one at the start of the line after its last: that is the text's
// end, for the start of a range as for its end.
TEST(Positions, TheLineAfterTheLastIsTheEndOfTheText) {
  struct Case {
    std::string text;
    Range range;
    std::string insert;
    std::string result;
  };
  const Case cases[] = {
      {"ab\ncd", {{1, 0}, {2, 0}}, "xy\n", "ab\nxy\n"},
      {"ab\ncd", {{1, 1}, {2, 0}}, "", "ab\nc"},
      {"ab\ncd", {{2, 0}, {2, 0}}, "\nef", "ab\ncd\nef"},
      {"ab\r\ncd", {{0, 2}, {2, 0}}, "", "ab"},
      {"", {{0, 0}, {1, 0}}, "z", "z"},
      // With a final line break the line after it exists (empty): no clamp needed.
      {"ab\n", {{1, 0}, {1, 0}}, "cd", "ab\ncd"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    for (PositionEncoding e : {PositionEncoding::Utf8, PositionEncoding::Utf16}) {
      text = c.text;
      support::Status s = apply_text_change(text, TextChange{c.range, c.insert}, e);
      ASSERT_TRUE(s.ok()) << c.text << ": " << s.error().message();
      EXPECT_EQ(text, c.result) << c.text;
    }
  }
}

TEST(Positions, APositionPastTheTextIsAnsweredAsInvalidParams) {
  const Response r = detail::error_to_response(RequestId{7}, position_past_end_error({5, 2}, 3));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, error_code::InvalidParams);
  EXPECT_EQ(r.error->message, "Invalid params. position 5:2 lies past the last line (the text has 3 lines)");
}

// ---- Random edits against a reference that keeps the text as lines of
// code points.

using Lines = std::vector<std::u32string>;

std::string encode(const Lines& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    for (char32_t c : lines[i]) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  return out;
}

std::uint32_t width(char32_t c, PositionEncoding e) {
  if (e == PositionEncoding::Utf16) return c > 0xFFFF ? 2 : 1;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The column of code point `index` of a line in the encoding.
std::uint32_t column(const std::u32string& line, size_t index, PositionEncoding e) {
  std::uint32_t col = 0;
  for (size_t i = 0; i < index; ++i) col += width(line[i], e);
  return col;
}

struct Place {
  size_t line;
  size_t index;
  bool operator<(const Place& o) const { return line != o.line ? line < o.line : index < o.index; }
};

// Replaces [a, b) with the code points of `insert` (which may hold '\n').
void replace(Lines& lines, Place a, Place b, const std::u32string& insert) {
  std::u32string tail = lines[b.line].substr(b.index);
  std::u32string head = lines[a.line].substr(0, a.index);
  lines.erase(lines.begin() + static_cast<long>(a.line) + 1, lines.begin() + static_cast<long>(b.line) + 1);
  Lines pieces{head};
  for (char32_t c : insert) {
    if (c == U'\n')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  pieces.back() += tail;
  lines[a.line] = pieces[0];
  lines.insert(lines.begin() + static_cast<long>(a.line) + 1, pieces.begin() + 1, pieces.end());
}

TEST(Positions, RandomRangedEditsMatchTheReference) {
  const char32_t alphabet[] = {U'a', U'z', U' ', U'\u00E9', U'\u4E2D', U'\U0001F600', U'\n'};
  for (PositionEncoding e : {PositionEncoding::Utf8, PositionEncoding::Utf16}) {
    std::mt19937 rng(e == PositionEncoding::Utf8 ? 7 : 11);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    Lines reference{U"h\u00E9llo \u4E2D\U0001F600", U"", U"w\U0001F600rld"};
    std::string text = encode(reference);
    for (int step = 0; step < 1000; ++step) {
      Place a{pick(reference.size()), 0};
      a.index = pick(reference[a.line].size() + 1);
      Place b{pick(reference.size()), 0};
      b.index = pick(reference[b.line].size() + 1);
      if (b < a) std::swap(a, b);
      std::u32string insert;
      for (size_t n = pick(4); n > 0; --n) insert += alphabet[pick(std::size(alphabet))];
      const Range range{{static_cast<std::uint32_t>(a.line), column(reference[a.line], a.index, e)},
                        {static_cast<std::uint32_t>(b.line), column(reference[b.line], b.index, e)}};
      replace(reference, a, b, insert);
      ASSERT_TRUE(apply_text_change(text, TextChange{range, encode(Lines{insert})}, e).ok());
      // encode joins lines with '\n'; the insert is one "line" holding its own breaks.
      ASSERT_EQ(text, encode(reference)) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace korvex::server

namespace korvex::server {
namespace {

// The lines of a text as apply_text_change counts them (LF, CR LF, lone CR).
std::vector<size_t> line_lengths(std::string_view text) {
  std::vector<size_t> lengths{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lengths.push_back(0);
    } else {
      ++lengths.back();
    }
  }
  return lengths;
}

// Random changes, many of them out of place, to texts of CRs, LFs and
// characters of one to four bytes: the chunked text (chunks of a few bytes,
// so that changes cross them, and join a CR to an LF across them) gives the
// plain function's text and errors in both encodings.
TEST(ChangedText, RandomChangesMeanWhatTheyMeantBefore) {
  const std::string_view pieces[] = {"a", "b", " ", "\n", "\r", "\r\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xFF"};
  for (PositionEncoding e : {PositionEncoding::Utf8, PositionEncoding::Utf16}) {
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{32}}) {
      std::mt19937 rng(static_cast<unsigned>(chunk * 2 + static_cast<size_t>(e)));
      auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
      auto random_text = [&](size_t n) {
        std::string s;
        for (; n > 0; --n) s += pieces[pick(std::size(pieces))];
        return s;
      };
      std::string plain = random_text(200);
      ChangedText changed(plain, chunk);
      for (int step = 0; step < 3000; ++step) {
        const std::vector<size_t> lines = line_lengths(plain);
        auto position = [&] {
          const size_t line = pick(lines.size() + 3);
          const size_t width = line < lines.size() ? lines[line] : 2;
          return Position{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(pick(width + 3))};
        };
        Range range{position(), position()};
        if (pick(10) != 0 && (range.end.line < range.start.line ||
                              (range.end.line == range.start.line && range.end.character < range.start.character)))
          std::swap(range.start, range.end);
        // Now and then a whole text, or a large insert that makes chunks cut.
        std::optional<Range> r = range;
        if (pick(300) == 0) r.reset();
        const std::string insert = random_text(pick(40) == 0 ? 150 : pick(5));
        const support::Status want = apply_text_change(plain, TextChange{r, insert}, e);
        const support::Status got = changed.apply(TextChange{r, insert}, e);
        ASSERT_EQ(got.ok(), want.ok()) << "step " << step;
        if (!want) {
          ASSERT_EQ(got.error().message(), want.error().message());
        }
        ASSERT_EQ(changed.size(), plain.size()) << "step " << step;
        ChangedText copy = changed;
        ASSERT_EQ(copy.take(), plain) << "chunk " << chunk << " step " << step;
      }
    }
  }
}

// A change walks and moves the chunk it lands in, not the whole text: 2,000
// changes of a 4 MiB text of ordinary lines, some adding and removing line
// breaks (the plain function would walk and move some 8 GB).
TEST(ChangedText, ChangesCostTheirChunk) {
  std::string text;
  while (text.size() < (4u << 20)) text += "line of text\n";
  const auto lines = static_cast<std::uint32_t>(text.size() / 13);
  ChangedText changed(std::move(text));
  const int kChanges = 2000;
  for (int i = 0; i < kChanges; ++i) {
    const std::uint32_t line = static_cast<std::uint32_t>((i * 7919) % (lines - 2));
    const Range range = i % 3 == 2 ? Range{{line, 12}, {line + 1, 0}} : Range{{line, 2}, {line, 3}};
    ASSERT_TRUE(changed.apply(TextChange{range, i % 3 == 1 ? "y\n" : "y"}, PositionEncoding::Utf16).ok());
  }
  EXPECT_LT(changed.work(), std::uint64_t{kChanges} * 5 * ChangedText::kChunkBytes);
  EXPECT_EQ(changed.long_line_work(), 0u);
  // As many breaks added as removed, but one.
  EXPECT_EQ(line_lengths(changed.take()).size(), lines + 2);
}

// Inside a line longer than a chunk a change moves the whole line: that
// work is capped, and the change past the cap changes nothing.
TEST(ChangedText, LongLineWorkIsCapped) {
  ChangedText changed("x\n" + std::string(1 << 20, 'a') + "\nz", ChangedText::kChunkBytes, 5u << 20);
  const TextChange change{Range{{1, 5}, {1, 6}}, "b"};
  int applied = 0;
  while (changed.apply(change, PositionEncoding::Utf8).ok()) ++applied;
  EXPECT_TRUE(changed.over_budget());
  EXPECT_EQ(applied, 4);
  EXPECT_LE(changed.long_line_work(), 5u << 20);
  // Short lines around it cost nothing against the cap.
  EXPECT_TRUE(changed.apply(TextChange{Range{{0, 0}, {0, 1}}, "y"}, PositionEncoding::Utf8).ok());
  EXPECT_TRUE(changed.apply(TextChange{Range{{2, 0}, {2, 1}}, "w"}, PositionEncoding::Utf8).ok());
  EXPECT_FALSE(changed.over_budget());
  EXPECT_EQ(changed.take(), "y\n" + std::string(5, 'a') + "b" + std::string((1 << 20) - 6, 'a') + "\nw");
}

}  // namespace
}  // namespace korvex::server
