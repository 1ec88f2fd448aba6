#pragma once
// Writes a text as an Object Pascal string literal: printable characters
// inside quotes (a quote doubled), every other character as "#$" and its
// hexadecimal code: 'a'#$0D#$0A'b'.

#include <functional>
#include <string>
#include <string_view>

#include "support/error/error.h"

namespace korvex::utils {

// ASCII space to "~", or a character above 127 with the Unicode Alphabetic
// or Numeric (Nd, Nl, No) property.
bool literal_char(char32_t c);

// Receives the literal piece by piece; a failed write stops the writer.
using LiteralSink = std::function<support::Status(std::string_view)>;
support::Status write_string_literal(std::string_view text, const LiteralSink& sink);

// The same into a string, which cannot fail.
void write_string_literal(std::string_view text, std::string& out);
std::string string_literal(std::string_view text);

}  // namespace korvex::utils
