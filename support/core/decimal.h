#pragma once
// Unsigned decimal numbers as users and peers write them: digits with one
// optional leading "+", nothing else (no blanks, no sign "-", no base
// prefix), at least one digit. Stricter than strtoul and friends on purpose.

#include <cstdint>
#include <optional>
#include <string_view>

namespace support {

constexpr std::optional<uint64_t> parse_decimal(std::string_view s, uint64_t max = UINT64_MAX) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace support
