#pragma once
// The registry stores text as UTF-16; the rest of the program speaks UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::registry {

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlongs, surrogates and code points past U+10FFFF are ill-formed), or
// std::string_view::npos when the whole text is valid.
size_t utf8_invalid_offset(std::string_view text);
inline bool valid_utf8(std::string_view text) { return utf8_invalid_offset(text) == std::string_view::npos; }

// None when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
// Ill-formed input bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace platform::registry
