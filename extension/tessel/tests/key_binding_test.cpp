/*
 * Tests the conversion between shortcut codes and their texts. The first two tests fix exact
 * results for each direction, and the last one checks that a text written for a key reads back as
 * the same code.
 */
#include <gtest/gtest.h>

#include <string>

#include "extension/tessel/key_binding.h"

namespace key_binding_test {

using namespace extension::tessel;
namespace pide = platform::ide;

constexpr pide::TShortCut kAllModifiers = pide::scCtrl | pide::scShift | pide::scAlt;

TEST(ShortcutTexts, ToText) {
  struct Case {
    pide::TShortCut shortcut;
    const char* text;
  };
  // Modifiers are written in the order Alt, Shift, Ctrl. A key without a name gives an empty text
  // even when modifiers are set.
  const Case cases[] = {
      {kAllModifiers | 'K', "Alt+Shift+Ctrl+K"}, {pide::scCtrl | pide::scShift | 'D', "Shift+Ctrl+D"},
      {124, "F13"},                              {112, "F1"},
      {135, "F24"},                              {8, "BkSp"},
      {pide::scAlt | 13, "Alt+Enter"},           {27, "Esc"},
      {32, "Space"},                             {40, "Down"},
      {45, "Ins"},                               {pide::scCtrl | 46, "Ctrl+Del"},
      {'7', "7"},                                {0x65, "Num 5"},
      {0xBA, ";"},                               {0x14, "Caps Lock"},
      {0x07, ""},                                {kAllModifiers | 0xFF, ""},
      {pide::scCtrl | 0x0A, ""},                 {0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortCutToText(c.shortcut), c.text) << c.shortcut;
}

TEST(ShortcutTexts, FromText) {
  struct Case {
    const char* text;
    pide::TShortCut shortcut;
  };
  const pide::TShortCut k = kAllModifiers | 'K';
  // Reading takes modifiers in different orders and cases, repeated, or with ^ for Ctrl. A missing
  // or unknown key, or a blank at either end, gives 0. The key itself may contain a plus or minus,
  // as in "Ctrl+Num +", and "Shift" alone is the key 0x10.
  const Case cases[] = {
      {"Alt+Shift+Ctrl+K", k}, {"Ctrl+Shift+Alt+K", k},  {"Shift+Alt+^K", k},  {"^Shift+Alt+K", k},
      {"alt+SHIFT+ctrl+k", k}, {"Ctrl+Ctrl+K", pide::scCtrl | 'K'},             {"F13", 124},
      {"f24", 135},            {"Ctrl+", 0},             {"", 0},              {"Ctrl+Nothing", 0},
      {"Num 5", 0x65},         {"Ctrl+Num +", pide::scCtrl | 0x6B},             {"Shift", 0x10},
      {"Ctrl+-", pide::scCtrl | 0xBD}, {" Ctrl+K", 0},  {"Ctrl+K ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToShortCut(c.text), c.shortcut) << c.text;
}

TEST(ShortcutTexts, EveryNamedKeyRoundTrips) {
  for (int key = 8; key <= 255; ++key) {
    for (pide::TShortCut mods : {pide::TShortCut{0}, pide::scShift, kAllModifiers}) {
      const auto shortcut = static_cast<pide::TShortCut>(mods | key);
      const std::string text = ShortCutToText(shortcut);
      // Codes without a text have nothing to read back.
      if (text.empty()) continue;
      EXPECT_EQ(TextToShortCut(text), shortcut) << text;
    }
  }
}

}  // namespace key_binding_test
