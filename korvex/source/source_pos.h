#pragma once
// Positions in a unit's position space: 0 is no position, main-file offset o
// is o + 1 (up to 0x80000000), included texts follow from 0x80000001. The
// unit's SourceMap turns a position back into a file and an offset.

#include <cstdint>

namespace korvex::source {

using SourcePos = uint32_t;

inline constexpr SourcePos kNoPos = 0;
inline constexpr SourcePos kLastMainPos = 0x80000000u;
inline constexpr SourcePos kFirstIncludePos = 0x80000001u;

struct SourceRange {
  SourcePos start = 0;
  SourcePos end = 0;

  friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

}  // namespace korvex::source
