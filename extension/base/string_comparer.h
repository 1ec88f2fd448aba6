#pragma once
// The case-insensitive string comparer of the extension's collections: full
// Unicode case folding (so "STRASSE" equals "straße"), for hashed sets and
// maps keyed by file names.

#include <cstddef>
#include <string>
#include <string_view>

namespace extension::base {

// The case-folded form of UTF-8 text (ill-formed bytes are kept as they are).
std::string FoldCase(std::string_view text);

class TStringComparer {
 public:
  bool Equals(std::string_view a, std::string_view b) const;
  size_t GetHashCode(std::string_view s) const;

  // As the two functors of a hashed container.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
};

// The shared comparer.
const TStringComparer& DefaultStringComparer();

}  // namespace extension::base
