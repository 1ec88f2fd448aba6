#pragma once
// A unit's symbol index (the unit_symbol_index query): its declarations as
// flat entries with everything a search hit shows, sorted by search key,
// and a sorted map from each distinct key to the range of entries holding
// it. A search streams the maps of many units with an automaton and reads
// hits out of the entries, never touching the semantic records.
//
// Search key: the container's display name, "." and the name (the name
// alone without a container), ASCII capitals lowered, every other byte as
// it is; the map stores exactly those bytes, so a non-ASCII query matches
// the key bytes as written. Keys that differ only in the case of ASCII
// letters share one group.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/symbol_info.h"
#include "support/fst/map.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

class RootDatabase;

struct SymbolEntry {
  wisp::WispText detail;  // the declaration detail: type or signature
  std::optional<wisp::WispText> container;  // the enclosing type or enumeration; none at unit level
  wisp::WispText name;    // with type parameters
  SymbolRange earliest_location;  // the first of two or more location records; file 0 otherwise
  SymbolRange latest_location;
  SymbolKindCode kind = 0;
  uint8_t visibility = 0;
  friend bool operator==(const SymbolEntry&, const SymbolEntry&) = default;
};

struct SymbolIndex {
  std::vector<SymbolEntry> entries;  // by search key, equal keys in collection order
  support::fst::Map map;             // key -> (first entry << 32) + end entry

  // The entries a value of `map` stands for. A value whose end lies before
  // its start or past the entries is a broken invariant (panic).
  std::span<const SymbolEntry> entries_of(uint64_t value) const;

  // Compared exactly: a name whose letter case changed is a new value.
  friend bool operator==(const SymbolIndex&, const SymbolIndex&) = default;
};

// The search key of an entry (see above).
std::string symbol_search_key(const SymbolEntry& entry);

// Sorts the entries by search key (stable) and builds the map over them.
SymbolIndex build_symbol_index(std::vector<SymbolEntry> entries);

// The query.
const SymbolIndex& unit_symbol_index(RootDatabase& db, Unit unit);

}  // namespace korvex::db
