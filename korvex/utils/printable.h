#pragma once
// Which 16-bit character codes print as themselves in a literal: a
// compressed table of the codes 0..0xFFFF. A code is not printable when its
// Unicode general category is Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs, except the
// space 0x20.

#include <cstdint>
#include <span>
#include <vector>

namespace korvex::utils {

struct PrintableTables {
  // (upper byte, count) pairs in ascending upper-byte order; each pair owns
  // the next `count` entries of `singleton_lowers` (isolated non-printable codes).
  std::vector<uint8_t> singleton_uppers;  // flattened pairs
  std::vector<uint8_t> singleton_lowers;
  // Alternating run lengths from code 0, the first run printable. A length
  // with its top bit set is two bytes: low 7 bits * 256 + the next byte.
  std::vector<uint8_t> runs;
};

// The tables for the Unicode version of the linked character database,
// built on first use and shared by all threads.
const PrintableTables& printable_tables();

// Decodes the tables for one code. Tables that end early never read past
// their end: the code then takes the state reached so far.
bool is_printable_code_unit(uint16_t code, std::span<const uint8_t> singleton_uppers,
                            std::span<const uint8_t> singleton_lowers, std::span<const uint8_t> runs);

// What the display of a 16-bit character constant uses: surrogates and
// codes below 32 are not printable, 32..126 are, the rest by the tables.
bool is_printable_char16(uint16_t code);

}  // namespace korvex::utils
