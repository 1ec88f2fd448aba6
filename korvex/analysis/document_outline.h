#pragma once
// The outline of a source file, which the language server turns into
// document symbols: the declarations as in the document structure, but
// each at its declaration (a routine declared in a type and defined later
// shows the declaration, the definition as its second location), without
// the unit-level copies of enumeration constants, and with the unit's
// section and clause records as items, a clause holding the names listed
// in it. Reads its snapshot only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/db/symbol_info.h"
#include "korvex/sema/section_record.h"
#include "korvex/types/ids.h"
#include "wisp-text/wisp_text.h"

namespace korvex::analysis {

enum class OutlineCategory : uint8_t {
  Symbol = 0,
  Section = 1,      // a section heading, or a clause that holds a list
  ClauseItem = 2,   // a package a requires clause names
  ClauseName = 3,   // a unit a uses clause names
};

struct OutlineItem {
  std::vector<OutlineItem> children;  // members, or the items a clause holds
  std::optional<std::string> doc;     // none for section items
  wisp::WispText name;
  std::optional<wisp::WispText> detail;  // none for section items
  db::SymbolRange location;
  std::optional<db::SymbolRange> other_location;  // the definition of a symbol recorded twice
  OutlineCategory category = OutlineCategory::Symbol;
  uint8_t kind = 0;         // symbols: the kind code; sections: the section item kind
  uint8_t visibility = 7;   // symbols: 0..6; sections: 7
  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

// The outline of the document (project, file). A unit without a source map
// logs an error event and has an empty outline.
std::vector<OutlineItem> document_outline(db::RootDatabase& db, db::Project project, db::SourceFile file);
// The same for a unit record (the implementation unit of a module).
std::vector<OutlineItem> unit_outline(db::RootDatabase& db, db::Unit unit);

// None for a symbol without a location record (an error event is logged)
// and for an enumeration constant's unit-level copy.
std::optional<OutlineItem> outline_item(db::RootDatabase& db, types::Sym sym, const sema::UnitLocTable& loc,
                                        const source::SourceMap& map);
void push_outline_items(db::RootDatabase& db, std::vector<OutlineItem>& out, types::Sym member,
                        const sema::UnitLocTable& loc, const source::SourceMap& map);
OutlineItem section_outline_item(db::RootDatabase& db, const source::SourceMap& map, const sema::UnitLocTable& loc,
                                 const sema::SectionRecord& record, source::LocId id);

// Where the declared name is: the second location when there is one.
inline const db::SymbolRange& decl_name_range(const OutlineItem& item) {
  return item.other_location ? *item.other_location : item.location;
}

}  // namespace korvex::analysis
