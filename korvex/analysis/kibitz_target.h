#pragma once
// What the record a parse left at the code-insight cursor names: the
// symbol's hover record, its one navigation target, or its type-hierarchy
// item, by the cursor's mode.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvex/analysis/hierarchy_item.h"
#include "korvex/db/front_end.h"
#include "korvex/db/types_db.h"

namespace korvex::analysis {

struct HoverRecord {
  std::string text;  // keyword, container, name, type parameters, declaration detail
  std::optional<std::string> doc;
  types::Sym sym;
  friend bool operator==(const HoverRecord&, const HoverRecord&) = default;
};

// Nothing (monostate), a hover record (mode Hover), one navigation target
// (Definition, TypeDefinition) or a type-hierarchy item (Implementation,
// TypeHierarchy).
using KibitzTarget = std::variant<std::monostate, HoverRecord, std::vector<NavTarget>, HierarchyItem>;

// A used unit's name stands for that unit's own declaration; a type
// hierarchy on a type declared as a generic instance starts at the generic
// definition. The location comes from the symbol's unit: the cursor unit's
// table, an interface's unit for its methods, else the implementation record
// of the declaring unit (which covers both parts). Nothing without symbol,
// source map or location entry.
KibitzTarget kibitz_target(const db::KibitzResult& result, db::TypesDb& db);

}  // namespace korvex::analysis
