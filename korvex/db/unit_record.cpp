/*
 * Creates the tracked records of parsed units and reads them back. Most accessors fetch the whole
 * UnitData of an id and hand out one field of it, while name, origin and package come from the
 * interned UnitInfo that the record holds. The interface unit and the source map are no fields:
 * they are derived queries with their own specify calls. Creation comes first, then filling
 * through modify and the specify calls, then shrink_to_fit, all inside the query that created the
 * record. Name look-ups across used units build on these accessors.
 */
#include "korvex/db/unit_record.h"

#include "korvex/db/queries.h"
#include "korvex/db/views.h"
#include "support/core/name_hash.h"

namespace korvex::db {

bool is_system_name(std::string_view name) { return support::names_equal(name, "System"); }
bool is_sysinit_name(std::string_view name) { return support::names_equal(name, "SysInit"); }

bool source_maps_equal(const std::optional<source::SourceMap>& a, const std::optional<source::SourceMap>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both sides agree on presence by now, so an absent `a` means both are absent and the
  // dereferences below are valid.
  if (!a) return true;
  return a->main_file() == b->main_file() && a->main_len() == b->main_len() &&
         a->next_position() == b->next_position() && a->includes() == b->includes();
}

namespace unit {
Unit create(RootDatabase& db, UnitData f) {
  return engine::from_id<Unit>(db.storage().tracked(engine::Tracked::Unit).create_tracked(db.runtime(), std::move(f)));
}
const UnitData& fields(RootDatabase& db, Unit id) {
  return db.storage().tracked(engine::Tracked::Unit).fields<UnitData>(db.runtime(), engine::as_id(id));
}
types::Sym decl_id(RootDatabase& db, Unit id) { return fields(db, id).decl_id; }
UnitInfo info(RootDatabase& db, Unit id) { return fields(db, id).info; }
const std::vector<UnitInfo>& uses(RootDatabase& db, Unit id) { return fields(db, id).uses; }
const types::SymTable& symtable(RootDatabase& db, Unit id) { return fields(db, id).symtable; }
const types::SymTable& shared_symtable(RootDatabase& db, Unit id) { return fields(db, id).shared_symtable; }
const std::vector<types::Ty>& helpers(RootDatabase& db, Unit id) { return fields(db, id).helpers; }
const std::vector<std::pair<types::Sym, CommentRange>>& doc_comments(RootDatabase& db, Unit id) {
  return fields(db, id).doc_comments.entries();
}
std::optional<CommentRange> doc_comment(RootDatabase& db, Unit id, types::Sym sym) {
  // The range is copied out, so the caller holds no pointer into the table; decl_texts instead
  // returns the table's own pointer.
  const CommentRange* range = fields(db, id).doc_comments.find(sym);
  return range ? std::optional<CommentRange>(*range) : std::nullopt;
}
const types::DeclTexts* decl_texts(RootDatabase& db, Unit id, types::Sym sym) {
  return fields(db, id).decl_texts.find(sym);
}
const sema::UnitLocTable& loc(RootDatabase& db, Unit id) { return fields(db, id).loc; }
const std::vector<UnitRef>& used_units(RootDatabase& db, Unit id) { return fields(db, id).used_units; }
const types::SymTable& uses_table(RootDatabase& db, Unit id) { return fields(db, id).uses_table; }
UnitData& modify(RootDatabase& db, Unit id) {
  return db.storage().tracked(engine::Tracked::Unit).modify_tracked<UnitData>(db.runtime(), engine::as_id(id));
}
void shrink_to_fit(RootDatabase& db, Unit id) {
  // Goes through modify, so the same rule holds: only the query that created the unit may call
  // this, while it still runs.
  UnitData& d = modify(db, id);
  d.uses.shrink_to_fit();
  d.symtable.shrink_to_fit();
  d.shared_symtable.shrink_to_fit();
  d.helpers.shrink_to_fit();
  d.doc_comments.shrink_to_fit();
  d.decl_texts.shrink_to_fit();
  d.loc.shrink_to_fit();
  d.used_units.shrink_to_fit();
  d.uses_table.shrink_to_fit();
}
const wisp::WispText& name(RootDatabase& db, Unit id) { return unit_info::name(db, info(db, id)); }
UnitOrigin origin(RootDatabase& db, Unit id) { return unit_info::origin(db, info(db, id)); }
Package package(RootDatabase& db, Unit id) { return unit_info::package(db, info(db, id)); }
bool is_system(RootDatabase& db, Unit id) { return is_system_name(name(db, id).view()); }
bool is_sysinit(RootDatabase& db, Unit id) { return is_sysinit_name(name(db, id).view()); }

Unit intf(RootDatabase& db, Unit id) {
  // Only the parse assigns it; a unit nobody assigned one to has none.
  return fetch_Unit_intf(db, id);
}

void specify_intf(RootDatabase& db, Unit id, Unit interface_unit) { specify_Unit_intf(db, id, interface_unit); }

const std::optional<source::SourceMap>& source_map(RootDatabase& db, Unit id) { return fetch_Unit_source_map(db, id); }

void specify_source_map(RootDatabase& db, Unit id, std::optional<source::SourceMap> map) {
  specify_Unit_source_map(db, id, std::move(map));
}

namespace {
// Each step runs the `unit` query for a used unit and asks only its symtable, not its
// shared_symtable. With uses A, B, C and the name declared in A and B, C misses and B's symbol is
// returned; A is not asked.
types::Sym lookup_in(RootDatabase& db, const std::vector<UnitInfo>& used, std::string_view name, uint8_t arity) {
  // A unit named later hides the same name in one named earlier.
  for (auto it = used.rbegin(); it != used.rend(); ++it) {
    if (types::Sym s = symtable(db, unit_of(db, *it)).lookup(name, arity)) return s;
  }
  // The default symbol tests false, which is how lookup_in_uses tells a miss from a hit.
  return types::Sym();
}
}  // namespace

// The unit's own uses go first, so a name found there hides the same name reached through the
// interface unit's uses. The symbols the unit declares itself are not searched here.
types::Sym lookup_in_uses(RootDatabase& db, Unit id, std::string_view name, uint8_t type_params) {
  if (types::Sym s = lookup_in(db, uses(db, id), name, type_params)) return s;
  const Unit interface_unit = intf(db, id);
  // An interface unit has no interface unit of its own, so its look-up ends after the first pass.
  if (!interface_unit) return types::Sym();
  return lookup_in(db, uses(db, interface_unit), name, type_params);
}
}  // namespace unit

namespace unit_module {
UnitModule create(RootDatabase& db, Unit u) {
  return engine::from_id<UnitModule>(
      db.storage().tracked(engine::Tracked::UnitModule).create_tracked(db.runtime(), UnitModuleData{u}));
}
Unit unit(RootDatabase& db, UnitModule id) {
  return db.storage().tracked(engine::Tracked::UnitModule).fields<UnitModuleData>(db.runtime(), engine::as_id(id)).unit;
}
}  // namespace unit_module

}  // namespace korvex::db
