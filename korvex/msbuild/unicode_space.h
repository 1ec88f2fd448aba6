#pragma once
// Unicode white space (the White_Space property) over UTF-8 text. Project
// files trim and split with it; invalid UTF-8 bytes count as non-space.

#include <cstddef>
#include <string_view>

namespace korvex::msbuild {

bool is_unicode_space(char32_t c);

// Length of the white space that starts at `pos` (0 when none).
size_t space_length_at(std::string_view text, size_t pos);

std::string_view trim_unicode_space(std::string_view text);

}  // namespace korvex::msbuild
