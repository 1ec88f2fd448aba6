/*
 * Lays the texts of one unit out in a single 32-bit position space and maps positions back to a
 * file and offset. Creation fixes the main file; each include then takes the next free span, so
 * the span list stays sorted and lookup can use binary search. Main positions are told apart by
 * value alone, without a check against the main text's length.
 */
#include "korvex/source/source_map.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/error/panic.h"

namespace korvex::source {

support::Result<SourceMap> SourceMap::create(SourceFile main_file, uint64_t main_len) {
  if (main_len > kMaxMainLen) {
    return support::Error(fmt::format(
        "main file text of {} bytes (source file {}) is too long: a unit's main file must be shorter than 2 GiB "
        "(at most {} bytes)",
        main_len, main_file.value, kMaxMainLen));
  }
  return SourceMap(main_file, main_len);
}

support::Result<SourcePos> SourceMap::add_include(SourceFile file, uint64_t text_len, SourcePos directive_pos,
                                                  uint32_t directive_len) {
  const SourcePos start = next_position_;
  const uint64_t end = uint64_t{start} + text_len;
  if (end > kLastIncludeEnd) {
    return support::Error(fmt::format(
        "included text of {} bytes (source file {}) does not fit in the unit's position space: it would start at "
        "position {:#x} and end past {:#x}",
        text_len, file.value, start, kLastIncludeEnd));
  }
  includes_.push_back(IncludeSpan{directive_pos, directive_len, text_len, file, start, static_cast<SourcePos>(end)});
  // Skipping one position keeps an end distinct from the next start and gives even an empty text a
  // position of its own. A first include of 10 bytes spans 0x80000001 to 0x8000000B, so the next
  // starts at 0x8000000C.
  next_position_ = static_cast<SourcePos>(end + 1);
  return start;
}

std::optional<FileOffset> SourceMap::try_resolve(SourcePos pos) const {
  // pos - 1 read as signed: non-negative for 1..0x80000000 (main file).
  if (static_cast<int32_t>(pos - 1) >= 0) return FileOffset{main_file_, pos - 1};
  // Spans are appended in increasing position order and never overlap.
  auto it = std::upper_bound(includes_.begin(), includes_.end(), pos,
                             [](SourcePos p, const IncludeSpan& s) { return p < s.start; });
  // Position 0 wraps to -1 in the signed test and precedes every span, so it ends with no result.
  if (it != includes_.begin()) {
    const IncludeSpan& span = *(it - 1);
    if (pos <= span.end) return FileOffset{span.file, pos - span.start};
  }
  return std::nullopt;
}

FileOffset SourceMap::resolve(SourcePos pos) const {
  if (std::optional<FileOffset> at = try_resolve(pos)) return *at;
  support::panic(fmt::format("position {:#x} belongs to no span of the unit's source map ({} include spans)", pos,
                             includes_.size()));
}

ResolvedRange SourceMap::resolve_range(SourcePos pos, uint32_t length) const {
  FileOffset at = resolve(pos);
  return {at.file, at.offset, length};
}

}  // namespace korvex::source
