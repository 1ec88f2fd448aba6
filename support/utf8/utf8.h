#pragma once
// Strict UTF-8 decoding and encoding, shared by every reader of text.
// Overlong forms, surrogates and codes above 0x10FFFF are ill-formed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support::utf8 {

inline constexpr char32_t kInvalidCode = 0xFFFFFFFFu;

struct Step {
  char32_t code;  // kInvalidCode when the bytes at the position are not UTF-8
  size_t length;  // bytes consumed, at least 1
};

// Decodes the character at `pos` (which must be inside `text`); an
// ill-formed sequence counts as one invalid byte.
constexpr Step step(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalidCode, 1};
  }
  if (text.size() - pos < len) return {kInvalidCode, 1};
  for (size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {kInvalidCode, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalidCode, 1};
  return {cp, len};
}

// Offset of the first byte that does not start a well-formed sequence.
constexpr std::optional<size_t> find_invalid(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step s = step(text, i);
    if (s.code == kInvalidCode) return i;
    i += s.length;
  }
  return std::nullopt;
}

constexpr bool is_valid(std::string_view text) { return !find_invalid(text).has_value(); }

// Appends `cp` (at most 0x10FFFF, not a surrogate).
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the ill-formed sequence at `pos` that becomes one U+FFFD: the
// longest prefix of a well-formed sequence found there (maximal subpart), at
// least one byte.
constexpr size_t malformed_length(std::string_view text, size_t pos) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(pos);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  if (pos + k < text.size() && b(pos + k) >= lo && b(pos + k) <= hi) {
    ++k;
    while (k < n && pos + k < text.size() && (b(pos + k) & 0xC0) == 0x80) ++k;
  }
  return k;
}

// The text with every ill-formed sequence replaced by U+FFFD (the display
// form of bytes that should be UTF-8, such as a file name).
inline std::string to_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Step s = step(text, i);
    if (s.code != kInvalidCode) {
      out.append(text.substr(i, s.length));
      i += s.length;
    } else {
      append(out, 0xFFFD);
      i += malformed_length(text, i);
    }
  }
  return out;
}

}  // namespace support::utf8
