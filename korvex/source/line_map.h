#pragma once
// Line starts of one text, for line/column lookup. Lines and columns count
// from 0; a column is a byte count from the line start. CR, LF and CRLF each
// end a line; a text ending in a line break has a last, empty line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace korvex::source {

struct LineCol {
  uint32_t line = 0;
  uint32_t col = 0;

  friend bool operator==(const LineCol&, const LineCol&) = default;
};

struct LineColRange {
  uint32_t start_line = 0;
  uint32_t start_col = 0;
  uint32_t end_line = 0;
  uint32_t end_col = 0;

  friend bool operator==(const LineColRange&, const LineColRange&) = default;
};

class LineMap {
 public:
  // The map of the empty text: one line starting at 0.
  LineMap() : starts_{0} {}

  // Fails for texts of 4 GiB or more, whose offsets do not fit in 32 bits.
  static support::Result<LineMap> build(std::string_view text);

  // The line holding the offset; offsets past the end fall on the last line.
  LineCol line_col(uint32_t offset) const;
  // Absent when the line does not exist.
  std::optional<uint32_t> line_start(uint32_t line) const;
  // The line's start plus the column (not checked against the line's length);
  // absent when the line does not exist or the sum passes 32 bits.
  std::optional<uint32_t> offset_of(uint32_t line, uint32_t col) const;
  // line_col of start and of start + length (saturated at the 32-bit limit).
  LineColRange range_positions(uint32_t start, uint32_t length) const;

  size_t line_count() const { return starts_.size(); }
  std::span<const uint32_t> starts() const { return starts_; }

 private:
  std::vector<uint32_t> starts_;  // never empty, first entry 0
};

}  // namespace korvex::source
