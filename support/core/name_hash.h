#pragma once
// Object Pascal names compare ignoring ASCII case only (A-Z). Every
// name-keyed table shares this hash and equality; never use tolower or
// locale-dependent comparisons for names.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace support {

inline constexpr uint64_t kNameHashK = 0xf1357aea2e62a9c5ull;

constexpr unsigned char fold_ascii(unsigned char b) {
  return (b >= 0x41 && b <= 0x5A) ? static_cast<unsigned char>(b | 0x20) : b;
}

// Incremental form: feed bytes, then optionally an arity, then finish().
struct NameHasher {
  uint64_t h = 0;

  constexpr void add(std::string_view s) {
    for (char c : s) h = (h + fold_ascii(static_cast<unsigned char>(c))) * kNameHashK;
  }
  constexpr void add_arity(uint8_t arity) { h = (h + arity) * kNameHashK; }
  constexpr uint64_t finish() const { return std::rotl(h, 26); }
};

// Name hash without arity (package unit maps, name sets, operator maps).
constexpr uint64_t name_hash(std::string_view s) {
  NameHasher hs;
  hs.add(s);
  return hs.finish();
}

// Name hash with arity (symbol tables).
constexpr uint64_t name_hash(std::string_view s, uint8_t arity) {
  NameHasher hs;
  hs.add(s);
  hs.add_arity(arity);
  return hs.finish();
}

constexpr bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_ascii(static_cast<unsigned char>(a[i])) != fold_ascii(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Transparent functors for standard and abseil containers keyed by names.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return static_cast<size_t>(name_hash(s)); }
};
struct NameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return names_equal(a, b); }
};

}  // namespace support
