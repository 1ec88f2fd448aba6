#pragma once
// The type and member relations of the database: which type derives from
// or implements which, which member overrides or implements which. Each
// unit module gathers its own list (unit_type_relations,
// unit_member_relations); a package joins the lists of every unit module
// reachable from it (package_type_relations, package_member_relations), so
// that relations crossing packages are found. The two implementation walks
// answer "what implements this" over a package's relations.

#include <cstdint>
#include <functional>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/relation_values.h"
#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"

namespace korvex::db {

enum class WalkControl : uint8_t { Continue, Break };

// Visits the unit's own symbol, then every declaration of its interface
// part's member table (when it has one), then of its own member table, in
// table order; each symbol after the later overloads of its chain and
// before the members of a type it declares itself (an alias is not
// descended into). Local declarations of routines are not visited. Break
// ends the walk at once and is returned. A Unit symbol inside a unit's
// member table panics (a broken invariant).
WalkControl walk_unit_symbols(TypesDb& db, Unit unit, const std::function<WalkControl(types::Sym)>& visitor);

// The collectors the unit queries run over one unit record.
void collect_unit_type_relations(TypesDb& db, Unit unit, std::vector<TypeRelation>& out);
void collect_unit_member_relations(TypesDb& db, Unit unit, std::vector<TypeRelation>& out);

// The unit modules reachable from a package: its main source's and each of
// its units', with everything they use (interface uses first), each once,
// depth first in pre-order. Parses on demand.
std::vector<UnitModule> package_unit_modules(RootDatabase& db, Package package);

// The queries.
const std::vector<TypeRelation>& unit_type_relations(RootDatabase& db, UnitModule module);
const std::vector<TypeRelation>& unit_member_relations(RootDatabase& db, UnitModule module);
const TypeRelations& package_type_relations(RootDatabase& db, Package package);
const TypeRelations& package_member_relations(RootDatabase& db, Package package);

// Breadth first over sources_by_target from a type: the type itself first
// unless it is an interface, then every type deriving from it or
// implementing it, directly or through derived interfaces, which are walked
// through but not listed. Each symbol once, the start included.
std::vector<types::Sym> type_implementations(types::Db& db, const TypeRelations& relations, types::Sym sym);
// Breadth first over sources_by_target from a member: every member
// overriding or implementing it, directly or through others, except
// abstract methods (walked through, not listed). The start is not listed.
std::vector<types::Sym> member_implementations(types::Db& db, const TypeRelations& relations, types::Sym sym);

}  // namespace korvex::db
