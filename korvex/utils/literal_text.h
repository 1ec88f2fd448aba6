#pragma once
// Numeric and string literal texts, as the lexer delivers them, turned into
// values. Every decoder answers nullopt for text it cannot read and leaves
// reporting to its caller; none of them throws on bad input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::utils {

// "$FF" (hex), "%1010" (binary), "&17" or "17" (decimal, "_" between digits).
std::optional<uint64_t> parse_int_literal_text(std::string_view text);

// Decimal real with optional fraction and exponent, "_" between digits,
// and "NaN", "inf", "infinity" (any ASCII case). Correctly rounded.
std::optional<double> parse_float_literal_text(std::string_view text);

// Quoted parts ('it''s'), character codes (#13, #$0A) and control
// characters (^M), concatenated into UTF-8.
std::optional<std::string> decode_string_literal(std::string_view text);

}  // namespace korvex::utils
