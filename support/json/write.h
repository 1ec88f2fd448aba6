#pragma once
// JSON values to text. Objects keep their entry order. Strings escape the
// quote, the backslash and control characters (\b \f \n \r \t by name, the
// rest as \u00xx); other characters are written as UTF-8, and bytes that are
// not UTF-8 become U+FFFD so the text is always valid. Integers are written
// in decimal; doubles in the shortest form that reads back the same, always
// with a point or an exponent ("100.0", "1e+300"); NaN and infinities as null.

#include <string>
#include <string_view>

#include "support/json/value.h"

namespace support::json {

// On one line, no blanks.
std::string to_text(const Value& value);
void append_text(std::string& out, const Value& value);

// One entry per line, two spaces per level, "key": value; empty containers
// as {} and []; no line feed at the end.
std::string to_pretty_text(const Value& value);

// The quoted, escaped form of a string.
void append_quoted(std::string& out, std::string_view text);

// The shortest round-trip form of a finite double, with ".0" added to a
// whole number written without exponent.
std::string format_double(double d);

}  // namespace support::json
