/*
 * Encoding packs three bytes into a 24-bit number and writes it as four 6-bit digits; decoding
 * reverses this through a table built at compile time from the same alphabet. The decoder checks
 * length, padding and symbols over the whole text first, so the loop that rebuilds the bytes never
 * looks up a -1.
 */
#include "support/core/base64.h"

#include <array>

#include <fmt/format.h>

namespace support {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet, "=" among them, keep -1, which the decoder reads as "not a digit".
constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& e : t) e = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = decode_table();

bool fail(Base64Error* error, std::string message) {
  if (error) error->message = std::move(message);
  return false;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte gives two digits and "==", two give three digits and "=". The single byte
    // 0x4D becomes "TQ==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Error* error) {
  if (text.size() % 4 != 0) {
    fail(error, "Invalid input length");
    return std::nullopt;
  }
  // Counts two at most, so a third trailing "=" stays in the body and is reported as invalid
  // padding.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  const std::size_t body = text.size() - pad;
  for (std::size_t i = 0; i < body; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kDecode[c] < 0) {
      fail(error, c == '=' ? std::string("Invalid padding") : fmt::format("Invalid symbol {}, offset {}.", c, i));
      return std::nullopt;
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t q = 0; q < text.size(); q += 4) {
    const std::size_t digits = q + 4 == text.size() ? 4 - pad : 4;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k)
      n = (n << 6) | (k < digits ? static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(text[q + k])]) : 0);
    // 4, 3 or 2 digits carry 24, 18 or 12 bits, hence 3, 2 or 1 whole bytes.
    const std::size_t bytes = digits * 6 / 8;
    // Bits past the last whole byte must be zero, else two texts would
    // decode to the same bytes.
    if (bytes < 3 && (n & ((1u << (8 * (3 - bytes))) - 1)) != 0) {
      // "TR==" fails here at offset 1: R is 17, whose low four bits are not zero.
      const std::size_t last = q + digits - 1;
      fail(error, fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[last]), last));
      return std::nullopt;
    }
    for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(n >> (16 - 8 * k)));
  }
  return out;
}

}  // namespace support
