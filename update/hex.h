#pragma once
// Hexadecimal digests as the update client writes and reads them.

#include <cstdint>
#include <span>
#include <string>

namespace update {

// Lower-case digits, two per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The value of a digit of either case, or -1.
int hex_digit(char c);

}  // namespace update
