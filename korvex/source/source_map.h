#pragma once
// The position space of one parsed unit: the main file at positions 1 to
// 0x80000000 (offset + 1), each included text in a span from 0x80000001 up.
// Spans never touch (the next starts at end + 1), so a span's end still
// resolves to the offset just past its text.

#include <cstdint>
#include <optional>
#include <vector>

#include "korvex/source/source_file.h"
#include "korvex/source/source_pos.h"
#include "support/error/error.h"

namespace korvex::source {

struct IncludeSpan {
  SourcePos directive_pos = 0;  // the include directive token in the including text
  uint32_t directive_len = 0;
  uint64_t text_len = 0;        // length of the included text
  SourceFile file;
  SourcePos start = 0;          // position of the included text's first byte
  SourcePos end = 0;            // start + text_len

  friend bool operator==(const IncludeSpan&, const IncludeSpan&) = default;
};

struct ResolvedRange {
  SourceFile file;
  uint32_t offset = 0;
  uint32_t length = 0;

  friend bool operator==(const ResolvedRange&, const ResolvedRange&) = default;
};

class SourceMap {
 public:
  // Longest main text whose every offset, and the end, has a main position.
  static constexpr uint64_t kMaxMainLen = kLastMainPos - 1;
  // Last position an included text may end at, so that next_position fits.
  static constexpr SourcePos kLastIncludeEnd = 0xFFFFFFFEu;

  // `main_len` is the length of the main file's text. Fails for a main text
  // of 2 GiB or more, whose positions would run into those of included texts.
  static support::Result<SourceMap> create(SourceFile main_file, uint64_t main_len);

  SourceFile main_file() const { return main_file_; }
  uint64_t main_len() const { return main_len_; }
  SourcePos next_position() const { return next_position_; }
  const std::vector<IncludeSpan>& includes() const { return includes_; }

  // Appends a span for an included text and returns its start position, the
  // base of the included text's tokens. Fails, leaving the map unchanged,
  // when the text would pass the end of the 32-bit position space.
  support::Result<SourcePos> add_include(SourceFile file, uint64_t text_len, SourcePos directive_pos,
                                         uint32_t directive_len);

  // File and offset of a position of this unit. A position in no span (0, or
  // past the last span) is a broken invariant and panics.
  FileOffset resolve(SourcePos pos) const;
  // The same, none for a position in no span (a stale or foreign record).
  std::optional<FileOffset> try_resolve(SourcePos pos) const;
  ResolvedRange resolve_range(SourcePos pos, uint32_t length) const;

 private:
  SourceMap(SourceFile main_file, uint64_t main_len) : main_len_(main_len), main_file_(main_file) {}

  std::vector<IncludeSpan> includes_;
  uint64_t main_len_ = 0;
  SourceFile main_file_;
  SourcePos next_position_ = kFirstIncludePos;
};

}  // namespace korvex::source
