/*
 * Classifies white space by code point and trims it from both ends of UTF-8 text. The trim applies
 * one length test at each end in turn and returns a view into the caller's buffer.
 */
#include "korvex/msbuild/unicode_space.h"

#include "korvex/utils/utf8.h"

namespace korvex::msbuild {

bool is_unicode_space(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// `pos` must be below text.size(), because the byte is read without a check.
size_t space_length_at(std::string_view text, size_t pos) {
  const unsigned char b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  const korvex::utils::Utf8Step d = korvex::utils::utf8_step(text, pos);
  return is_unicode_space(d.code) ? d.length : 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = space_length_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  // Walk back to the start of the last character each time.
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t n = space_length_at(text, start);
    // The character must end exactly at `end`. For a space followed by a stray 0x80 byte, start
    // backs up to the space, n is 1, and the trim stops.
    if (n == 0 || start + n != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace korvex::msbuild
