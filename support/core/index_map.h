#pragma once
// Insertion-ordered hash map: entries live in one vector in insertion order,
// and an open-addressing index maps a hash to an entry position. The hash
// and equality are the caller's (transparent functors allow look-ups by a
// borrowed key, e.g. a string_view into a WispText-keyed map).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace support {

template <class K, class V, class Hash, class Eq>
class IndexMap {
 public:
  // The value may sit in the key's tail padding (a name key of a 24-byte
  // text and a one-byte arity leaves seven bytes): 40-byte symbol table
  // entries instead of 48.
  struct Entry {
    uint64_t hash;
    [[no_unique_address]] K key;
    V value;
  };

  IndexMap() = default;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  Entry& operator[](size_t i) { return entries_[i]; }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  const std::vector<Entry>& entries() const { return entries_; }

  // The same entries in the same order, keys compared exactly (not by Eq),
  // as value comparisons for backdating need.
  friend bool operator==(const IndexMap& a, const IndexMap& b) {
    return std::equal(a.entries_.begin(), a.entries_.end(), b.entries_.begin(), b.entries_.end(),
                      [](const Entry& x, const Entry& y) { return x.key == y.key && x.value == y.value; });
  }

  void clear() {
    entries_.clear();
    slots_.clear();
  }
  // Gives back the entries' spare capacity, for a map that is complete.
  void shrink_to_fit() { entries_.shrink_to_fit(); }
  void reserve(size_t n) {
    entries_.reserve(n);
    if (n * 4 > slots_.size() * 3) rehash(n);
  }

  // Position of the first entry with this hash for which `eq(key)` holds.
  template <class Pred>
  std::optional<size_t> find_hashed(uint64_t hash, Pred&& eq) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    for (size_t s = static_cast<size_t>(hash) & mask;; s = (s + 1) & mask) {
      uint32_t slot = slots_[s];
      if (slot == 0) return std::nullopt;
      const Entry& e = entries_[slot - 1];
      if (e.hash == hash && eq(e.key)) return slot - 1;
    }
  }

  template <class Q>
  std::optional<size_t> index_of(const Q& key) const {
    return find_hashed(hash_of(key), [&](const K& k) { return Eq{}(k, key); });
  }
  template <class Q>
  V* find(const Q& key) {
    auto i = index_of(key);
    return i ? &entries_[*i].value : nullptr;
  }
  template <class Q>
  const V* find(const Q& key) const {
    auto i = index_of(key);
    return i ? &entries_[*i].value : nullptr;
  }
  template <class Q>
  bool contains(const Q& key) const {
    return index_of(key).has_value();
  }

  // Appends an entry without checking for an equal key.
  size_t push_hashed(uint64_t hash, K key, V value) {
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) rehash(entries_.size() + 1);
    entries_.push_back(Entry{hash, std::move(key), std::move(value)});
    place(hash, static_cast<uint32_t>(entries_.size()));
    return entries_.size() - 1;
  }

  // Inserts when absent. Returns the entry's position and whether it was new.
  std::pair<size_t, bool> try_insert(K key, V value) {
    uint64_t h = hash_of(key);
    if (auto i = find_hashed(h, [&](const K& k) { return Eq{}(k, key); })) return {*i, false};
    return {push_hashed(h, std::move(key), std::move(value)), true};
  }

  // Inserts or replaces the value in place (position and stored key kept).
  std::pair<size_t, bool> insert_or_assign(K key, V value) {
    auto [i, inserted] = try_insert(std::move(key), V(value));
    if (!inserted) entries_[i].value = std::move(value);
    return {i, inserted};
  }

  // Moves entry `i` to the last position; the entries after it move up.
  void move_to_last(size_t i) {
    if (i + 1 == entries_.size()) return;
    Entry e = std::move(entries_[i]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    entries_.push_back(std::move(e));
    rebuild_index();
  }

  // Removes entry `i`, keeping the order of the rest.
  void shift_remove(size_t i) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuild_index();
  }

 private:
  template <class Q>
  static uint64_t hash_of(const Q& key) {
    return static_cast<uint64_t>(Hash{}(key));
  }

  void place(uint64_t hash, uint32_t slot_value) {
    const size_t mask = slots_.size() - 1;
    size_t s = static_cast<size_t>(hash) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = slot_value;
  }

  void rehash(size_t want) {
    size_t cap = slots_.empty() ? 8 : slots_.size();
    while (want * 4 > cap * 3) cap *= 2;
    slots_.assign(cap, 0);
    for (size_t i = 0; i < entries_.size(); ++i) place(entries_[i].hash, static_cast<uint32_t>(i + 1));
  }

  void rebuild_index() {
    if (slots_.empty()) return;
    std::fill(slots_.begin(), slots_.end(), 0);
    for (size_t i = 0; i < entries_.size(); ++i) place(entries_[i].hash, static_cast<uint32_t>(i + 1));
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // 0 = empty, else entry position + 1
};

}  // namespace support
