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

// Length of the malformed prefix at `pos` (which must start an ill-formed
// sequence): the maximal subpart, as the standard UTF-8 decoder counts it.
constexpr size_t malformed_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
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
  if (i + k < s.size() && b(i + k) >= lo && b(i + k) <= hi) {
    ++k;
    while (k < n && i + k < s.size() && (b(i + k) & 0xC0) == 0x80) ++k;
  }
  return k;
}

// `text` with each malformed sequence (maximal subpart) replaced by U+FFFD.
inline std::string to_valid_lossy(std::string_view text) {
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

// The length of the longest start of `text` of at most `max` bytes that
// ends where a character begins (or at the end).
constexpr size_t whole_prefix(std::string_view text, size_t max) {
  if (max >= text.size()) return text.size();
  while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
  return max;
}

// A value for a message: `text` itself, or its start of at most `max`
// bytes (whole characters) and "...", so that an outside value of any
// length leaves a message readable.
inline std::string cut_for_message(std::string_view text, size_t max = 256) {
  if (text.size() <= max) return std::string(text);
  return std::string(text.substr(0, whole_prefix(text, max))) + "...";
}

}  // namespace support::utf8
