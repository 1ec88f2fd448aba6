/*
 * Scans a text once for its line breaks and afterwards answers lookups from the sorted list of
 * line starts alone, without keeping the text. Offsets become lines by binary search, and lines
 * become offsets by index. As the text's length is not stored, lookups cannot tell when an offset
 * or column lies beyond its end.
 */
#include "korvex/source/line_map.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace korvex::source {

support::Result<LineMap> LineMap::build(std::string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    return support::Error(fmt::format(
        "text of {} bytes is too long for a line map: offsets are 32-bit, so at most 4294967295 bytes are supported",
        text.size()));
  }
  LineMap map;
  map.starts_.reserve(256);
  const char* p = text.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c != '\n' && c != '\r') continue;
    // Steps over the LF so that CRLF counts once: "a\r\nb" gives starts 0 and 3.
    if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
    map.starts_.push_back(static_cast<uint32_t>(i + 1));
  }
  return map;
}

LineCol LineMap::line_col(uint32_t offset) const {
  // Last start not greater than the offset; starts_[0] == 0 always matches.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  size_t line = static_cast<size_t>(it - starts_.begin()) - 1;
  return {static_cast<uint32_t>(line), offset - starts_[line]};
}

std::optional<uint32_t> LineMap::line_start(uint32_t line) const {
  if (line >= starts_.size()) return std::nullopt;
  return starts_[line];
}

std::optional<uint32_t> LineMap::offset_of(uint32_t line, uint32_t col) const {
  if (line >= starts_.size()) return std::nullopt;
  uint64_t sum = uint64_t{starts_[line]} + col;
  if (sum > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(sum);
}

LineColRange LineMap::range_positions(uint32_t start, uint32_t length) const {
  // Summed in 64 bits, as a wrapped end could land before the start.
  uint64_t end = uint64_t{start} + length;
  uint32_t end32 = static_cast<uint32_t>(std::min<uint64_t>(end, std::numeric_limits<uint32_t>::max()));
  LineCol s = line_col(start);
  LineCol e = line_col(end32);
  return {s.line, s.col, e.line, e.col};
}

}  // namespace korvex::source
