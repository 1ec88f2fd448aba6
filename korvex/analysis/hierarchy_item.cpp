/*
 * Builds what the editor shows for a symbol: a hierarchy item or a navigation target. Both
 * builders first choose the unit record whose location table to read, then have locate find the
 * range there, and give nothing when either step fails. A hierarchy walk puts a resumable position
 * on top of the item builder, so a caller takes one item per call until none comes back. Sorting
 * uses only the qualified names already stored in the items.
 */
#include "korvex/analysis/hierarchy_item.h"

#include <algorithm>

#include "korvex/db/parse_queries.h"
#include "korvex/db/unit_record.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/log/log.h"

namespace korvex::analysis {

namespace {
constexpr std::string_view kHierarchyItemLog = "korvex_analysis";
using types::Sym;
using types::Ty;

// Only ASCII capitals move, by 32: 'T' (84) becomes 't' (116). Bytes of multi-byte characters pass
// unchanged, and the result does not depend on the locale.
constexpr unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The implementation record of a unit: its location table covers both parts.
db::Unit implementation_record(db::RootDatabase& db, db::Unit unit) {
  return db::unit_module::unit(db, db::module_of(db, unit));
}

struct Located {
  db::Unit unit;
  db::SymbolRange range;
};

// The symbol's latest location in the unit's table; none without source
// map, entry or file.
std::optional<Located> locate(db::RootDatabase& db, db::Unit unit, Sym sym) {
  // The map is dereferenced for the range below, so its absence must be ruled out first.
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) return std::nullopt;
  const sema::UnitLocTable& loc = db::unit::loc(db, unit);
  const source::LocKeyEntry* entry = loc.find(sym);
  if (entry == nullptr || !entry->latest) return std::nullopt;
  db::SymbolRange range = db::symbol_range(db, loc.record(entry->latest), *map);
  if (!range.file) return std::nullopt;
  return Located{unit, range};
}
}  // namespace

// A symbol with no parent takes the second branch too, so the detail is set on either path.
void set_hierarchy_texts(db::TypesDb& t, Sym sym, HierarchyItem& item) {
  item.name = wisp::WispText(display::SymDisplay::name_with_type_params(t, sym).str());
  // A top-level declaration's parent is its unit, which says little: the
  // declaration detail (what the type derives from) says more.
  if (const Sym parent = types::sym::parent(t, sym); parent && !types::kind_is_unit(types::sym::kind(t, parent)))
    item.detail = wisp::WispText(display::SymDisplay::full_name(t, parent).str());
  else
    item.detail = wisp::WispText(db::sym_display_with_option(t, sym, 3).str());
}

bool is_interface_method(types::Db& db, Sym sym) {
  if (!types::kind_is_method(types::sym::kind(db, sym))) return false;
  const Sym parent = types::sym::parent(db, sym);
  if (!parent) return false;
  const types::ObjectDef def = types::sym::object_def(db, parent);
  return def && types::is_interface(types::object_def::kind(db, def));
}

std::optional<HierarchyItem> type_hierarchy_item(db::TypesDb& t, Sym sym) {
  db::RootDatabase& db = t.database();
  db::Unit unit = types::sym::unit(t, sym);
  if (!unit) return std::nullopt;
  // The flag alone is not enough: a class method declared in the interface part still goes to the
  // implementation record, where its latest location can be the body.
  if (!((types::sym::flags(t, sym) & types::sym_flag::kInterface) && is_interface_method(t, sym)))
    unit = implementation_record(db, unit);
  const std::optional<Located> where = locate(db, unit, sym);
  if (!where) {
    support::log::warn(kHierarchyItemLog, "No location found for symbol: {}", display::SymDisplay::full_name(t, sym).str());
    return std::nullopt;
  }
  HierarchyItem item;
  // This is the record whose table was read, which can differ from the symbol's own unit.
  item.unit = db::unit::info(db, unit);
  item.key = types::sym_key::create(t, display::element_id(t, sym));
  set_hierarchy_texts(t, sym, item);
  item.qualified_name = wisp::WispText(display::SymDisplay::qualified_name(t, sym).str());
  item.range = where->range;
  item.kind = db::symbol_kind_code(t, sym);
  item.visibility = types::sym::visibility(t, sym);
  return item;
}

// Folding to lower case puts '_' (95) before the letters (97 and up). Names that differ only in
// case are not less either way, so the stable sort leaves them in place.
bool qualified_name_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
  });
}

void sort_by_qualified_name(std::vector<HierarchyItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const HierarchyItem& a, const HierarchyItem& b) {
    return qualified_name_less(a.qualified_name.view(), b.qualified_name.view());
  });
}

std::optional<HierarchyItem> next_type_hierarchy_item(TypeHierarchyWalk& walk, db::TypesDb& db) {
  // The exchange clears first_ before the attempt, so it is tried once even when it yields no
  // item; control then goes on to the types.
  if (const Sym first = std::exchange(walk.first_, Sym()))
    if (auto item = type_hierarchy_item(db, first)) return item;
  while (walk.next_type_ < walk.types_.size()) {
    // The index moves on before anything can skip or return, so the next call resumes at the
    // following type and no member is given twice for one position.
    const types::SymTable* members = types::ty::member_table(db, walk.types_[walk.next_type_++]);
    if (members == nullptr) continue;
    const Sym member = members->lookup(walk.name_.view(), walk.arity_);
    if (!member) continue;
    if (auto item = type_hierarchy_item(db, member)) return item;
  }
  return std::nullopt;
}

std::optional<NavTarget> located_member_entry(db::TypesDb& t, Sym sym) {
  db::RootDatabase& db = t.database();
  db::Unit unit = types::sym::unit(t, sym);
  if (!unit) return std::nullopt;
  // Here the symbol's own definition is tested, not its parent's, so an interface's method is
  // looked up in the implementation record.
  if (!((types::sym::flags(t, sym) & types::sym_flag::kInterface) && types::sym::object_def(t, sym)))
    unit = implementation_record(db, unit);
  const std::optional<Located> where = locate(db, unit, sym);
  if (!where) return std::nullopt;
  NavTarget target;
  target.text = db::sym_display_with_options(t, sym, 0x1f).str();
  target.doc = types::sym::doc(t, sym);
  target.file = where->range.file;
  target.range = where->range.range;
  target.selection_range = where->range.selection_range;
  return target;
}

}  // namespace korvex::analysis
