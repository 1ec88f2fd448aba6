/*
 * Enters used units into the current unit as trees of namespace symbols, one level for each dotted
 * segment. Explicit, implicit and main-file units all pass through register_used_unit, which
 * builds the path and then appends the reference to the unit's list. Main units are first
 * collected by add_main_unit and registered together by use_main_units. A unit's declaration
 * symbol is fetched only for a name under the cursor, because that may parse the unit.
 */
#include <string>

#include "korvex/sema/sema.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;

// For "A.B.C", A goes into the unit's uses table, B into A's members and C into B's, and only C
// receives `ref`. Existing segments are reused, so adding "A" after "A.B" just sets the unit on A
// and keeps B.
void Sema::resolve_uses_clause(std::string_view name, UnitRef ref) {
  std::vector<std::string_view> segments;
  for (size_t from = 0;;) {
    size_t dot = name.find('.', from);
    segments.push_back(name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  Ty cur = units_.unit_ty(unit_);
  for (size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    types::SymTable* table = nullptr;
    if (auto* u = types::ty::get_if<types::ty_data::Unit>(db_, cur)) {
      if (u->unit != unit_) support::panic("assertion failed: *unit == self.unit");
      table = &units_.uses_table(unit_);
    } else if (types::SymTable* members = units_.namespace_members(cur)) {
      table = members;
    } else {
      support::panic("Expect namespace or unit");
    }
    wisp::WispText segment(segments[i]);
    if (Sym present = table->lookup(segment.view(), 0)) {
      Ty t = types::sym::ty(db_, present);
      if (!t) support::panic("Expect namespace symbol with a type");
      if (last) {
        if (!units_.namespace_members(t)) support::panic("Expect namespace");
        units_.set_namespace_unit(t, ref);
      }
      cur = t;
      continue;
    }
    // The symbol starts without a type because the namespace type needs the symbol first. The type
    // is set before the insert, since a later lookup panics on a symbol without one.
    Sym s = types::sym::create(db_, types::sym_name::create(db_, segment.view()), types::sym_kind::Namespace{},
                               types::Visibility::Public, implementation_ ? 0 : types::sym_flag::kInterface, Ty(),
                               Sym());
    Ty t = units_.create_namespace_ty(s, last ? ref : UnitRef());
    types::sym::set_ty(db_, s, t);
    table->insert(types::NameKey{std::move(segment), 0}, s);
    cur = t;
  }
}

void Sema::register_used_unit(std::string_view written, UnitRef ref) {
  const std::string own(units_.unit_ref_name(ref));
  // The resolved name can differ from the written one; both paths are then entered and lead to the
  // same reference.
  if (!support::names_equal(own, written)) resolve_uses_clause(own, ref);
  resolve_uses_clause(written, ref);
  units_.add_used_unit(unit_, ref);
}

UnitRef Sema::use_unit_by_name(std::string_view name) {
  UnitRef ref = units_.resolve_unit(name, units_.unit_package(unit_));
  register_used_unit(name, ref);
  return ref;
}

Sym Sema::unit_decl_of(UnitRef ref) {
  types::Unit u = units_.unit(ref);
  return u ? units_.unit_decl(u) : Sym();
}

UnitRef Sema::use_unit(const source::QualifiedIdent& name) {
  // A unit that names itself gets 0 and registers nothing.
  if (support::names_equal(name.value_text.view(), units_.unit_name(unit_))) return UnitRef();
  UnitRef ref = use_unit_by_name(name.value_text.view());
  if (name.kibitz) kibitz_.sym = unit_decl_of(ref);
  return ref;
}

void Sema::use_implicit_units() {
  if (is_system_unit()) return;
  use_unit_by_name("System");
  // System uses neither unit, and SysInit uses only System.
  if (!support::names_equal(units_.unit_name(unit_), "SysInit")) use_unit_by_name("SysInit");
}

Sym Sema::declare_main_file_name(uint8_t heading_kind, const source::QualifiedIdent& name, uint32_t doc_start,
                                 uint32_t doc_end) {
  // A range whose end precedes its start counts as empty: start 10 and end 7 give 0 instead of a
  // wrapped unsigned value.
  const uint32_t length = name.range.end >= name.range.start ? name.range.end - name.range.start : 0;
  add_named_loc(SectionRecord{SectionKind::Heading, heading_kind, name.value_text}, name.range.start, length);
  // The file's own name becomes a namespace path too, but is not added to its used units.
  resolve_uses_clause(name.value_text.view(), units_.unit_ref(unit_));
  Sym decl = units_.unit_decl(unit_);
  if (name.kibitz) kibitz_.sym = decl;
  if (doc_start != 0) units_.set_doc_comment(unit_, decl, doc_start, doc_end);
  return decl;
}

void Sema::add_main_unit(const source::QualifiedIdent& name, std::optional<std::string_view> path) {
  if (name.kibitz) kibitz_.main_used_unit = name;
  MainUnitEntry entry;
  if (path) {
    std::string p(*path);
    for (char& c : p)
      if (c == '\\') c = '/';
    entry.path = std::move(p);
  }
  // A repeated name replaces the earlier entry, path included.
  main_units_.insert_or_assign(name.value_text, std::move(entry));
}

void Sema::use_main_units() {
  const Package package = units_.unit_package(unit_);
  for (const auto& e : main_units_) register_used_unit(e.key.view(), units_.resolve_unit(e.key.view(), package));
  // Looked up only after all main units are registered, as this step may analyse the unit.
  if (kibitz_.main_used_unit)
    kibitz_.sym = unit_decl_of(units_.resolve_unit(kibitz_.main_used_unit->value_text.view(), package));
}

}  // namespace korvex::sema
