/*
 * Converts between UTF-8 and UTF-16 and finds the first malformed byte in UTF-8 text. The two
 * directions treat bad input differently: UTF-16 with an unpaired surrogate is refused, while bad
 * UTF-8 is replaced and conversion goes on, so a caller that must reject it checks the offset
 * first.
 */
#include "platform/registry/utf.h"

#include "support/utf8/utf8.h"

#include <cstdint>

namespace platform::registry {
namespace {

// Length of the sequence at `i`, 0 when ill-formed.
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp) {
  const support::utf8::Step st = support::utf8::step(s, i);
  if (st.code == support::utf8::kInvalidCode) return 0;
  cp = st.code;
  return st.length;
}

void append_utf8(std::string& out, char32_t cp) { support::utf8::append(out, cp); }

}  // namespace

size_t utf8_invalid_offset(std::string_view text) {
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = decode_utf8(text, i, cp);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, u);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = decode_utf8(text, i, cp);
    // Replaces one byte with U+FFFD and steps past it, so the loop always advances and resumes at
    // the next byte.
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace platform::registry
