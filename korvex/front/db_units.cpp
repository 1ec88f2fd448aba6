#include "korvex/front/db_units.h"

#include <fmt/format.h>

#include "korvex/db/queries.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/engine/unwind.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::front {

using types::Sym;
using types::Ty;
using types::Unit;

namespace {
constexpr std::string_view kLogTarget = "korvex_db";

db::UnitRef to_db(sema::UnitRef ref) { return db::UnitRef(ref.value); }
sema::UnitRef to_sema(db::UnitRef ref) { return sema::UnitRef(ref.value); }
db::Package to_db(sema::Package p) { return db::Package(p.value); }
sema::Package to_sema(db::Package p) { return sema::Package(p.value); }
}  // namespace

std::shared_ptr<NamespaceTable> NamespaceStore::add(sema::UnitRef unit) {
  auto table = std::make_shared<NamespaceTable>();
  table->unit = unit;
  return table;
}

db::UnitData& DbUnits::own(Unit unit, std::string_view what) {
  if (unit != building_ || !unit)
    support::panic(fmt::format("{} of unit {} changed by the parse of unit {}", what, unit.value, building_.value));
  // The parse's query created the record, and once modified it is this
  // execution's own copy, which keeps its slot until the query runs again:
  // asked for at every declaration and lookup, it is looked up once.
  if (!building_data_) building_data_ = &db::unit::modify(*db_, unit);
  return *building_data_;
}

std::string_view DbUnits::unit_name(Unit unit) { return db::unit::name(*db_, unit).view(); }
sema::Package DbUnits::unit_package(Unit unit) { return to_sema(db::unit::package(*db_, unit)); }
Sym DbUnits::unit_decl(Unit unit) { return db::unit::decl_id(*db_, unit); }

sema::UnitRef DbUnits::unit_ref(Unit unit) {
  const db::UnitInfo info = db::unit::info(*db_, unit);
  return to_sema(db::unit_ref::intern(*db_, db::unit_info::name(*db_, info), db::unit_info::package(*db_, info)));
}

Ty DbUnits::unit_ty(Unit unit) { return db::fetch_Unit_ty(*db_, unit); }
Unit DbUnits::unit_intf(Unit unit) { return db::unit::intf(*db_, unit); }

// Other units' tables are only read: the analyser inserts into its own.
types::SymTable& DbUnits::unit_table(Unit unit) {
  if (unit == building_) return own(unit, "the symbol table").symtable;
  return const_cast<types::SymTable&>(db::unit::symtable(*db_, unit));
}

types::SymTable& DbUnits::uses_table(Unit unit) {
  if (unit == building_) return own(unit, "the uses table").uses_table;
  return const_cast<types::SymTable&>(db::unit::uses_table(*db_, unit));
}

std::vector<sema::UnitRef> DbUnits::used_units(Unit unit) {
  std::vector<sema::UnitRef> out;
  for (db::UnitRef r : db::unit::used_units(*db_, unit)) out.push_back(to_sema(r));
  return out;
}

void DbUnits::add_used_unit(Unit unit, sema::UnitRef ref) {
  // Resolved before the record is taken: resolution runs queries.
  const db::UnitInfo info = db::package_resolve_unit(*db_, to_db(ref));
  db::UnitData& data = own(unit, "the used units");
  data.used_units.push_back(to_db(ref));
  data.uses.push_back(info);
}

const std::vector<Ty>& DbUnits::unit_helpers(Unit unit) { return db::unit::helpers(*db_, unit); }

void DbUnits::set_doc_comment(Unit unit, Sym sym, uint32_t start, uint32_t end) {
  own(unit, "the documentation comments").doc_comments.set(sym, db::CommentRange{start, end >= start ? end - start : 0});
}

void DbUnits::set_decl_text(Unit unit, Sym sym, types::DeclTextKind kind, std::string_view text) {
  // A text not kept (cut by an include, too long to show) says nothing:
  // no entry, so the table holds only declarations that have one.
  if (text.empty()) return;
  own(unit, "the declaration texts").decl_texts.at(sym).set(kind, wisp::WispText(text));
}

void DbUnits::add_unit_helper(Unit unit, Ty helper) { own(unit, "the helper list").helpers.push_back(helper); }

sema::UnitLocTable& DbUnits::loc_table(Unit unit) {
  if (unit == building_) return own(unit, "the location table").loc;
  return const_cast<sema::UnitLocTable&>(db::unit::loc(*db_, unit));
}

std::string_view DbUnits::unit_ref_name(sema::UnitRef ref) { return db::unit_ref::data(*db_, to_db(ref)).name.view(); }

sema::UnitRef DbUnits::resolve_unit(std::string_view name, sema::Package package) {
  // Resolved when the reference is used (add_used_unit, unit).
  return to_sema(db::unit_ref::intern(*db_, wisp::WispText(name), to_db(package)));
}

Unit DbUnits::unit(sema::UnitRef ref) {
  const db::UnitInfo info = db::package_resolve_unit(*db_, to_db(ref));
  const db::UnitOrigin origin = db::unit_info::origin(*db_, info);
  const std::string_view name = db::unit_info::name(*db_, info).view();
  // A unit found nowhere is none to the analyser, except System, whose
  // built-in types exist without a source.
  if (origin.tag != db::UnitOrigin::Source && !db::is_system_name(name)) return Unit();
  try {
    return db::unit_of(*db_, info);
  } catch (const engine::CycleError&) {
    // Interfaces that use each other: the unit that closes the circle goes
    // on without the other one, as a compiler reports it and continues.
    support::log::info(kLogTarget, "Circular unit reference to '{}' from '{}'", name,
                       building_ ? unit_name(building_) : std::string_view("?"));
    return Unit();
  }
}

sema::UnitRef DbUnits::find_unit_in_project_group(std::string_view name, sema::Package package) {
  const std::optional<db::UnitInfo> found = db::find_unit_in_group(*db_, to_db(package), name);
  if (!found) return sema::UnitRef();
  return to_sema(db::unit_ref::intern(*db_, db::unit_info::name(*db_, *found), db::unit_info::package(*db_, *found)));
}

Ty DbUnits::create_namespace_ty(Sym decl, sema::UnitRef unit) {
  return types::ty::create(types_, decl, types::ty_data::Members{namespaces_.add(unit)}, Ty());
}

NamespaceTable* DbUnits::namespace_table(Ty ns) {
  if (!ns) return nullptr;
  const auto* members = types::ty::get_if<types::ty_data::Members>(types_, ns);
  if (!members || !members->table) return nullptr;
  // Every member table of this database is a namespace table of the store.
  return const_cast<NamespaceTable*>(static_cast<const NamespaceTable*>(members->table.get()));
}

types::SymTable* DbUnits::namespace_members(Ty ns) { return namespace_table(ns); }

sema::UnitRef DbUnits::namespace_unit(Ty ns) {
  const NamespaceTable* table = namespace_table(ns);
  return table ? table->unit : sema::UnitRef();
}

void DbUnits::set_namespace_unit(Ty ns, sema::UnitRef unit) {
  NamespaceTable* table = namespace_table(ns);
  if (!table) support::panic("Expect namespace");
  table->unit = unit;
}

const sema::BuiltinTypes& DbUnits::unit_builtin_types(Unit unit) { return db::fetch_Unit_builtin_types(*db_, unit); }
// The database keeps the declaring symbol per kind; the analyser reads types.
const sema::SpecialTypes& DbUnits::unit_special_types(Unit unit) {
  const types::SpecialTypes& syms = db::fetch_Unit_special_types(*db_, unit);
  sema::SpecialTypes& out = special_[unit.value];
  out.clear();
  for (uint8_t kind = 0; kind < syms.size(); ++kind)
    if (syms[kind])
      if (Ty t = types::sym::ty(types_, syms[kind])) out[kind] = t;
  return out;
}

void DbUnits::specify_unit_special_types(Unit unit, sema::SpecialTypes special) {
  types::SpecialTypes syms{};
  for (const auto& [kind, ty] : special)
    if (kind < syms.size() && ty) syms[kind] = types::ty::declaring_sym(types_, ty);
  db::specify_Unit_special_types(*db_, unit, syms);
}
void DbUnits::specify_unit_source_map(Unit unit, source::SourceMap map) {
  db::unit::specify_source_map(*db_, unit, std::move(map));
}

std::string_view DbUnits::source_text(source::SourceFile file) {
  if (main_ && main_->file == file) return main_->text;
  // Asked for at every identifier: the query's read (and its dependency)
  // is made once, and the pinned text stays for the parse's lifetime.
  if (last_text_ && last_text_->file == file) return last_text_->text;
  last_text_ = FileView{file, db::source_file::text(*db_, file)};
  return last_text_->text;
}

support::Result<std::string_view> DbUnits::include_text(source::SourceFile file) {
  const std::string& text = db::source_file::text(*db_, file);
  // A failed read leaves the text empty, as does an editor's text too large
  // to analyse.
  if (text.empty()) {
    if (std::optional<std::string> failure = db_->read_failure(file))
      return support::Error(fmt::format("Failed to read file `{}` ({})", db::source_file::path(*db_, file), *failure));
  }
  return std::string_view(text);
}
const source::LineMap& DbUnits::line_map(source::SourceFile file) {
  if (!main_ || main_->file != file) return db::source_file::line_map(*db_, file);
  // The head text's lines are the whole text's up to its end.
  if (!main_lines_) {
    auto built = source::LineMap::build(main_->text);
    // Texts are capped below 4 GiB when read, so the map always builds.
    if (!built) support::panic(built.error().message());
    main_lines_ = std::move(*built);
  }
  return *main_lines_;
}
std::string DbUnits::file_path(source::SourceFile file) { return db::source_file::path(*db_, file); }

source::SourceFile DbUnits::resolve_include(Unit unit, std::string_view name, source::SourceFile base) {
  return db::resolve_file_reference(*db_, db::unit::info(*db_, unit), name, base).value_or(source::SourceFile());
}

}  // namespace korvex::front
