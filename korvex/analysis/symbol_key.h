#pragma once
// The text that names a symbol across requests (the data of a
// type-hierarchy item): "package:unit|key", with the package's name, the
// unit's name and the symbol's element id. The package part of units
// outside every project is "__GLOBAL".

#include <string>
#include <string_view>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/types/ids.h"

namespace korvex::analysis {

struct DecodedSymbolKey {
  db::UnitInfo unit;  // 0: malformed text, or no such package
  types::SymKey key;
  friend bool operator==(const DecodedSymbolKey&, const DecodedSymbolKey&) = default;
};

std::string encode_symbol_key(db::RootDatabase& db, db::UnitInfo unit, types::SymKey key);

// Splits at the first ":" and then at the first "|". The package is the
// global one for "__GLOBAL" in any letter case, else the package of the
// group's project of that name. The unit is the package's main source when
// the name is its own, else the unit the package resolves the name to (an
// unknown name gives an unresolved unit, whose map holds no key). Runs
// queries.
DecodedSymbolKey decode_symbol_key(db::RootDatabase& db, std::string_view text);

// The symbol of a key in the unit's key map, else in its implementation
// record's; 0 when neither has it (or the unit is 0).
types::Sym symbol_by_key(db::RootDatabase& db, db::UnitInfo unit, types::SymKey key);

}  // namespace korvex::analysis
