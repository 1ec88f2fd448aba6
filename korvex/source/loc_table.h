#pragma once
// The per-unit location table: records of four 32-bit values supplied by the
// analyser (a position range and two values of its own) plus the symbol key
// they belong to, addressed by location ids (list index + 1, 0 = none).
//
// `Key` is the symbol id type (an Id-like type with a 32-bit `value`, 0 for
// none); `Item` is the analyser's value record kept with a location.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "support/core/id.h"

namespace korvex::source {

struct LocTag;
using LocId = support::Id<LocTag>;

inline constexpr size_t kMaxLocIndex = 0xFFFFFF00u;

// The id of list index `index`; an index above kMaxLocIndex panics with
// "assertion failed: value <= Self::MAX_VALUE as usize".
LocId loc_id_from_index(size_t index);

namespace detail {
[[noreturn]] void bad_loc_id(uint32_t id, size_t count);
}  // namespace detail

template <class Key>
struct LocRecord {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  uint32_t d = 0;
  Key key{};  // none for records without a key

  friend bool operator==(const LocRecord&, const LocRecord&) = default;
};

// The records of one key: the latest, and the first once a second arrived.
struct LocKeyEntry {
  LocId latest;
  LocId first;

  // The key's first location (its only one when it has no first).
  LocId first_or_latest() const { return first ? first : latest; }

  friend bool operator==(const LocKeyEntry&, const LocKeyEntry&) = default;
};

template <class Key>
struct LocKeyHash {
  uint64_t operator()(Key key) const { return std::rotl(uint64_t{key.value} * 0xf1357aea2e62a9c5ull, 26); }
};

template <class Key, class Item>
class LocTable {
 public:
  using Record = LocRecord<Key>;

  // Appends a record for `key` and returns its id. A key seen before keeps
  // its earlier record as `first` (if it had none yet) and gets the new one
  // as `latest`; the record is stored once.
  LocId add_for_key(Key key, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    LocId id = append(Record{a, b, c, d, key});
    if ((keys_ + 1) * 4 > slots_.size() * 3) grow();
    LocKeyEntry& e = slots_[probe(key)];
    if (!e.latest) {
      e.latest = id;
      ++keys_;
    } else {
      if (!e.first) e.first = e.latest;
      e.latest = id;
    }
    return id;
  }

  // Appends a record without a key and keeps `item` with it.
  LocId add_with_item(Item item, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    LocId id = append(Record{a, b, c, d, Key{}});
    items_.emplace_back(std::move(item), id);
    return id;
  }

  const LocKeyEntry* find(Key key) const {
    if (slots_.empty()) return nullptr;
    const LocKeyEntry& e = slots_[probe(key)];
    return e.latest ? &e : nullptr;
  }
  // How many keys have records.
  size_t key_count() const { return keys_; }

  // An id of 0 or past the list is a broken invariant and panics.
  const Record& record(LocId id) const {
    if (id.value == 0 || id.value > records_.size()) detail::bad_loc_id(id.value, records_.size());
    return records_[id.index()];
  }

  const std::vector<Record>& records() const { return records_; }
  const std::vector<std::pair<Item, LocId>>& items() const { return items_; }

  // Gives back the lists' spare capacity, for a table that is complete.
  void shrink_to_fit() {
    records_.shrink_to_fit();
    items_.shrink_to_fit();
  }

  // The key index follows from the records.
  friend bool operator==(const LocTable& x, const LocTable& y) {
    return x.records_ == y.records_ && x.items_ == y.items_;
  }

 private:
  LocId append(Record r) {
    LocId id = loc_id_from_index(records_.size());
    records_.push_back(std::move(r));
    return id;
  }

  // The slot holding `key`, else the empty slot where it would go. A slot
  // keeps no key: its latest record names it, so a key costs 8 bytes.
  size_t probe(Key key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t s = static_cast<size_t>(LocKeyHash<Key>{}(key)) & mask;; s = (s + 1) & mask) {
      const LocKeyEntry& e = slots_[s];
      if (!e.latest || records_[e.latest.index()].key == key) return s;
    }
  }

  void grow() {
    std::vector<LocKeyEntry> old = std::move(slots_);
    slots_.assign(old.empty() ? 8 : old.size() * 2, LocKeyEntry{});
    for (const LocKeyEntry& e : old)
      if (e.latest) slots_[probe(records_[e.latest.index()].key)] = e;
  }

  std::vector<Record> records_;
  // Open addressing by the key's hash, at most three quarters full.
  std::vector<LocKeyEntry> slots_;
  size_t keys_ = 0;
  std::vector<std::pair<Item, LocId>> items_;
};

}  // namespace korvex::source
