/*
 * Turns shortcut values into texts and texts back into values. The name tables are read in one
 * direction only: parsing strips the modifier prefixes, then formats each key code and compares
 * the result with what is left. A key name added or changed for output is therefore understood on
 * input too, provided no lower code has the same text.
 */
#include "extension/tessel/key_binding.h"

#include <array>

namespace extension::tessel {

namespace {

// The order matters: Space to Down follow key codes 32 to 40, and KeyNameIndex holds positions in
// this array.
constexpr std::string_view kKeyNames[] = {"BkSp", "Tab", "Esc", "Enter", "Space", "PgUp", "PgDn", "End", "Home",
                                          "Left", "Up",  "Right", "Down", "Ins", "Del", "Shift+", "Ctrl+", "Alt+"};
// kIns jumps to 13 because the eight names between Space and Ins are reached by arithmetic in
// key_text and have no enumerator.
enum KeyNameIndex { kBkSp, kTab, kEsc, kEnter, kSpace, kIns = 13, kDel, kShiftPrefix, kCtrlPrefix, kAltPrefix };

// Keys a US layout names beyond the fixed table.
constexpr std::array<std::pair<uint8_t, std::string_view>, 37> kUsKeyNames = {{
    {0x10, "Shift"},      {0x11, "Ctrl"},     {0x12, "Alt"},      {0x13, "Pause"},
    {0x14, "Caps Lock"},   {0x2C, "Prnt Scrn"},  {0x5B, "Left Windows"}, {0x5C, "Right Windows"},
    {0x5D, "Application"}, {0x60, "Num 0"},      {0x61, "Num 1"},    {0x62, "Num 2"},    {0x63, "Num 3"},
    {0x64, "Num 4"},       {0x65, "Num 5"},      {0x66, "Num 6"},    {0x67, "Num 7"},    {0x68, "Num 8"},
    {0x69, "Num 9"},       {0x6A, "Num *"},      {0x6B, "Num +"},    {0x6D, "Num -"},    {0x6E, "Num Del"},
    {0x6F, "Num /"},       {0x90, "Num Lock"},   {0x91, "Scroll Lock"}, {0xBA, ";"},     {0xBB, "="},
    {0xBC, ","},           {0xBD, "-"},          {0xBE, "."},        {0xBF, "/"},        {0xC0, "`"},
    {0xDB, "["},           {0xDC, "\\"},         {0xDD, "]"},        {0xDE, "'"},
}};

char key_fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool key_same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (key_fold(a[i]) != key_fold(b[i])) return false;
  }
  return true;
}

// Shortens the caller's view only on a match, so a failed try leaves the text ready for the next
// prefix.
bool key_strip_prefix(std::string_view& text, std::string_view prefix) {
  if (text.size() < prefix.size() || !key_same_text(text.substr(0, prefix.size()), prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::string key_text(uint8_t key) {
  switch (key) {
    case 8: return std::string(kKeyNames[kBkSp]);
    case 9: return std::string(kKeyNames[kTab]);
    case 13: return std::string(kKeyNames[kEnter]);
    case 27: return std::string(kKeyNames[kEsc]);
    case 45: return std::string(kKeyNames[kIns]);
    case 46: return std::string(kKeyNames[kDel]);
    default: break;
  }
  // Code 37 gives index 4 + 5 = 9, "Left".
  if (key >= 32 && key <= 40) return std::string(kKeyNames[kSpace + (key - 32)]);
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  // The function keys: 112 gives "F1", 124 "F13" and 135 "F24".
  if (key >= 112 && key <= 135) {
    std::string text = "F";
    text += std::to_string(key - 111);
    return text;
  }
  return GetKeyName(key);
}

}  // namespace

std::string GetKeyName(uint8_t key) {
  for (const auto& [code, name] : kUsKeyNames) {
    if (code == key) return std::string(name);
  }
  return {};
}

std::string ShortCutToText(platform::ide::TShortCut shortcut) {
  const std::string key = key_text(static_cast<uint8_t>(shortcut & 0xFF));
  // Stops before the prefixes, so a value with modifiers but no named key doesn't become a bare
  // "Ctrl+".
  if (key.empty()) return key;
  // Each prefix goes in front of what is there: Alt, Shift, Ctrl.
  std::string text;
  if (shortcut & platform::ide::scAlt) text += kKeyNames[kAltPrefix];
  if (shortcut & platform::ide::scShift) text += kKeyNames[kShiftPrefix];
  if (shortcut & platform::ide::scCtrl) text += kKeyNames[kCtrlPrefix];
  text += key;
  return text;
}

platform::ide::TShortCut TextToShortCut(std::string_view text) {
  platform::ide::TShortCut modifiers = 0;
  for (;;) {
    // The prefixes include the plus sign, so "Shift" alone isn't stripped and is found below as a
    // key of its own. Repeating a prefix only sets the same bit again.
    if (key_strip_prefix(text, kKeyNames[kShiftPrefix])) {
      modifiers |= platform::ide::scShift;
    } else if (key_strip_prefix(text, "^") || key_strip_prefix(text, kKeyNames[kCtrlPrefix])) {
      modifiers |= platform::ide::scCtrl;
    } else if (key_strip_prefix(text, kKeyNames[kAltPrefix])) {
      modifiers |= platform::ide::scAlt;
    } else {
      break;
    }
  }
  // Without this check an empty rest, as in "Ctrl+", would equal the empty text of the first
  // unnamed key, code 10, and yield a false shortcut.
  if (text.empty()) return 0;
  // Codes are tried without modifiers, lowest first. For "^k" the loop above has set scCtrl and
  // left "k", which matches "K" at code 75, so the answer is scCtrl | 75.
  for (int key = 8; key <= 255; ++key) {
    if (key_same_text(ShortCutToText(static_cast<platform::ide::TShortCut>(key)), text)) {
      return static_cast<platform::ide::TShortCut>(modifiers | key);
    }
  }
  return 0;
}

}  // namespace extension::tessel
