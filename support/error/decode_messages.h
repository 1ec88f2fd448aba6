#pragma once
// The messages of record decoders (project files, template arguments, JSON
// params): one wording everywhere, so users and peers see the same texts.
//
//   missing field `uri`
//   duplicate field `Title`
//   unknown field `@Id`, expected `@Type`
//   unknown variant `learn`, expected `Legacy` or `Learn`
//   invalid type: string "yes", expected a boolean
//   invalid value: 3, expected one of: 0, 1, 2
//   invalid length 3, expected a tuple of size 2
//   unexpected `Start(b)`

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace support::decode {

// Names in backquotes: none -> `none_text`, one -> "`a`", two -> "`a` or `b`",
// more -> "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names,
                           std::string_view none_text = "nothing");
std::string expected_names(std::initializer_list<std::string_view> names,
                           std::string_view none_text = "nothing");

// How an unexpected value is shown inside "invalid type: {}" and
// "invalid value: {}".
std::string unexpected_string(std::string_view text);  // string "a\"b"
std::string unexpected_bool(bool value);               // boolean `true`
std::string unexpected_signed(std::int64_t value);     // integer `-3`
std::string unexpected_unsigned(std::uint64_t value);  // integer `3`
std::string unexpected_float(double value);            // floating point `1.5`
// Fixed shapes: "null", "map", "sequence", "unit value", "byte array".
inline constexpr std::string_view unexpected_null = "null";
inline constexpr std::string_view unexpected_bytes = "byte array";
inline constexpr std::string_view unexpected_map = "map";
inline constexpr std::string_view unexpected_sequence = "sequence";
inline constexpr std::string_view unexpected_unit = "unit value";

// Text escaped as a double-quoted debug string shows it: backslash and double
// quote escaped, \t \r \n \0 by name, other control characters as \u{1b}.
std::string escape_debug(std::string_view text);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::string_view expected);
std::string unknown_variant(std::string_view name, std::string_view expected);
std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// A reader event where a value was expected, in its debug form.
std::string unexpected(std::string_view event);

// The expected part for numbered enumerations: "one of: 0, 1, 2".
std::string expected_numbers(std::span<const std::uint64_t> numbers);

}  // namespace support::decode
