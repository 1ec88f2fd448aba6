#include "support/version/version.h"

#include <array>
#include <optional>

namespace support {
namespace {

// Digits only, one optional leading "+", at least one digit, at most 2^32-1.
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

std::string_view version_error_text(VersionError e) {
  return e == VersionError::InvalidFormat ? "Invalid version format" : "Failed to parse integer";
}

std::string_view version_error_name(VersionError e) {
  return e == VersionError::InvalidFormat ? "InvalidFormat" : "ParseIntError";
}

std::variant<Version, VersionError> Version::parse(std::string_view text) {
  std::array<uint32_t, 4> numbers{};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const std::optional<uint32_t> n = parse_u32(piece);
    if (!n) return VersionError::ParseIntError;
    if (count < numbers.size()) numbers[count] = *n;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count < 2 || count > 4) return VersionError::InvalidFormat;
  return Version{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace support
