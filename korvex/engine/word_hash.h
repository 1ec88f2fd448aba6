#pragma once
// The word hash shared by interned and tracked tables: h = (h + w) * K per
// 64-bit word, rotated left by 26 at the end.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/core/name_hash.h"

namespace korvex::engine {

class WordHasher {
 public:
  constexpr void word(uint64_t w) { h_ = (h_ + w) * support::kNameHashK; }
  // Byte strings: the length, then eight bytes per word.
  void bytes(std::string_view s) {
    word(s.size());
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      word(w);
    }
    if (i < s.size()) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      word(w);
    }
  }
  // Every byte lowered to ASCII lower case, one word per byte, no length.
  constexpr void folded(std::string_view s) {
    for (char c : s) word(support::fold_ascii(static_cast<unsigned char>(c)));
  }
  constexpr uint64_t finish() const { return std::rotl(h_, 26); }

 private:
  uint64_t h_ = 0;
};

}  // namespace korvex::engine
