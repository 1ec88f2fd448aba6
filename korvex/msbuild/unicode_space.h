#pragma once
// Unicode white space (the White_Space property) over UTF-8 text. Project
// files trim and split with it; invalid UTF-8 bytes count as non-space.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvex::msbuild {

struct DecodedChar {
  char32_t code;  // U+FFFD for an invalid sequence
  size_t length;  // bytes consumed, at least 1
};

// Decodes the character that starts at `pos` (pos < text.size()).
DecodedChar decode_utf8_at(std::string_view text, size_t pos);

bool is_unicode_space(char32_t c);

// Length of the white space that starts at `pos` (0 when none).
size_t space_length_at(std::string_view text, size_t pos);

std::string_view trim_unicode_space(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace korvex::msbuild
