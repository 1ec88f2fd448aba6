#pragma once
// Shortcut values as texts ("Alt+Shift+Ctrl+K", "F13", "Num 5") and back:
// the form the options store and show.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ide/types.h"

namespace extension::tessel {

// The key's text with the modifier prefixes, Alt, Shift, Ctrl in that order;
// "" for a key without a name (also with modifiers).
std::string ShortCutToText(platform::ide::TShortCut shortcut);
// Prefixes "Shift+", "Ctrl+" (or "^") and "Alt+" in any order and case,
// then a key's text (any case); 0 when no key has that text.
platform::ide::TShortCut TextToShortCut(std::string_view text);
// The name of a key outside the fixed table of ShortCutToText, from a US
// keyboard layout (numeric keypad, punctuation, lock keys); "" for a key
// that layout has not.
std::string GetKeyName(uint8_t key);

}  // namespace extension::tessel
