/*
 * Two bytewise scans from one offset, backward and forward, bound the name around a cursor.
 */
#include "korvex/source/identifier_walk.h"

#include <algorithm>

namespace korvex::source {

uint32_t find_identifier_start(std::string_view text, uint32_t offset) {
  // Clamping first keeps text[i - 1] in bounds: offset 50 in "ab" starts at 2.
  std::size_t i = std::min<std::size_t>(offset, text.size());
  while (i > 0 && is_identifier_byte(static_cast<unsigned char>(text[i - 1]))) --i;
  return static_cast<uint32_t>(i);
}

uint32_t find_identifier_end(std::string_view text, uint32_t offset) {
  std::size_t i = std::min<std::size_t>(offset, text.size());
  while (i < text.size() && is_identifier_byte(static_cast<unsigned char>(text[i]))) ++i;
  return static_cast<uint32_t>(i);
}

}  // namespace korvex::source
