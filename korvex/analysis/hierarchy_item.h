#pragma once
// How the code-insight answers show a symbol: a type-hierarchy item (what
// the editor shows of a supertype or subtype, with the unit and symbol key
// that name the symbol in the next request) and a navigation target (a
// located, displayable declaration: an implementation, a definition).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/types_db.h"
#include "korvex/types/enums.h"
#include "korvex/types/ids.h"
#include "wisp-text/wisp_text.h"

namespace korvex::analysis {

struct HierarchyItem {
  // The unit record whose location table holds the declaration.
  db::UnitInfo unit;
  // The symbol's element id, interned; with `unit` it names the symbol.
  types::SymKey key;
  // The symbol's name with its type parameters ("TLinkedList<T>").
  wisp::WispText name;
  // The full name of the parent; at top level (a unit's own declarations)
  // the declaration detail (the type part of the declaration) instead.
  std::optional<wisp::WispText> detail;
  // Name, type parameters and containers: the sort key of subtype lists.
  wisp::WispText qualified_name;
  db::SymbolRange range;
  db::SymbolKindCode kind = 0;
  types::Visibility visibility = types::Visibility::Public;
  friend bool operator==(const HierarchyItem&, const HierarchyItem&) = default;
};

// Fills the item's name and detail for `sym` as described above.
void set_hierarchy_texts(db::TypesDb& db, types::Sym sym, HierarchyItem& item);

// A method whose parent declares an interface or dispinterface.
bool is_interface_method(types::Db& db, types::Sym sym);

// None for a symbol outside any unit (silently), or without source map,
// location entry or range (with a warning "No location found for symbol: "
// and its display text). The location table is the unit's implementation
// record's, which covers both parts, except for an interface method flagged
// as declared in the interface part.
std::optional<HierarchyItem> type_hierarchy_item(db::TypesDb& db, types::Sym sym);

// Qualified names compared byte by byte with A-Z folded, a prefix first.
bool qualified_name_less(std::string_view a, std::string_view b);
// Stable: equal names keep their order.
void sort_by_qualified_name(std::vector<HierarchyItem>& items);

// A walk over related types, taken item by item with
// next_type_hierarchy_item: an optional first symbol, then the member of
// that name and type-parameter count in each type's member table, in
// order; symbols without an item are skipped.
class TypeHierarchyWalk;
std::optional<HierarchyItem> next_type_hierarchy_item(TypeHierarchyWalk& walk, db::TypesDb& db);

class TypeHierarchyWalk {
 public:
  TypeHierarchyWalk(types::Sym first, std::vector<types::Ty> types, wisp::WispText name, uint8_t arity)
      : first_(first), types_(std::move(types)), name_(std::move(name)), arity_(arity) {}

 private:
  friend std::optional<HierarchyItem> next_type_hierarchy_item(TypeHierarchyWalk& walk, db::TypesDb& db);
  types::Sym first_;
  std::vector<types::Ty> types_;
  size_t next_type_ = 0;
  wisp::WispText name_;
  uint8_t arity_ = 0;
};

struct NavTarget {
  // Keyword, container, name, type parameters and declaration detail.
  std::string text;
  std::optional<std::string> doc;
  db::SourceFile file;
  source::LineColRange range;
  source::LineColRange selection_range;
  friend bool operator==(const NavTarget&, const NavTarget&) = default;
};

// The declaration of a symbol as it is shown and navigated to (its
// navigation target), from its latest location record; none without unit,
// location entry or file. The
// unit's implementation record is read unless the symbol is a structured
// type flagged as declared in the interface part.
std::optional<NavTarget> located_member_entry(db::TypesDb& db, types::Sym sym);

}  // namespace korvex::analysis
