#pragma once
// The per-unit map from element id (interned as a SymKey) to symbol,
// through which the editor's element ids are turned back into symbols.
// A later entry under the same key replaces the earlier symbol: two
// same-named methods without the overload directive share one id and the
// later declaration wins.

#include <unordered_map>

#include "korvex/types/db.h"

namespace korvex::display {

using types::Db;
using types::Sym;
using types::SymKey;

using SymKeyMap = std::unordered_map<SymKey, Sym>;

// Enters a symbol and what it declares: first the older overloads of a
// method or property (earliest first), then the symbol under its element
// id, then, for a Type symbol that declares its type, every member of that
// type's member table (recursively).
void collect_sym_key_map_entries(Db& db, Sym sym, SymKeyMap& map);

// The map of one unit: its own symbol, then every entry of the interface
// unit's member table (`intf`, 0 when none), then every entry of the unit's
// own member table. A Unit symbol inside a member table panics.
// `own` is the unit whose table comes last; when 0, the unit of
// `unit_decl`'s type (a unit's implementation record shares its symbol with
// the interface record, so the database names the record itself).
SymKeyMap unit_sym_key_map_body(Db& db, Sym unit_decl, types::Unit intf, types::Unit own = types::Unit());

}  // namespace korvex::display
