/*
 * Keeps units, unit references, namespaces and files in plain containers, so that Sema can be
 * tested on a few units declared by hand. A unit's record is keyed by its id, while a UnitRef is a
 * numbered entry that may lead to no unit; `by_name_` ties names and aliases to such entries.
 * Tests declare units first, and name resolution then searches the list in the order of
 * declaration. Asking for the record of an undeclared unit throws, as the map is read with at().
 */
#include "korvex/sema/tests/fake_units.h"

#include <fmt/format.h>

#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::sema::testing {

using types::Sym;
using types::Ty;

// The value is the index plus one: the first entry gets 1 and sits at refs_[0]. That leaves 0 for
// no reference, and readers subtract 1.
UnitRef FakeUnits::make_ref(const std::string& name, types::Unit unit) {
  refs_.push_back(RefRecord{name, unit});
  return UnitRef(static_cast<uint32_t>(refs_.size()));
}

types::Unit FakeUnits::add_unit(const std::string& name) {
  types::Unit u = db_.create_unit(name);
  Record r;
  r.name = name;
  r.decl = types::sym::create(db_, types::sym_name::create(db_, name), types::sym_kind::Unit{},
                              types::Visibility::Public, types::sym_flag::kInterface, Ty(), Sym());
  // Declared by the unit symbol: unit-level declarations take it as parent.
  r.ty = types::ty::create(db_, r.decl, types::ty_data::Unit{u}, Ty());
  types::sym::set_ty(db_, r.decl, r.ty);
  r.ref = make_ref(name, u);
  by_name_.emplace_back(name, r.ref);
  records_.emplace(u.value, std::move(r));
  return u;
}

// Symbol and reference are those of the interface, so resolving the name still leads to the
// interface unit. The id and the unit type are new, and `intf` is the link back.
types::Unit FakeUnits::add_implementation(types::Unit intf) {
  const Record& i = record(intf);
  types::Unit u = db_.create_unit(i.name);
  Record r;
  r.name = i.name;
  r.decl = i.decl;
  r.ty = types::ty::create(db_, r.decl, types::ty_data::Unit{u}, Ty());
  r.ref = i.ref;
  r.intf = intf;
  records_.emplace(u.value, std::move(r));
  return u;
}

void FakeUnits::add_used_unit(types::Unit unit, UnitRef ref) {
  Record& r = record(unit);
  r.used.push_back(ref);
  // By-name types resolve through the database's view of the used units.
  std::vector<types::Unit> found;
  // The whole list is rebuilt at each call. References without a unit are left out, while order
  // and repeats stay: A, an unknown name, A gives {A, A}.
  for (UnitRef u : r.used)
    if (types::Unit target = refs_.at(u.value - 1).unit) found.push_back(target);
  db_.set_unit_uses(unit, std::move(found));
}

void FakeUnits::add_alias(const std::string& alias, types::Unit unit) { by_name_.emplace_back(alias, record(unit).ref); }

// The first match wins. An unknown name gets an entry too, so a unit added under that name after
// the first request is not reached here: add units before resolving them.
UnitRef FakeUnits::resolve_unit(std::string_view name, Package) {
  resolved_bytes += name.size();
  for (const auto& [n, ref] : by_name_)
    if (support::names_equal(n, name)) return ref;
  // Found nowhere: still an entry, of no unit.
  UnitRef ref = make_ref(std::string(name), types::Unit());
  by_name_.emplace_back(std::string(name), ref);
  return ref;
}

Ty FakeUnits::create_namespace_ty(Sym decl, UnitRef unit) {
  auto table = std::make_shared<types::SymTable>();
  Ty t = types::ty::create(db_, decl, types::ty_data::Members{table}, Ty());
  namespaces_.emplace(t.value, Namespace{std::move(table), unit});
  return t;
}

types::SymTable* FakeUnits::namespace_members(Ty ns) {
  auto it = namespaces_.find(ns.value);
  return it == namespaces_.end() ? nullptr : it->second.members.get();
}

UnitRef FakeUnits::namespace_unit(Ty ns) {
  auto it = namespaces_.find(ns.value);
  return it == namespaces_.end() ? UnitRef() : it->second.unit;
}

void FakeUnits::set_namespace_unit(Ty ns, UnitRef unit) { namespaces_.at(ns.value).unit = unit; }

const BuiltinTypes& FakeUnits::unit_builtin_types(types::Unit unit) {
  const Record& r = record(unit);
  if (!r.builtins) support::panic(fmt::format("Expect builtin types for the unit {}", r.name));
  return *r.builtins;
}

types::Unit FakeUnits::add_group_unit(const std::string& name) {
  types::Unit u = add_unit(name);
  // Out of the package's reach: moved from the by-name list to the group's.
  group_.push_back(by_name_.back());
  by_name_.pop_back();
  return u;
}

UnitRef FakeUnits::find_unit_in_project_group(std::string_view name, Package) {
  // Entries without a unit are passed over, so a name that resolve_unit has registered as unknown
  // can still be found in the group.
  for (const auto* list : {&by_name_, &group_})
    for (const auto& [n, ref] : *list)
      if (support::names_equal(n, name) && refs_.at(ref.value - 1).unit) return ref;
  return UnitRef();
}

source::SourceFile FakeUnits::add_file(const std::string& path, const std::string& text) {
  source::SourceFile f = db_.add_file(text);
  paths_[f.value] = path;
  return f;
}

const source::LineMap& FakeUnits::line_map(source::SourceFile file) {
  auto it = line_maps_.find(file.value);
  if (it == line_maps_.end()) it = line_maps_.emplace(file.value, *source::LineMap::build(source_text(file))).first;
  return it->second;
}

source::SourceFile FakeUnits::resolve_include(types::Unit, std::string_view name, source::SourceFile base) {
  for (const auto& [id, path] : paths_)
    if (support::names_equal(path, name)) return source::SourceFile(id);
  if (!read_include) return source::SourceFile();
  auto found = read_include(name, paths_.at(base.value));
  if (!found) return source::SourceFile();
  // Two spellings of a name may lead to one path; reusing its id avoids a second SourceFile for
  // the same text.
  for (const auto& [id, path] : paths_)
    if (path == found->first) return source::SourceFile(id);
  return add_file(found->first, found->second);
}

}  // namespace korvex::sema::testing
