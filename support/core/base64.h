#pragma once
// Standard Base64 (the alphabet with "+" and "/", "=" padding required).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Only the canonical form decodes: length a multiple of four, padding
// present, no other character and no set bits left over in the last digit.
// A failure names the offending position: "Invalid symbol 33, offset 4.",
// "Invalid padding", "Invalid last symbol 66, offset 3.", "Invalid input length".
struct Base64Error {
  std::string message;
};
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Error* error = nullptr);

}  // namespace support
