/*
 * Builds the structure entries of a unit under a budget of entries. One `StructureWalk` is passed
 * by reference through the whole recursion, so symbols at every depth and section records draw on
 * the same count. Once the budget is exceeded the walk winds down with a partial result, and the
 * overload that takes options turns that into no answer. The other entry points start a walk with
 * default options.
 */
#include "korvex/analysis/document_structure.h"

#include <algorithm>
#include <tuple>

#include "korvex/analysis/declaration_tree.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::analysis {

using types::Sym;

namespace {

constexpr std::string_view kDocumentStructureLog = "korvex_analysis";

// The limits of one walk and what it has used of them.
struct StructureWalk {
  StructureOptions options;
  // Entries admitted so far, at any depth.
  size_t entries = 0;
  // Set by the first refused entry and never reset, so the loops can test it to stop early.
  bool over = false;
  // Whether one more entry fits; once one does not, none is made.
  bool admit() {
    // With a maximum of 2, the first two calls succeed and the third sets `over`. A walk that
    // needs exactly the maximum is therefore not over.
    if (over || entries >= options.max_entries) {
      over = true;
      return false;
    }
    ++entries;
    return true;
  }
};

// The entry of one symbol without its children.
// `counted` false: an entry the answer leaves out (the interface's own
// symbol, whose members are the answer's roots) costs nothing.
std::optional<StructureEntry> structure_node(db::RootDatabase& db, Sym sym, const sema::UnitLocTable& loc,
                                             const source::SourceMap& map, StructureWalk& walk, bool counted = true) {
  // The budget is charged before the location lookup, so a symbol that turns out to have no
  // location record still uses one entry. Display texts and ids are built only for admitted
  // symbols.
  if (counted ? !walk.admit() : walk.over) return std::nullopt;
  db::TypesDb t(db);
  const source::LocKeyEntry* located = loc.find(sym);
  if (located == nullptr) {
    support::log::error(kDocumentStructureLog, "Cannot find decl locations for symbol {}", display::element_id(t, sym));
    return std::nullopt;
  }
  StructureEntry e;
  // The latest record is the main location here and the first one is the extra, whereas the
  // outline prefers the first.
  e.location = db::symbol_range(db, loc.record(located->latest), map);
  if (located->first) e.earlier_location = db::symbol_range(db, loc.record(located->first), map);
  e.name = wisp::WispText(display::SymDisplay::name_with_type_params(t, sym).str());
  e.kind = db::symbol_kind_code(t, sym);
  e.visibility = static_cast<uint8_t>(types::sym::visibility(t, sym));
  // Without the option `doc` keeps its default value and the text is not fetched.
  if (walk.options.with_docs) e.doc = types::sym::doc(t, sym);
  e.detail = wisp::WispText(db::sym_display_with_option(t, sym, 3).str());
  e.element_id = wisp::WispText(display::element_id(t, sym));
  e.cref = wisp::WispText(display::unique_key(t, sym));
  e.is_overload = types::sym::has_overload_flag(t, sym);
  return e;
}

// The caller charges the budget for this entry. The doc, detail and id fields are left at their
// defaults.
StructureEntry section_entry(db::RootDatabase& db, const sema::SectionRecord& record, source::LocId id,
                             const sema::UnitLocTable& loc, const source::SourceMap& map) {
  StructureEntry e;
  e.name = wisp::WispText(db::section_name(record));
  e.location = db::symbol_range(db, loc.record(id), map);
  e.kind = kSectionKindCode;
  e.visibility = 4;
  return e;
}

// The callback captures `walk` by reference, so whatever is made for this member counts against
// the shared budget.
void push_entries(db::RootDatabase& db, std::vector<StructureEntry>& out, Sym member, const sema::UnitLocTable& loc,
                  const source::SourceMap& map, StructureWalk& walk) {
  db::TypesDb t(db);
  detail::push_declaration_nodes(t, member, out, [&](Sym s) { return structure_node(db, s, loc, map, walk); });
}

// `counted` applies to the symbol itself only; its members are always charged.
std::optional<StructureEntry> entry_with_members(db::RootDatabase& db, Sym sym, const sema::UnitLocTable& loc,
                                                 const source::SourceMap& map, StructureWalk& walk,
                                                 bool counted = true) {
  std::optional<StructureEntry> e = structure_node(db, sym, loc, map, walk, counted);
  if (!e) return e;
  db::TypesDb t(db);
  if (const types::SymTable* members = detail::own_member_table(t, sym)) {
    // Copied: reading display texts may run queries.
    std::vector<Sym> syms;
    for (const auto& m : *members) syms.push_back(m.value);
    for (Sym m : syms) {
      // Stops asking for further members once one was refused. The entry is still returned with
      // the children it has, and `walk.over` tells the caller that it is incomplete.
      if (walk.over) break;
      push_entries(db, e->children, m, loc, map, walk);
    }
  }
  return e;
}

// Needs a source map and panics without one. The caller must read `walk.over` afterwards, because
// a cut-short result looks like any other vector.
std::vector<StructureEntry> walk_unit(db::RootDatabase& db, db::Unit unit, StructureWalk& walk) {
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) support::panic("Expect source_map for the unit");
  const sema::UnitLocTable& loc = db::unit::loc(db, unit);
  std::vector<StructureEntry> result;
  const db::Unit intf = db::unit::intf(db, unit);
  if (!intf) {
    if (auto e = entry_with_members(db, db::unit::decl_id(db, unit), loc, *map, walk)) result.push_back(std::move(*e));
    return result;
  }
  // Passed as not counted because only the children are kept: an interface with 5 members costs 5
  // entries, not 6.
  if (auto e = entry_with_members(db, db::unit::decl_id(db, intf), loc, *map, walk, false))
    result = std::move(e->children);
  std::vector<Sym> own;
  for (const auto& m : db::unit::symtable(db, unit)) own.push_back(m.value);
  for (Sym m : own) {
    // This early return skips the section records and the sort, so the entries are in walk order.
    if (walk.over) return result;
    push_entries(db, result, m, loc, *map, walk);
  }
  for (const auto& [record, id] : loc.items()) {
    // Each section record costs one entry, just like a symbol.
    if (!walk.admit()) return result;
    result.push_back(section_entry(db, record, id, loc, *map));
  }
  std::stable_sort(result.begin(), result.end(), [](const StructureEntry& a, const StructureEntry& b) {
    // No symbol has the section kind code.
    const bool sa = a.kind == kSectionKindCode, sb = b.kind == kSectionKindCode;
    return std::tuple(sa, a.location.range.start_line, a.location.range.start_col) <
           std::tuple(sb, b.location.range.start_line, b.location.range.start_col);
  });
  return result;
}

}  // namespace

// Each call starts a fresh walk, so repeated calls do not add up to one budget.
void push_structure_entries(db::RootDatabase& db, std::vector<StructureEntry>& out, Sym member,
                            const sema::UnitLocTable& loc, const source::SourceMap& map) {
  StructureWalk walk;
  push_entries(db, out, member, loc, map, walk);
}

// The symbol itself is counted here, since it is part of the answer.
std::optional<StructureEntry> structure_entry(db::RootDatabase& db, Sym sym, const sema::UnitLocTable& loc,
                                              const source::SourceMap& map) {
  StructureWalk walk;
  return entry_with_members(db, sym, loc, map, walk);
}

std::vector<StructureEntry> document_structure(db::RootDatabase& db, db::Project project, db::SourceFile file) {
  return unit_structure(db, db::unit_module::unit(db, db::resolve_project_unit(db, project, file)));
}

std::vector<StructureEntry> unit_structure(db::RootDatabase& db, db::Unit unit) {
  StructureWalk walk;
  return walk_unit(db, unit, walk);
}

// All or nothing: the result is either complete or empty, never a truncated list.
std::optional<std::vector<StructureEntry>> document_structure(db::RootDatabase& db, db::Project project,
                                                              db::SourceFile file, const StructureOptions& options) {
  StructureWalk walk{options};
  std::vector<StructureEntry> entries =
      walk_unit(db, db::unit_module::unit(db, db::resolve_project_unit(db, project, file)), walk);
  // Tests the flag rather than the size of `entries`, which counts only the top level and not the
  // nested entries.
  if (walk.over) return std::nullopt;
  return entries;
}

}  // namespace korvex::analysis
