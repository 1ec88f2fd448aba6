#pragma once
// Source-file handles. A SourceFile is the database's interned id of a file
// path: equal handles were interned from the same path.

#include <cstdint>

#include "support/core/id.h"

namespace korvex::source {

struct SourceFileTag;
using SourceFile = support::Id<SourceFileTag>;

// A byte offset in one file.
struct FileOffset {
  SourceFile file;
  uint32_t offset = 0;

  friend bool operator==(const FileOffset&, const FileOffset&) = default;
};

}  // namespace korvex::source
