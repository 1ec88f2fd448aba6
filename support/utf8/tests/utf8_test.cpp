/*
 * Runs the UTF-8 helpers over tables of byte strings and expected results: validation, lossy
 * repair, encoding and cutting for messages. The table loops print the input with a failure, since
 * one assertion serves all the rows.
 */
#include "support/utf8/utf8.h"

#include <gtest/gtest.h>

namespace support::utf8 {
namespace {

// The offset is that of the lead byte, not of the byte that proves the sequence wrong: for `ab E0
// 80 AF` the scan passes `a` and `b`, step() rejects the rest, and 2 comes back.
TEST(Utf8, FindsFirstIllFormedByte) {
  struct Case {
    std::string_view text;
    std::optional<size_t> bad;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain", std::nullopt},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},  // 2-, 3- and 4-byte forms
      {"a\xC0\x80", 1},                                        // overlong NUL
      {"ab\xE0\x80\xAF", 2},                                   // overlong 3-byte
      {"\xED\xA0\x80", 0},                                     // surrogate D800
      {"x\xF4\x90\x80\x80", 1},                                // above 10FFFF
      {"\xE2\x82", 0},                                         // truncated
      {"ok\x80", 2},                                           // stray continuation
      {"\xFF", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(find_invalid(c.text), c.bad) << testing::PrintToString(c.text);
}

// `E2 82` could still have become a character, so it gets one mark. After 0xED the second byte may
// be at most 0x9F, so in `ED A0 80` each byte is replaced on its own.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"plain \xC3\xA4", "plain \xC3\xA4"},
      {"a\xFF", "a\xEF\xBF\xBD"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                      // one truncated sequence, one mark
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                   // truncated 4-byte form
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong: two bad bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_lossy(c.text), c.want) << testing::PrintToString(c.text);
}

TEST(Utf8, EncodeDecodeRoundTrip) {
  // These values sit on both sides of each change in length and of the surrogate gap, which
  // append() must not be given.
  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    append(s, cp);
    const Step st = step(s, 0);
    EXPECT_EQ(st.code, cp);
    EXPECT_EQ(st.length, s.size());
  }
}

TEST(Utf8, LossyReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string_view text;
    std::string_view lossy;
  };
  // `"a\xFF" "b"` is split because a hex escape takes in all hex digits after it, so `\xFFb` would
  // be a single escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                  // truncated: one replacement
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_lossy(c.text), c.lossy) << testing::PrintToString(c.text);
}

TEST(Utf8, CutForAMessageKeepsWholeCharacters) {
  struct Case {
    std::string text;
    size_t max;
    std::string cut;
  };
  // `max` limits the kept text, not the result: "longer" cut at 5 gives 8 bytes. When the first
  // character alone is longer than `max`, only the dots remain.
  const Case cases[] = {
      {"short", 5, "short"},
      {"longer", 5, "longe..."},
      {"ab\xC3\xA9", 3, "ab..."},  // the cut would split the e-acute
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 3, "..."},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_for_message(c.text, c.max), c.cut) << c.text;
  EXPECT_EQ(cut_for_message(std::string(1 << 20, 'x')).size(), 256u + 3);
}

}  // namespace
}  // namespace support::utf8
