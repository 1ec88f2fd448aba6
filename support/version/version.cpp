/*
 * Splits dotted text into numbers and supplies the wording of the two parse errors.
 * Version::parse() stops at the first unreadable piece and checks the count only after the last
 * one.
 */
#include "support/version/version.h"

#include <array>

#include "support/core/decimal.h"

namespace support {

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
    const std::optional<uint64_t> n = parse_decimal(piece, UINT32_MAX);
    if (!n) return VersionError::ParseIntError;
    // Pieces past the fourth are still read and counted but not stored, which keeps the index in
    // bounds: "1.2.3.4.5" leaves the loop with a count of 5.
    if (count < numbers.size()) numbers[count] = static_cast<uint32_t>(*n);
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count < 2 || count > 4) return VersionError::InvalidFormat;
  return Version{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace support
