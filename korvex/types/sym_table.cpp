/*
 * Keeps symbols in an insertion-ordered hash map keyed by case-folded name and arity. Insertions
 * and plain look-ups go through find, which skips the hash for tables of fewer than two entries.
 * Hash and equality must fold names alike, or an entry would be found in a small table and lost in
 * a larger one.
 */
#include "korvex/types/sym_table.h"

namespace korvex::types {

namespace {
constexpr std::string_view kAttributeSuffix = "Attribute";
}  // namespace

std::optional<size_t> SymTable::find(std::string_view name, uint8_t arity) const {
  // Tables of zero or one entry are common (routine locals, enumerations of
  // one member); they need no hash.
  if (map_.empty()) return std::nullopt;
  NameKeyRef ref{name, arity};
  if (map_.size() == 1) {
    if (NameKeyEq{}(map_[0].key, ref)) return 0;
    return std::nullopt;
  }
  return map_.find_hashed(NameKeyHash{}(ref), [&](const NameKey& k) { return NameKeyEq{}(k, ref); });
}

Sym SymTable::insert(NameKey key, Sym sym) {
  if (auto i = find(key.name.view(), key.arity)) {
    Sym old = map_[*i].value;
    map_[*i].value = sym;
    return old;
  }
  // Hashed in its own statement because the next one moves the key away.
  uint64_t h = NameKeyHash{}(key);
  map_.push_hashed(h, std::move(key), sym);
  return Sym();
}

Sym SymTable::insert_or_move_last(NameKey key, Sym sym) {
  if (auto i = find(key.name.view(), key.arity)) {
    Sym old = map_[*i].value;
    map_[*i].value = sym;
    // This comes last because it changes positions, after which the index no longer names this
    // entry.
    map_.move_to_last(*i);
    return old;
  }
  uint64_t h = NameKeyHash{}(key);
  map_.push_hashed(h, std::move(key), sym);
  return Sym();
}

Sym SymTable::lookup(std::string_view name, uint8_t arity) const {
  auto i = find(name, arity);
  return i ? map_[*i].value : Sym();
}

Sym SymTable::lookup_attribute(std::string_view name) const {
  if (map_.empty()) return Sym();
  // Hash and compare name + suffix without building the joined text.
  support::NameHasher hs;
  hs.add(name);
  hs.add(kAttributeSuffix);
  // The pieces must be fed in the order name_hash uses for the joined name, here "Foo",
  // "Attribute", arity 0.
  hs.add_arity(0);
  auto matches = [&](const NameKey& k) {
    std::string_view s = k.name.view();
    return k.arity == 0 && s.size() == name.size() + kAttributeSuffix.size() &&
           support::names_equal(s.substr(0, name.size()), name) &&
           support::names_equal(s.substr(name.size()), kAttributeSuffix);
  };
  if (map_.size() == 1) return matches(map_[0].key) ? map_[0].value : Sym();
  auto i = map_.find_hashed(hs.finish(), matches);
  return i ? map_[*i].value : Sym();
}

SymTable::EntryRef SymTable::entry(NameKey key) {
  uint64_t h = NameKeyHash{}(key);
  auto i = find(key.name.view(), key.arity);
  return EntryRef(this, std::move(key), h, i);
}

bool operator==(const SymTable& a, const SymTable& b) {
  // Keys are unique, so with equal sizes checking one direction is enough.
  if (a.size() != b.size()) return false;
  for (const auto& e : a.map_) {
    auto i = b.find(e.key.name.view(), e.key.arity);
    if (!i || b.map_[*i].value != e.value) return false;
  }
  return true;
}

}  // namespace korvex::types
