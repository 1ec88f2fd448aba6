/*
 * Builds the outline tree of a unit from its symbols and its location table. Symbols become items
 * with their members nested below them; the section records are then appended, with clause names
 * folded into their clause, and the top level is sorted by position at the end. Folding depends on
 * the order of the records, so the sort has to come last.
 */
#include "korvex/analysis/document_outline.h"

#include <algorithm>
#include <tuple>

#include "korvex/analysis/declaration_tree.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "korvex/types/records.h"
#include "support/log/log.h"

namespace korvex::analysis {

using types::Sym;

namespace {

constexpr std::string_view kDocumentOutlineLog = "korvex_analysis";

// Category and kind of a section item, by section record variant.
constexpr OutlineCategory kSectionCategory[10] = {
    OutlineCategory::Section,    OutlineCategory::Section, OutlineCategory::ClauseItem, OutlineCategory::Section,
    OutlineCategory::ClauseName, OutlineCategory::Section, OutlineCategory::Section,    OutlineCategory::Section,
    OutlineCategory::Section,    OutlineCategory::Section};
// Indexed by the same record variant as the table above. The 6 and 5 here are the values that
// `unit_outline` compares with the two constants below.
constexpr uint8_t kSectionKind[10] = {0, 6, 0, 5, 0, 1, 2, 3, 4, 3};
// The kinds of a clause that holds a list: "requires" and a uses keyword.
constexpr uint8_t kRequiresKind = 6;
constexpr uint8_t kUsesKind = 5;

// Makes the item of one symbol without its children. The location is looked up before the flag is
// tested, so a constant's copy that has no record is logged too.
std::optional<OutlineItem> outline_node(db::RootDatabase& db, Sym sym, const sema::UnitLocTable& loc,
                                        const source::SourceMap& map) {
  db::TypesDb t(db);
  const source::LocKeyEntry* located = loc.find(sym);
  if (located == nullptr) {
    support::log::error(kDocumentOutlineLog, "Cannot find decl locations for symbol {}", display::element_id(t, sym));
    return std::nullopt;
  }
  if (types::sym::flags(t, sym) & types::sym_flag::kEnumMemberCopy) return std::nullopt;
  OutlineItem item;
  item.kind = db::symbol_kind_code(t, sym);
  item.visibility = static_cast<uint8_t>(types::sym::visibility(t, sym));
  item.doc = types::sym::doc(t, sym);
  item.detail = wisp::WispText(db::sym_display_with_option(t, sym, 3).str());
  const db::SymbolRange latest = db::symbol_range(db, loc.record(located->latest), map);
  std::optional<db::SymbolRange> earliest;
  if (located->first) earliest = db::symbol_range(db, loc.record(located->first), map);
  // The first record is used only when it resolves to a file. Otherwise the latest one is the sole
  // location and `other_location` stays empty.
  if (earliest && earliest->file) {
    item.location = *earliest;
    item.other_location = latest;
  } else {
    item.location = latest;
  }
  item.name = wisp::WispText(display::SymDisplay::name_with_type_params(t, sym).str());
  item.category = OutlineCategory::Symbol;
  return item;
}

}  // namespace

void push_outline_items(db::RootDatabase& db, std::vector<OutlineItem>& out, Sym member,
                        const sema::UnitLocTable& loc, const source::SourceMap& map) {
  db::TypesDb t(db);
  detail::push_declaration_nodes(t, member, out, [&](Sym s) { return outline_node(db, s, loc, map); });
}

// The item comes first, since its `children` receive the members; a symbol that yields no item has
// its members skipped as well.
std::optional<OutlineItem> outline_item(db::RootDatabase& db, Sym sym, const sema::UnitLocTable& loc,
                                        const source::SourceMap& map) {
  std::optional<OutlineItem> item = outline_node(db, sym, loc, map);
  if (!item) return item;
  db::TypesDb t(db);
  if (const types::SymTable* members = detail::own_member_table(t, sym)) {
    // Copied: reading display texts may run queries.
    std::vector<Sym> syms;
    for (const auto& m : *members) syms.push_back(m.value);
    for (Sym m : syms) push_outline_items(db, item->children, m, loc, map);
  }
  return item;
}

// A variant of 10 or more falls back to a plain section of kind 0, which keeps it inside both
// tables and never makes it a clause that gathers names.
OutlineItem section_outline_item(db::RootDatabase& db, const source::SourceMap& map, const sema::UnitLocTable& loc,
                                 const sema::SectionRecord& record, source::LocId id) {
  const size_t variant = static_cast<size_t>(record.kind);
  OutlineItem item;
  item.name = wisp::WispText(db::section_name(record));
  item.location = db::symbol_range(db, loc.record(id), map);
  item.category = variant < 10 ? kSectionCategory[variant] : OutlineCategory::Section;
  item.kind = variant < 10 ? kSectionKind[variant] : 0;
  item.visibility = 7;
  return item;
}

std::vector<OutlineItem> document_outline(db::RootDatabase& db, db::Project project, db::SourceFile file) {
  return unit_outline(db, db::unit_module::unit(db, db::resolve_project_unit(db, project, file)));
}

// A unit without an interface gives one root item that holds its members, with no section items.
// Otherwise the interface's members and the unit's own symbols share the top level, and the
// interface's own item is discarded.
std::vector<OutlineItem> unit_outline(db::RootDatabase& db, db::Unit unit) {
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) {
    support::log::error(kDocumentOutlineLog, "Expect source_map for the unit {}", db::unit::name(db, unit).view());
    return {};
  }
  const sema::UnitLocTable& loc = db::unit::loc(db, unit);
  std::vector<OutlineItem> result;
  const db::Unit intf = db::unit::intf(db, unit);
  if (!intf) {
    if (auto item = outline_item(db, db::unit::decl_id(db, unit), loc, *map)) result.push_back(std::move(*item));
    return result;
  }
  // Interface symbols are located through this unit's table, the same one that serves its own
  // symbols.
  if (auto item = outline_item(db, db::unit::decl_id(db, intf), loc, *map)) result = std::move(item->children);
  std::vector<Sym> own;
  // The symbols are copied out before the walk, for the same reason as the members in
  // `outline_item`.
  for (const auto& m : db::unit::symtable(db, unit)) own.push_back(m.value);
  for (Sym m : own) push_outline_items(db, result, m, loc, *map);
  for (const auto& [record, id] : loc.items()) {
    OutlineItem item = section_outline_item(db, *map, loc, record, id);
    if (item.category == OutlineCategory::Section && (item.kind == kUsesKind || item.kind == kRequiresKind)) {
      // The clause holds the names recorded just before it: the trailing
      // run of clause members. (A partition point over the whole list
      // would be wrong when a syntax error cut a clause short.)
      auto first = result.end();
      while (first != result.begin() && std::prev(first)->category >= OutlineCategory::ClauseItem) --first;
      item.children.assign(std::make_move_iterator(first), std::make_move_iterator(result.end()));
      // Only moved-from items are left in this range. They must go before the clause is pushed, or
      // the clause would not directly follow what came before it.
      result.erase(first, result.end());
    }
    result.push_back(std::move(item));
  }
  // Items that start at the same place keep their insertion order: interface members, own symbols,
  // then sections. Children are not sorted.
  std::stable_sort(result.begin(), result.end(), [](const OutlineItem& a, const OutlineItem& b) {
    return std::tuple(a.location.range.start_line, a.location.range.start_col) <
           std::tuple(b.location.range.start_line, b.location.range.start_col);
  });
  return result;
}

}  // namespace korvex::analysis
