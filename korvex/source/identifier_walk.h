#pragma once
// The identifier around a cursor, by bytes: ASCII letters, digits, the
// underscore and every byte of 0x80 or more count as identifier bytes, so
// a name of non-ASCII letters is one identifier whatever its encoding
// details. The walks never read outside the text: an offset past its end
// is taken as its end.

#include <cstdint>
#include <string_view>

namespace korvex::source {

constexpr bool is_identifier_byte(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}

// The offset of the first identifier byte of the run that ends at `offset`;
// `offset` itself when the byte before it is none.
uint32_t find_identifier_start(std::string_view text, uint32_t offset);
// The offset of the first byte at or after `offset` that is no identifier
// byte, or the text's length.
uint32_t find_identifier_end(std::string_view text, uint32_t offset);

}  // namespace korvex::source
