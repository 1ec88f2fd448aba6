/*
 * Builds the relations between symbols bottom up and answers from them what implements a symbol. A
 * collector walks one unit's symbols and appends its relations to a list; the unit bodies wrap
 * that, and the package bodies find the reachable unit modules and merge their lists into one
 * TypeRelations. The public queries go through the fetch functions, while the *_body functions
 * compute the values. The implementation walks then follow sources_by_target breadth first, so
 * they need a filled TypeRelations and see no relation outside it.
 */
#include "korvex/db/relations.h"

#include <deque>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/types/records.h"
#include "korvex/types/relations.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/core/id_format.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::db {

namespace {
constexpr std::string_view kRelationsLog = "korvex_db";
using types::Sym;
using types::Ty;
}  // namespace

// ---- the value ----

void TypeRelations::insert_all(std::span<const TypeRelation> relations) {
  for (const TypeRelation& r : relations) {
    // Both indexes are filled together so that they describe the same pairs. The kind is kept in
    // the first one alone: (5, 9, Inherits) and (5, 9, Implements) leave two entries under
    // sources_by_target[9] but the single target 9 under targets_by_source[5].
    sources_by_target[r.to.value].insert(RelationSource{r.from, r.kind});
    targets_by_source[r.from.value].insert(r.to.value);
  }
}

const RelationSources* TypeRelations::sources_of(Sym target) const {
  // Unlike operator[], find adds no empty entry for an unknown symbol. The pointer returned goes
  // into the flat map's own storage, so a later insert_all can leave it dangling.
  auto it = sources_by_target.find(target.value);
  return it == sources_by_target.end() ? nullptr : &it->second;
}

const RelationTargets* TypeRelations::targets_of(Sym source) const {
  auto it = targets_by_source.find(source.value);
  return it == targets_by_source.end() ? nullptr : &it->second;
}

// ---- the walk ----

WalkControl walk_unit_symbols(TypesDb& db, Unit unit, const std::function<WalkControl(Sym)>& visitor) {
  RootDatabase& root = db.database();
  // Turns the visitor's Break into the true that stops visit_symbol_tree, whose own result then
  // tells walk_table to stop as well.
  auto visit = [&](Sym s) { return visit_symbol_tree(db, s, [&](Sym x) { return visitor(x) == WalkControl::Break; }); };
  if (visitor(unit::decl_id(root, unit)) == WalkControl::Break) return WalkControl::Break;
  auto walk_table = [&](Unit u) {
    // Copied: the visitor may run queries that add records.
    std::vector<Sym> syms;
    for (const auto& e : unit::symtable(root, u)) syms.push_back(e.value);
    for (Sym s : syms) {
      if (types::kind_is_unit(types::sym::kind(db, s)))
        support::panic(fmt::format("unit symbol {} in the member table of the unit {}", s, unit::name(root, u).view()));
      if (visit(s)) return WalkControl::Break;
    }
    return WalkControl::Continue;
  };
  if (const Unit intf = unit::intf(root, unit))
    if (walk_table(intf) == WalkControl::Break) return WalkControl::Break;
  return walk_table(unit);
}

// ---- the collectors ----

namespace {

// The type `sym` declares when it declares it itself: an alias names
// another symbol's type and relates nothing of its own.
Ty own_declared_type(types::Db& db, Sym sym) {
  const Ty t = types::sym::declared_type(db, sym);
  if (!t) return Ty();
  const Sym declarer = types::ty::declaring_sym(db, t);
  // A type without a declaring symbol counts as the symbol's own; one declared by another symbol
  // yields an empty Ty, which the collectors take as nothing to record.
  return (declarer && declarer != sym) ? Ty() : t;
}

// Records just the direct ancestor and the listed interfaces; indirect relations are left to
// walk_sources, which follows the chain when asked.
void type_hierarchy_collect(types::Db& db, Sym sym, std::vector<TypeRelation>& out) {
  const Ty t = own_declared_type(db, sym);
  if (!t) return;
  const types::ObjectDef def = types::ty::object_def(db, t);
  if (!def) return;
  if (const Ty ancestor = types::object_def::ancestor(db, def))
    if (const Sym base = types::ty::definition_sym(db, ancestor)) out.push_back({sym, base, RelationKind::Inherits});
  // Copied: definition_sym may resolve generic instances.
  const std::vector<Ty> interfaces = types::object_def::data(db, def).interfaces;
  for (Ty intf : interfaces)
    if (const Sym base = types::ty::definition_sym(db, intf)) out.push_back({sym, base, RelationKind::Implements});
}

// Handles two separate cases for one symbol: as a member it may override another, and as a type it
// pairs interface members with the members that implement them. The override is recorded first
// because the early returns below concern the second case alone.
void member_hierarchy_collect(types::Db& db, Sym sym, std::vector<TypeRelation>& out) {
  if (const Sym overridden = types::sym::overridden_member(db, sym))
    out.push_back({sym, overridden, RelationKind::Inherits});
  const Ty declared = own_declared_type(db, sym);
  if (!declared) return;
  const Ty t = types::ty::resolve_generic_instance(db, declared);
  if (!t) return;
  const types::ObjectDef def = types::ty::object_def(db, t);
  if (!def) return;
  for (Ty intf : types::collect_type_ancestors(db, t)) {
    // A delegated interface is implemented by the delegate.
    if (types::implements_by_delegation(db, def, intf)) continue;
    std::vector<Sym> members;
    for (const auto& e : types::ty::members(db, intf))
      for (Sym m : types::OverloadChain(types::with_db(db, e.value))) members.push_back(m);
    // The relation starts at the member found for the type, not at sym, which is the type itself;
    // an interface member without a match adds nothing.
    for (Sym m : members)
      if (const Sym impl = types::find_corresponding_member(db, def, m))
        out.push_back({impl, m, RelationKind::Implements});
  }
}

}  // namespace

void collect_unit_type_relations(TypesDb& db, Unit unit, std::vector<TypeRelation>& out) {
  walk_unit_symbols(db, unit, [&](Sym s) {
    type_hierarchy_collect(db, s, out);
    return WalkControl::Continue;
  });
}

void collect_unit_member_relations(TypesDb& db, Unit unit, std::vector<TypeRelation>& out) {
  walk_unit_symbols(db, unit, [&](Sym s) {
    member_hierarchy_collect(db, s, out);
    return WalkControl::Continue;
  });
}

// ---- the queries ----

std::vector<UnitModule> package_unit_modules(RootDatabase& db, Package package) {
  std::vector<UnitModule> modules;
  absl::flat_hash_set<uint32_t> visited;
  // Units still to walk, the next on top; children are pushed in reverse so
  // the order is that of a depth-first pre-order walk.
  std::vector<UnitInfo> stack;
  // Gathered in walk order and then pushed backwards, so the main source, when there is one, ends
  // on top of the stack and is walked before the package's units.
  std::vector<UnitInfo> roots;
  // A program's own declarations live in its main source, which the unit
  // map does not list.
  if (package::data(db, package).kind == PackageKind::FromProject) roots.push_back(package_main_source(db, package));
  for (const auto& entry : package_units(db, package).map) roots.push_back(entry.value);
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    const UnitInfo info = stack.back();
    stack.pop_back();
    // Checked on leaving the stack, since a unit can be pushed by several users before it is first
    // walked; this also ends circular uses.
    if (!visited.insert(info.value).second) continue;
    const UnitModule module = unit_module_of(db, info);
    modules.push_back(module);
    const Unit unit = unit_module::unit(db, module);
    std::vector<UnitInfo> children;
    if (const Unit intf = unit::intf(db, unit))
      for (UnitInfo u : unit::uses(db, intf)) children.push_back(u);
    for (UnitInfo u : unit::uses(db, unit)) children.push_back(u);
    // With interface uses A, B and implementation use C, the pushes are C, B, A, so A and what it
    // reaches come before B. The check here merely keeps the stack small; the one at the pop
    // decides.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (!visited.contains(it->value)) stack.push_back(*it);
  }
  return modules;
}

const std::vector<TypeRelation>& unit_type_relations(RootDatabase& db, UnitModule module) {
  return fetch_unit_type_relations(db, module);
}

const std::vector<TypeRelation>& unit_member_relations(RootDatabase& db, UnitModule module) {
  return fetch_unit_member_relations(db, module);
}

const TypeRelations& package_type_relations(RootDatabase& db, Package package) {
  return fetch_package_type_relations(db, package);
}

const TypeRelations& package_member_relations(RootDatabase& db, Package package) {
  return fetch_package_member_relations(db, package);
}

std::vector<TypeRelation> unit_type_relations_body(RootDatabase& db, const UnitModule& module) {
  const Unit unit = unit_module::unit(db, module);
  support::log::debug(kRelationsLog, "Unit type relations: {}", unit::name(db, unit).view());
  TypesDb types(db);
  std::vector<TypeRelation> out;
  collect_unit_type_relations(types, unit, out);
  return out;
}

std::vector<TypeRelation> unit_member_relations_body(RootDatabase& db, const UnitModule& module) {
  TypesDb types(db);
  std::vector<TypeRelation> out;
  collect_unit_member_relations(types, unit_module::unit(db, module), out);
  return out;
}

TypeRelations package_type_relations_body(RootDatabase& db, const Package& package) {
  TypeRelations relations;
  // Goes through the unit query, not the collector, so the package is joined from the units' own
  // query results. insert_all merges into sets, so the module order does not affect the value.
  for (UnitModule m : package_unit_modules(db, package)) relations.insert_all(unit_type_relations(db, m));
  return relations;
}

TypeRelations package_member_relations_body(RootDatabase& db, const Package& package) {
  TypeRelations relations;
  for (UnitModule m : package_unit_modules(db, package)) relations.insert_all(unit_member_relations(db, m));
  return relations;
}

// ---- the implementation walks ----

namespace {

bool declares_interface(types::Db& db, Sym sym) {
  const types::ObjectDef def = types::sym::object_def(db, sym);
  return def && types::is_interface(types::object_def::kind(db, def));
}

// Not the opposite of declares_interface: a symbol without an object definition fails both tests,
// so type_implementations lists it as the start but not as a source met on the way.
bool declares_listed_type(types::Db& db, Sym sym) {
  const types::ObjectDef def = types::sym::object_def(db, sym);
  return def && !types::is_interface(types::object_def::kind(db, def));
}

// A symbol without a method type or procedure definition counts as not abstract, and
// member_implementations then lists it.
bool is_abstract_method(types::Db& db, Sym sym) {
  const Ty t = types::sym::method_ty(db, sym);
  const types::ProcDef def = t ? types::ty::proc_def(db, t) : types::ProcDef();
  return def && (types::proc_def::directives(db, def) & types::proc_directive::kAbstract);
}

// Breadth first from `start` over the sources of each symbol met; `keep`
// decides which of them are listed. Every symbol is met once, the start
// included, so inheritance cycles in erroneous code end.
template <class Keep>
void walk_sources(const TypeRelations& relations, Sym start, std::vector<Sym>& out, Keep keep) {
  absl::flat_hash_set<uint32_t> visited{start.value};
  std::deque<Sym> queue{start};
  while (!queue.empty()) {
    const Sym cur = queue.front();
    queue.pop_front();
    const RelationSources* sources = relations.sources_of(cur);
    if (sources == nullptr) continue;
    for (const RelationSource& s : *sources) {
      // One symbol can be a source twice, as (5, Inherits) and (5, Implements); the second is
      // skipped here, before it could be listed or queued again.
      if (!visited.insert(s.from.value).second) continue;
      if (keep(s.from)) out.push_back(s.from);
      // Queued even when keep refused it, because listed symbols may sit behind an unlisted one,
      // such as a class behind a derived interface.
      queue.push_back(s.from);
    }
  }
}

}  // namespace

std::vector<Sym> type_implementations(types::Db& db, const TypeRelations& relations, Sym sym) {
  std::vector<Sym> out;
  if (!declares_interface(db, sym)) out.push_back(sym);
  walk_sources(relations, sym, out, [&](Sym s) { return declares_listed_type(db, s); });
  return out;
}

std::vector<Sym> member_implementations(types::Db& db, const TypeRelations& relations, Sym sym) {
  std::vector<Sym> out;
  walk_sources(relations, sym, out, [&](Sym s) { return !is_abstract_method(db, s); });
  return out;
}

}  // namespace korvex::db
