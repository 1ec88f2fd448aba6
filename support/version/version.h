#pragma once
// A dotted version of two to four unsigned 32-bit numbers ("2026.1.0.1062",
// "2.5"), always printed with four.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/core.h>

namespace support {

enum class VersionError : uint8_t { InvalidFormat, ParseIntError };

// "Invalid version format", "Failed to parse integer".
std::string_view version_error_text(VersionError e);
// "InvalidFormat", "ParseIntError".
std::string_view version_error_name(VersionError e);

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint32_t build_number = 0;

  // Every piece is read before the count is looked at, so a text with a bad
  // piece fails with ParseIntError even when it also has too many pieces.
  static std::variant<Version, VersionError> parse(std::string_view text);

  bool operator==(const Version&) const = default;
};

}  // namespace support

template <>
struct fmt::formatter<support::Version> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const support::Version& v, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}.{}.{}.{}", v.major, v.minor, v.patch, v.build_number);
  }
};

template <>
struct fmt::formatter<support::VersionError> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(support::VersionError e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", support::version_error_text(e));
  }
};
