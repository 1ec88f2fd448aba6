/*
 * Pins down how raw source bytes become UTF-8 text. A byte order mark decides the encoding first;
 * without one, well-formed UTF-8 is kept as it is and other input goes through the fallback that
 * encoding_for_code_page supplied. One table drives decode_source_text through marks, fallbacks
 * and ill-formed input, and the later tests cover buffer reuse, UTF-8 checking around word edges
 * and the code page lookup itself.
 */
#include "korvex/db/decode.h"

#include <gtest/gtest.h>

#include "support/utf8/utf8.h"

namespace korvex::db {
namespace {

// U+FFFD in UTF-8, three bytes long. Expected strings hold one for each ill-formed piece, not one
// for each bad byte.
const std::string kFffd = "\xEF\xBF\xBD";

// Taking ints lets the tables write values above 0x7F without a narrowing error. Appending one at
// a time keeps zero bytes, at which a plain C string would end.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(Decode, MarksAndFallbacks) {
  const auto cp1252 = encoding_for_code_page(1252);
  // An empty optional, used below for the cases that have no fallback and so end in UTF-8 with
  // replacement characters.
  const auto none = encoding_for_code_page(42);
  ASSERT_TRUE(cp1252);
  ASSERT_FALSE(none);
  struct Case {
    const char* what;
    std::string in;
    std::optional<TextEncoding> fallback;
    std::string out;
  };
  // The UTF-32LE mark begins with the UTF-16LE one, so the longer mark has to win. In the UTF-16LE
  // row the units D83D and DE00 join to U+1F600, which is F0 9F 98 80 in UTF-8. Without a code
  // page, E2 82 before 'b' is one cut-off sequence and gives one U+FFFD, while C0 AF gives two
  // because C0 can't start a sequence.
  const Case cases[] = {
      {"empty", "", cp1252, ""},
      {"one ASCII byte", "a", cp1252, "a"},
      {"one byte, code page", bytes({0xE9}), cp1252, "\xC3\xA9"},
      {"one byte, no code page", bytes({0xE9}), none, kFffd},
      {"UTF-8 mark", bytes({0xEF, 0xBB, 0xBF, 'h', 'i'}), cp1252, "hi"},
      {"UTF-8 mark, bad bytes stay UTF-8", bytes({0xEF, 0xBB, 0xBF, 'a', 0xE9, 'b'}), cp1252, "a" + kFffd + "b"},
      {"UTF-16LE mark alone", bytes({0xFF, 0xFE}), cp1252, ""},
      {"UTF-16LE", bytes({0xFF, 0xFE, 'A', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}), cp1252, "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"UTF-16LE lone surrogate", bytes({0xFF, 0xFE, 0x00, 0xDC, 'x', 0}), cp1252, kFffd + "x"},
      {"UTF-16LE three bytes", bytes({0xFF, 0xFE, 'A'}), cp1252, kFffd},
      {"UTF-16BE", bytes({0xFE, 0xFF, 0, 'A', 0x20, 0xAC}), cp1252, "A\xE2\x82\xAC"},
      {"UTF-32LE", bytes({0xFF, 0xFE, 0, 0, 'A', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}), cp1252, "A\xF0\x9F\x98\x80"},
      {"UTF-32LE, ragged end", bytes({0xFF, 0xFE, 0, 0, 'A', 0, 0, 0, 'B', 0}), cp1252, "A" + kFffd},
      {"UTF-32BE", bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'z'}), cp1252, "z"},
      {"UTF-32BE beyond U+10FFFF", bytes({0, 0, 0xFE, 0xFF, 0x00, 0x11, 0x00, 0x00}), cp1252, kFffd},
      {"UTF-32BE surrogate", bytes({0, 0, 0xFE, 0xFF, 0x00, 0x00, 0xD8, 0x00}), cp1252, kFffd},
      {"windows-1252 gaps are C1 controls", bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}), cp1252,
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"windows-1252 specials", bytes({0x80, 0x9F, 0xFF}), cp1252, "\xE2\x82\xAC\xC5\xB8\xC3\xBF"},
      {"no code page: maximal subparts", bytes({'a', 0xE2, 0x82, 'b', 0xC0, 0xAF}), none,
       "a" + kFffd + "b" + kFffd + kFffd},
      {"Cyrillic code page", bytes({0xC0, 0xFF}), encoding_for_code_page(1251), "\xD0\x90\xD1\x8F"},
      {"Shift_JIS", bytes({0x82, 0xA0}), encoding_for_code_page(932), "\xE3\x81\x82"},
      {"replacement encoding", bytes({0x1B, 0x24, 0x29, 0x43, 0xA1}), encoding_for_code_page(50225), kFffd},
      {"UTF-16LE as the code page", bytes({'A', 0, 0xE9}), encoding_for_code_page(1200), "A" + kFffd},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_source_text(c.in, c.fallback), c.out) << c.what;
}

TEST(Decode, ValidUtf8IsAdoptedWithoutCopy) {
  // The text must be too long for the string's own inline buffer. Short text would sit inside the
  // object and change address on a move, which would say nothing about copying.
  std::string text(1000, 'x');
  text += "\xC3\xA9";
  const char* before = text.data();
  std::string out = decode_source_text(std::move(text), encoding_for_code_page(1252));
  // The same address after the call means the heap buffer was handed through; 1000 letters and the
  // two bytes of U+00E9 make 1002.
  EXPECT_EQ(out.data(), before);
  EXPECT_EQ(out.size(), 1002u);
}

// The check takes ASCII a word at a time: a sequence placed anywhere around
// a word's edges, whole, cut short or ill-formed, is judged as byte by byte.
TEST(Decode, Utf8CheckedAcrossWordEdges) {
  // The first three are whole sequences of two, three and four bytes. The others are cut short,
  // overlong, an encoded surrogate, a lone continuation byte or beyond U+10FFFF.
  const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE9", "\xC3",
                                "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\x80", "\xF4\x90\x80\x80"};
  const auto cp1252 = encoding_for_code_page(1252);
  for (const std::string& piece : pieces) {
    // Starts from 0 to 17 put the piece at each offset within two eight-byte words and just past
    // them; the tails do the same for what follows it.
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {0, 1, 7, 8, 9}) {
        const std::string in = std::string(before, 'a') + piece + std::string(after, 'b');
        const bool valid = support::utf8::is_valid(in);
        const std::string out = decode_source_text(in, cp1252);
        // Unchanged output stands for "judged valid". Text that fails the check goes through
        // windows-1252, where each byte from 0x80 up grows to at least two bytes, so it can't come
        // out equal to the input.
        EXPECT_EQ(out == in, valid) << before << " " << after << " " << static_cast<int>(piece[0] & 0xFF);
      }
    }
  }
}

TEST(Decode, CodePageTable) {
  // An empty kind means the page has no encoding, and the name of such a row isn't compared.
  struct Row {
    uint32_t page;
    std::optional<Encoding> kind;
    std::string_view name;
  };
  const Row rows[] = {
      {1252, Encoding::Windows1252, "windows-1252"}, {28591, Encoding::Windows1252, "windows-1252"},
      {932, Encoding::Other, "Shift_JIS"},           {936, Encoding::Other, "GBK"},
      {20936, Encoding::Other, "GBK"},                {51936, Encoding::Other, "GBK"},
      {65001, Encoding::Utf8, "UTF-8"},               {1200, Encoding::Utf16Le, "UTF-16LE"},
      {50220, Encoding::Other, "ISO-2022-JP"},        {50222, Encoding::Other, "ISO-2022-JP"},
      {50225, Encoding::Replacement, "replacement"},  {50227, Encoding::Replacement, "replacement"},
      {52936, Encoding::Replacement, "replacement"},  {437, std::nullopt, ""},
      {70000, std::nullopt, ""},
  };
  for (const Row& r : rows) {
    auto e = encoding_for_code_page(r.page);
    // Has to stop the test on a mismatch, since the block below dereferences r.kind whenever an
    // encoding was found.
    ASSERT_EQ(e.has_value(), r.kind.has_value()) << r.page;
    if (e) {
      EXPECT_EQ(e->kind, *r.kind) << r.page;
      EXPECT_EQ(e->name, r.name) << r.page;
    }
  }
}

}  // namespace
}  // namespace korvex::db
