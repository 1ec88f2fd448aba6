/*
 * Turns file bytes into UTF-8 text. decode_source_text picks the route: a byte-order mark decides
 * first, then a check of the whole buffer as UTF-8, then the caller's fallback encoding through
 * decode_with, and last a lossy UTF-8 repair. The UTF-16, UTF-32 and ICU decoders append code
 * points to a UTF-8 string and put U+FFFD where the input yields no valid one. The page table near
 * the end maps a Windows code page number to the encoding that decode_with switches on.
 */
#include "korvex/db/decode.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "support/utf8/utf8.h"

namespace korvex::db {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline void append_utf8(std::string& out, char32_t c) { support::utf8::append(out, c); }

// support::utf8::is_valid with ASCII taken eight bytes at a time: sources
// are mostly ASCII and each is checked whole when read, even when only its
// head is parsed. Non-ASCII bytes are stepped exactly as there.
bool is_valid_utf8(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // memcpy loads eight bytes at any alignment, and a zero mask result means that none of them
    // has its top bit set. The length test comes first, so the load stays inside the text and a
    // tail of fewer than eight bytes is stepped singly below.
    uint64_t word;
    while (i + 8 <= n && (std::memcpy(&word, text.data() + i, 8), (word & kHighBits) == 0)) i += 8;
    // The word loop can end exactly at the end of the text, where text[i] must not be read.
    if (i >= n) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const support::utf8::Step s = support::utf8::step(text, i);
    if (s.code == support::utf8::kInvalidCode) return false;
    i += s.length;
  }
  return true;
}

std::string decode_utf16(std::string_view s, bool big_endian) {
  std::string out;
  out.reserve(s.size());
  // Reads s[i] and s[i + 1], so a caller must have checked i + 1 < s.size().
  const auto unit = [&](size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    return big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
  };
  size_t i = 0;
  while (i + 1 < s.size()) {
    char16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < s.size()) {
        char16_t v = unit(i);
        // A unit that is not a low surrogate is left unread, since i moves only on a match. D800
        // 0041 thus gives U+FFFD and then "A", not one replacement that swallows the letter.
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          // Units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      append_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  if (i < s.size()) append_utf8(out, kReplacement);  // an odd last byte
  return out;
}

std::string decode_utf32(std::string_view s, bool big_endian) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (; i + 4 <= s.size(); i += 4) {
    char32_t c = 0;
    for (size_t k = 0; k < 4; ++k) {
      // The cast to unsigned char comes first because a negative char would widen with its upper
      // bits set and spoil the other three bytes. Big-endian 00 01 F6 00 is shifted by 24, 16, 8
      // and 0 bits and gives 0x1F600.
      const char32_t byte = static_cast<unsigned char>(s[i + k]);
      c |= big_endian ? byte << (8 * (3 - k)) : byte << (8 * k);
    }
    // Surrogates and values above 0x10FFFF are no code points, so the whole four-byte group
    // becomes one U+FFFD.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    append_utf8(out, c);
  }
  // One to three leftover bytes give a single U+FFFD together.
  if (i < s.size()) append_utf8(out, kReplacement);
  return out;
}

// windows-1252 as the web decodes it: bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D
// are the C1 controls of the same value.
constexpr std::array<char16_t, 32> kWin1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_windows_1252(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      // Byte 0x80 takes entry 0 (U+20AC) and 0x9F takes entry 31 (U+0178). From 0xA0 up the byte
      // value is the code point itself, so 0xE9 is U+00E9.
      append_utf8(out, kWin1252High[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

// Lets unique_ptr close the ICU converter on every way out of decode_icu.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string decode_icu(std::string_view s, std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  // ucnv_open needs a zero-terminated name, which a string_view does not promise, hence the
  // temporary string.
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(std::string(name).c_str(), &status));
  if (U_FAILURE(status)) return support::utf8::to_valid_lossy(s);
  // Malformed input becomes U+FFFD rather than the converter's own substitute.
  static const UChar kSub[] = {0xFFFD};
  ucnv_setSubstString(conv.get(), kSub, 1, &status);
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(s.size() * 2);
  const char* src = s.data();
  const char* const limit = s.data() + s.size();
  std::array<UChar, 4096> buf;
  // A surrogate pair may be split between two fills of buf, so the high half is kept here across
  // rounds of the outer loop.
  char32_t pending_high = 0;
  for (;;) {
    UChar* target = buf.data();
    // ICU functions return at once when status already holds a failure, and buffer overflow counts
    // as one. Without this reset the round after an overflow would convert nothing and the loop
    // would not end.
    status = U_ZERO_ERROR;
    // The call moves src forward and keeps output that did not fit inside the converter, so a full
    // buffer just means another round. Flush is true in every round because the whole input is
    // already at hand.
    ucnv_toUnicode(conv.get(), &target, buf.data() + buf.size(), &src, limit, nullptr, true, &status);
    for (UChar* p = buf.data(); p < target; ++p) {
      const char16_t u = *p;
      if (pending_high != 0) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (u - 0xDC00));
          pending_high = 0;
          continue;
        }
        // The held high half got no low half, so it becomes U+FFFD. The current unit is then still
        // handled below and may itself start a new pair.
        append_utf8(out, kReplacement);
        pending_high = 0;
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        pending_high = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        append_utf8(out, kReplacement);
      } else {
        append_utf8(out, u);
      }
    }
    // Overflow alone asks for another round; success or any other error ends the loop with what
    // has been decoded so far.
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
  }
  if (pending_high != 0) append_utf8(out, kReplacement);
  return out;
}

}  // namespace

std::string decode_with(std::string_view bytes, const TextEncoding& enc) {
  switch (enc.kind) {
    case Encoding::Utf8: return support::utf8::to_valid_lossy(bytes);
    case Encoding::Utf16Le: return decode_utf16(bytes, false);
    case Encoding::Utf16Be: return decode_utf16(bytes, true);
    case Encoding::Windows1252: return decode_windows_1252(bytes);
    case Encoding::Replacement: return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Encoding::Other: return decode_icu(bytes, enc.name);
  }
  return support::utf8::to_valid_lossy(bytes);
}

std::string decode_source_text(std::string bytes, const std::optional<TextEncoding>& fallback) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const size_t n = bytes.size();
  std::string_view view(bytes);
  if (n >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return support::utf8::to_valid_lossy(view.substr(3));
  // This test must stand before the UTF-16LE one, because FF FE 00 00 also begins with the mark FF
  // FE. A UTF-16LE text whose first character is NUL is therefore read as UTF-32.
  if (n >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return decode_utf32(view.substr(4), false);
  if (n >= 2 && at(0) == 0xFF && at(1) == 0xFE) return decode_utf16(view.substr(2), false);
  if (n >= 2 && at(0) == 0xFE && at(1) == 0xFF) return decode_utf16(view.substr(2), true);
  if (n >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return decode_utf32(view.substr(4), true);
  if (is_valid_utf8(view)) return bytes;  // adopted: no copy
  // Plain ASCII and empty input have already returned as valid UTF-8, so the fallback sees only
  // unmarked bytes that are not valid UTF-8.
  if (fallback) return decode_with(view, *fallback);
  return support::utf8::to_valid_lossy(view);
}

namespace {

struct PageRow {
  uint16_t page;
  Encoding kind;
  std::string_view name;
};

// Windows code pages and the encodings the web platform decodes them with.
constexpr PageRow kPages[] = {
    {866, Encoding::Other, "IBM866"},
    {874, Encoding::Other, "windows-874"},
    {932, Encoding::Other, "Shift_JIS"},
    {936, Encoding::Other, "GBK"},
    {949, Encoding::Other, "EUC-KR"},
    {950, Encoding::Other, "Big5"},
    {1200, Encoding::Utf16Le, "UTF-16LE"},
    {1201, Encoding::Utf16Be, "UTF-16BE"},
    {1250, Encoding::Other, "windows-1250"},
    {1251, Encoding::Other, "windows-1251"},
    {1252, Encoding::Windows1252, "windows-1252"},
    {1253, Encoding::Other, "windows-1253"},
    {1254, Encoding::Other, "windows-1254"},
    {1255, Encoding::Other, "windows-1255"},
    {1256, Encoding::Other, "windows-1256"},
    {1257, Encoding::Other, "windows-1257"},
    {1258, Encoding::Other, "windows-1258"},
    {10000, Encoding::Other, "macintosh"},
    {10007, Encoding::Other, "x-mac-cyrillic"},
    {10017, Encoding::Other, "x-mac-cyrillic"},
    {20127, Encoding::Windows1252, "windows-1252"},
    {20866, Encoding::Other, "KOI8-R"},
    {20932, Encoding::Other, "EUC-JP"},
    {20936, Encoding::Other, "GBK"},
    {21866, Encoding::Other, "KOI8-U"},
    {28591, Encoding::Windows1252, "windows-1252"},
    {28592, Encoding::Other, "ISO-8859-2"},
    {28593, Encoding::Other, "ISO-8859-3"},
    {28594, Encoding::Other, "ISO-8859-4"},
    {28595, Encoding::Other, "ISO-8859-5"},
    {28596, Encoding::Other, "ISO-8859-6"},
    {28597, Encoding::Other, "ISO-8859-7"},
    {28598, Encoding::Other, "ISO-8859-8"},
    {28599, Encoding::Other, "windows-1254"},
    {28600, Encoding::Other, "ISO-8859-10"},
    {28603, Encoding::Other, "ISO-8859-13"},
    {28604, Encoding::Other, "ISO-8859-14"},
    {28605, Encoding::Other, "ISO-8859-15"},
    {28606, Encoding::Other, "ISO-8859-16"},
    {38598, Encoding::Other, "ISO-8859-8-I"},
    {50220, Encoding::Other, "ISO-2022-JP"},
    {50221, Encoding::Other, "ISO-2022-JP"},
    {50222, Encoding::Other, "ISO-2022-JP"},
    {50225, Encoding::Replacement, "replacement"},
    {50227, Encoding::Replacement, "replacement"},
    {51932, Encoding::Other, "EUC-JP"},
    {51936, Encoding::Other, "GBK"},
    {51949, Encoding::Other, "EUC-KR"},
    {52936, Encoding::Replacement, "replacement"},
    {54936, Encoding::Other, "gb18030"},
    {65001, Encoding::Utf8, "UTF-8"},
};

}  // namespace

// The name in the result views a string literal of the table, so it stays valid for the whole run
// of the program.
std::optional<TextEncoding> encoding_for_code_page(uint32_t code_page) {
  // Rows store the page in 16 bits, so a larger number cannot match any of them.
  if (code_page > 0xFFFF) return std::nullopt;
  for (const PageRow& r : kPages)
    if (r.page == code_page) return TextEncoding{r.kind, r.name};
  return std::nullopt;
}

}  // namespace korvex::db
