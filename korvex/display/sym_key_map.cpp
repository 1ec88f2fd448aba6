/*
 * Builds a unit's map from element id to symbol. It starts at the unit's own symbol, then walks
 * its symbol tables and descends into the members of the types declared there. Entry order
 * matters, because a later symbol replaces an earlier one with the same id.
 */
#include "korvex/display/sym_key_map.h"

#include <fmt/format.h>

#include <vector>

#include "korvex/display/doc_id.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::display {

namespace {

void enter(Db& db, Sym sym, SymKeyMap& map) {
  SymKey key = types::sym_key::create(db, element_id(db, sym));
  map.insert_or_assign(key, sym);
}

// The symbols of a table, copied: entering them interns keys, which may add
// records.
std::vector<Sym> table_syms(const types::SymTable& table) {
  std::vector<Sym> syms;
  syms.reserve(table.size());
  for (const auto& e : table) syms.push_back(e.value);
  return syms;
}

}  // namespace

void collect_sym_key_map_entries(Db& db, Sym sym, SymKeyMap& map) {
  const types::SymKind& k = types::sym::kind(db, sym);
  if ((types::kind_is_method(k) || types::kind_is_property(k)) && types::sym::next_overload(db, sym)) {
    // The chain runs from the newest declaration back to the earliest.
    std::vector<Sym> older;
    // The symbol itself is left out here and entered after the others. With the reversed walk, the
    // newest declaration wins when ids coincide.
    for (Sym s : types::OverloadChain(types::with_db(db, sym)))
      if (s != sym) older.push_back(s);
    for (auto it = older.rbegin(); it != older.rend(); ++it) enter(db, *it, map);
  }
  enter(db, sym, map);

  const types::Ty t = types::sym::declared_type(db, sym);
  // Members are entered only through the symbol that declares the type, so another name for it
  // does not walk them again.
  if (!t || types::ty::declaring_sym(db, t) != sym) return;
  const types::SymTable* members = types::ty::member_table(db, t);
  if (!members) return;
  for (Sym m : table_syms(*members)) collect_sym_key_map_entries(db, m, map);
}

SymKeyMap unit_sym_key_map_body(Db& db, Sym unit_decl, types::Unit intf, types::Unit own) {
  SymKeyMap map;
  collect_sym_key_map_entries(db, unit_decl, map);
  auto enter_table = [&](const types::SymTable& table) {
    for (Sym s : table_syms(table)) {
      if (types::kind_is_unit(types::sym::kind(db, s)))
        support::panic(fmt::format("unit symbol {} in the member table of a unit", s));
      collect_sym_key_map_entries(db, s, map);
    }
  };
  if (intf) enter_table(db.unit_symtable(intf));
  // When no own unit is passed, it is derived from the declaration's member scope. It may still be
  // null, and its table is then skipped.
  if (!own) own = types::ty::unit(db, types::sym::member_scope_ty(db, unit_decl));
  if (own) enter_table(db.unit_symtable(own));
  return map;
}

}  // namespace korvex::display
