#pragma once
// Quoted, escaped form of a text for log messages and debug forms:
// "a\"b\n" with \\, \", \n, \r, \t, \0 escaped, other control characters as
// \u{..}, bytes that are not UTF-8 as \x.. and everything else as is.

#include <string>
#include <string_view>

namespace korvex::utils {

void write_quoted_text(std::string& out, std::string_view text);
std::string quoted_text(std::string_view text);

}  // namespace korvex::utils
