/*
 * Builds the texts with which decoders report bad input. A message is put together in two steps:
 * one group of functions describes what was found or what was expected, and the other places those
 * phrases in a fixed sentence. The sentence functions insert their arguments as they are, so
 * escaping and quoting have to be done by the functions that make the phrases.
 */
#include "support/error/decode_messages.h"

#include <fmt/format.h>

namespace support::decode {

std::string expected_names(std::span<const std::string_view> names,
                           std::string_view none_text) {
  switch (names.size()) {
    case 0:
      // The fallback is returned without backquotes, as it is a phrase and not a name.
      return std::string(none_text);
    case 1:
      return fmt::format("`{}`", names[0]);
    case 2:
      return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
      }
      return out;
    }
  }
}

std::string expected_names(std::initializer_list<std::string_view> names,
                           std::string_view none_text) {
  // The explicit span selects the other overload; passing the list on as it is would call this
  // function again.
  return expected_names(std::span<const std::string_view>(names.begin(), names.size()),
                        none_text);
}

std::string escape_debug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // control characters below; as unsigned it is 195 and is copied unchanged.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f)
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", u);
        else
          out += c;
    }
  }
  return out;
}

std::string unexpected_string(std::string_view text) {
  return fmt::format("string \"{}\"", escape_debug(text));
}
std::string unexpected_bool(bool value) {
  return fmt::format("boolean `{}`", value ? "true" : "false");
}
std::string unexpected_signed(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string unexpected_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string unexpected_float(double value) {
  // Whole numbers keep a ".0", as a float's debug form does.
  std::string s = fmt::format("{}", value);
  // 3 prints as "3" and becomes "3.0", while 1.5 and 1e+30 already show that they are floats. The
  // n in the set keeps "nan" and "inf" from getting the suffix.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return fmt::format("floating point `{}`", s);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
// The expected part is a finished phrase, such as the result of expected_names, and gets no
// backquotes here.
std::string unknown_field(std::string_view key, std::string_view expected) {
  return fmt::format("unknown field `{}`, expected {}", key, expected);
}
std::string unknown_variant(std::string_view name, std::string_view expected) {
  return fmt::format("unknown variant `{}`, expected {}", name, expected);
}
std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}
std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unexpected(std::string_view event) { return fmt::format("unexpected `{}`", event); }

// An empty span leaves just "one of: ", as there is no fallback text here.
std::string expected_numbers(std::span<const std::uint64_t> numbers) {
  std::string out = "one of: ";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i != 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "{}", numbers[i]);
  }
  return out;
}

}  // namespace support::decode
