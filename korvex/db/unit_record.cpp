#include "korvex/db/unit_record.h"

#include "korvex/db/views.h"
#include "support/core/name_hash.h"

namespace korvex::db {

bool is_system_name(std::string_view name) { return support::names_equal(name, "System"); }
bool is_sysinit_name(std::string_view name) { return support::names_equal(name, "SysInit"); }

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
  return fields(db, id).doc_comments;
}
const wisp::WispText& name(RootDatabase& db, Unit id) { return unit_info::name(db, info(db, id)); }
UnitOrigin origin(RootDatabase& db, Unit id) { return unit_info::origin(db, info(db, id)); }
Package package(RootDatabase& db, Unit id) { return unit_info::package(db, info(db, id)); }
bool is_system(RootDatabase& db, Unit id) { return is_system_name(name(db, id).view()); }
bool is_sysinit(RootDatabase& db, Unit id) { return is_sysinit_name(name(db, id).view()); }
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
