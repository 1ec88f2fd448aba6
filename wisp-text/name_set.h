#pragma once
// A set of Object Pascal names: names that differ only in the case of the
// ASCII letters A-Z are the same name. A stored name keeps the spelling it
// was first inserted with; iteration follows insertion order.

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "wisp-text/wisp_text.h"

namespace wisp {

class NameSet {
  using Map = support::IndexMap<WispText, char, support::NameHash, support::NameEq>;

 public:
  NameSet() = default;

  // Adds the name. True when an equal name was already present (the stored
  // spelling stays), false when the name was added.
  bool insert(WispText name) {
    return !map_.try_insert(std::move(name), 0).second;
  }
  bool contains(std::string_view name) const { return map_.contains(name); }
  // Removes the equal name; true when one was removed.
  bool remove(std::string_view name) {
    auto i = map_.index_of(name);
    if (!i) return false;
    map_.shift_remove(*i);
    return true;
  }
  // Inserts every name in order; reserves room for all of them when the set
  // is empty, for half of them otherwise (many will usually be present).
  template <class Range>
  void extend(const Range& names) {
    size_t n = static_cast<size_t>(std::size(names));
    map_.reserve(map_.size() + (map_.empty() ? n : (n + 1) / 2));
    for (const auto& name : names) insert(WispText(name));
  }

  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  void clear() { map_.clear(); }

  class const_iterator {
   public:
    using Inner = std::vector<Map::Entry>::const_iterator;
    explicit const_iterator(Inner it) : it_(it) {}
    const WispText& operator*() const { return it_->key; }
    const WispText* operator->() const { return &it_->key; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    Inner it_;
  };
  const_iterator begin() const { return const_iterator(map_.begin()); }
  const_iterator end() const { return const_iterator(map_.end()); }

 private:
  Map map_;  // the value is unused
};

}  // namespace wisp
