#pragma once
// SymTable: the names declared in one place, keyed by the name (ASCII case
// folded) together with the generic arity, in insertion order. A stored
// name keeps the spelling of its first insertion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvex/types/ids.h"
#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "wisp-text/wisp_text.h"

namespace korvex::types {

struct NameKey {
  wisp::WispText name;
  uint8_t arity = 0;

  // Case-folded name and equal arity.
  friend bool operator==(const NameKey& a, const NameKey& b) {
    return a.arity == b.arity && support::names_equal(a.name.view(), b.name.view());
  }
};

// A key borrowed for look-ups: no copy of the name is made.
struct NameKeyRef {
  std::string_view name;
  uint8_t arity = 0;
};

struct NameKeyHash {
  uint64_t operator()(const NameKey& k) const { return support::name_hash(k.name.view(), k.arity); }
  uint64_t operator()(const NameKeyRef& k) const { return support::name_hash(k.name, k.arity); }
};
struct NameKeyEq {
  bool operator()(const NameKey& a, const NameKeyRef& b) const {
    return a.arity == b.arity && support::names_equal(a.name.view(), b.name);
  }
  bool operator()(const NameKey& a, const NameKey& b) const { return a == b; }
};

class SymTable {
 public:
  using Map = support::IndexMap<NameKey, Sym, NameKeyHash, NameKeyEq>;
  using Entry = Map::Entry;
  static_assert(sizeof(Entry) <= 40, "the symbol sits in the name key's tail padding");

  SymTable() = default;

  // Absent: appends and returns 0. Present: replaces the symbol in place
  // (position and stored name kept) and returns the previous one.
  Sym insert(NameKey key, Sym sym);
  // As insert, but a present entry also moves to the last position.
  Sym insert_or_move_last(NameKey key, Sym sym);
  Sym lookup(std::string_view name, uint8_t arity) const;
  // Position of the entry with that key in iteration order.
  std::optional<size_t> position(std::string_view name, uint8_t arity) const { return find(name, arity); }
  // The entry named `name` + "Attribute" (suffix in any case), arity 0.
  Sym lookup_attribute(std::string_view name) const;

  // An entry for an insertion the caller decides: occupied (`index` set) or
  // vacant (the hash is kept so the insertion does not hash again).
  class EntryRef {
   public:
    bool occupied() const { return index_.has_value(); }
    // Occupied only.
    Sym get() const { return table_->map_[*index_].value; }
    void set(Sym sym) { table_->map_[*index_].value = sym; }
    // Vacant only: appends the key with `sym`.
    void insert(Sym sym) { index_ = table_->map_.push_hashed(hash_, std::move(key_), sym); }

   private:
    friend class SymTable;
    EntryRef(SymTable* table, NameKey key, uint64_t hash, std::optional<size_t> index)
        : table_(table), key_(std::move(key)), hash_(hash), index_(index) {}
    SymTable* table_;
    NameKey key_;
    uint64_t hash_;
    std::optional<size_t> index_;
  };
  EntryRef entry(NameKey key);

  // Gives back spare capacity, for a table that is complete.
  void shrink_to_fit() { map_.shrink_to_fit(); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }
  const std::vector<Entry>& entries() const { return map_.entries(); }

  // Same number of entries and every key of one maps to the same symbol in
  // the other; order does not matter.
  friend bool operator==(const SymTable& a, const SymTable& b);

 private:
  std::optional<size_t> find(std::string_view name, uint8_t arity) const;

  Map map_;
};

}  // namespace korvex::types
