#pragma once
// Byte classes shared by the lexer and the directive readers. Every byte of
// value 0x80 or more counts as an identifier byte, so UTF-8 names are taken
// whole without decoding.

#include <array>
#include <cstdint>

namespace korvex::lexer::detail {

enum : uint8_t {
  kLetter = 1,      // A-Z a-z
  kDigit = 2,       // 0-9
  kIdent = 4,       // letters, digits, "_", bytes >= 0x80
  kHex = 8,         // 0-9 A-F a-f
  kBlank = 16,      // <= 0x20 except CR and LF
  kLowByte = 32,    // <= 0x20
};

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t v = 0;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (letter) v |= kLetter;
    if (digit) v |= kDigit;
    if (letter || digit || c == '_' || c >= 0x80) v |= kIdent;
    if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) v |= kHex;
    if (c <= 0x20) v |= kLowByte;
    if (c <= 0x20 && c != '\r' && c != '\n') v |= kBlank;
    t[static_cast<size_t>(c)] = v;
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kClasses = make_classes();

inline bool has(char c, uint8_t cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }

}  // namespace korvex::lexer::detail
