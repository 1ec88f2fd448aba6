/*
 * The constructor folds each name, stores it and claims a slot for it; find hashes a word the same
 * way and walks the same run of slots until a name matches or an empty slot ends the search. Both
 * go through word_hash and the same folding, so a change to either must reach both. The table has
 * no method that changes it after construction.
 */
#pragma once
// Fixed word tables built at compile time: open addressing over a hash of the
// ASCII-case-folded length, first, middle and last bytes. Matching folds A-Z
// only, like every Object Pascal name comparison.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "support/core/name_hash.h"

namespace korvex::lexer::detail {

// The word must not be empty, because its first and last bytes are read. A five-byte word gives
// bytes 0, 4 and 2, with the length 5 in the top byte.
constexpr uint32_t word_hash(std::string_view w) {
  auto f = [](char c) { return static_cast<uint32_t>(support::fold_ascii(static_cast<unsigned char>(c))); };
  const size_t n = w.size();
  uint32_t x = f(w[0]) | (f(w[n - 1]) << 8) | (f(w[n / 2]) << 16) | (static_cast<uint32_t>(n) << 24);
  return x * 0x9E3779B1u;
}

template <class V, size_t N, size_t Slots = 512>
class NameTable {
  // Wrapping with Slots - 1 needs a power of two. Staying under half full leaves the empty slots
  // that end every probe, and an entry index plus one must fit 16 bits.
  static_assert((Slots & (Slots - 1)) == 0 && N < Slots / 2 && N < 0xFFFF);
  // Keeps the product's top bits: 512 slots give 32 - 9 = 23, so a start index lies in 0 to 511.
  static constexpr uint32_t kShift = 32 - std::countr_zero(Slots);
  static constexpr size_t kMaxName = 24;

 public:
  using Entry = std::pair<std::string_view, V>;

  constexpr explicit NameTable(const std::array<Entry, N>& entries) : entries_(entries) {
    for (size_t e = 0; e < N; ++e) {
      const std::string_view name = entries[e].first;
      if (name.size() > kMaxName) throw "name too long for the table";  // fails the constant evaluation
      if (name.size() > max_len_) max_len_ = name.size();
      for (size_t i = 0; i < name.size(); ++i)
        folded_[e][i] = static_cast<char>(support::fold_ascii(static_cast<unsigned char>(name[i])));
      size_t i = word_hash(name) >> kShift;
      while (slots_[i].entry != 0) i = (i + 1) & (Slots - 1);
      slots_[i] = Slot{static_cast<uint8_t>(name.size()), folded_[e][0], static_cast<uint16_t>(e + 1)};
    }
  }

  constexpr const V* find(std::string_view word) const {
    const size_t n = word.size();
    // Runs before word_hash, which cannot take an empty word.
    if (n == 0 || n > max_len_) return nullptr;
    const char first = static_cast<char>(support::fold_ascii(static_cast<unsigned char>(word[0])));
    for (size_t i = word_hash(word) >> kShift;; i = (i + 1) & (Slots - 1)) {
      const Slot& s = slots_[i];
      if (s.entry == 0) return nullptr;
      if (s.len != n || s.first != first) continue;
      const std::array<char, kMaxName>& f = folded_[s.entry - 1];
      size_t k = 1;
      while (k < n && static_cast<char>(support::fold_ascii(static_cast<unsigned char>(word[k]))) == f[k]) ++k;
      if (k == n) return &entries_[s.entry - 1].second;
    }
  }

  constexpr const std::array<Entry, N>& entries() const { return entries_; }

 private:
  struct Slot {
    uint8_t len = 0;
    char first = 0;
    uint16_t entry = 0;  // entry index plus one; 0 is an empty slot
  };
  std::array<Entry, N> entries_{};
  std::array<std::array<char, kMaxName>, N> folded_{};
  std::array<Slot, Slots> slots_{};
  size_t max_len_ = 0;
};

}  // namespace korvex::lexer::detail
