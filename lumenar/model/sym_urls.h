#pragma once
// The page url table of a site: built once per build by the table of
// contents and then shared read-only by every page render.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumenar::model {

// Hashes texts and views alike, so lookups by view copy nothing. Not
// noexcept: the standard library then keeps each key's hash beside it, so
// a growing table hashes no key again (the ids are long).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using TextTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct SymUrls {
  // Documentation id (with its prefix) to the url of its page; an
  // overload's url ends in "#" and its anchor.
  TextTable urls;
  // Documentation id of an overload to its anchor.
  TextTable slugs;
};

}  // namespace lumenar::model
