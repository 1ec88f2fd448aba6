#pragma once
// What every feature that shows a declaration needs of it: its place as
// line and column ranges in a real file, one kind number, its display text
// with chosen parts, the display texts of a unit's section headings, and a
// walk over a symbol with its overloads and members.

#include <cstdint>
#include <functional>
#include <string>

#include "korvex/db/records.h"
#include "korvex/db/root_database.h"
#include "korvex/display/sym_display.h"
#include "korvex/sema/section_record.h"
#include "korvex/source/loc_table.h"
#include "korvex/source/line_map.h"
#include "korvex/source/source_map.h"
#include "korvex/types/db.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

// A declaration's location record: start and end in the unit's combined
// text, and the declared name's position and length.
struct DeclLocation {
  source::SourcePos start = 0;
  source::SourcePos end = 0;
  source::SourcePos name_pos = 0;
  uint32_t name_len = 0;
};

struct SymbolRange {
  SourceFile file;  // 0: no location
  source::LineColRange range;
  source::LineColRange selection_range;
  friend bool operator==(const SymbolRange&, const SymbolRange&) = default;
};

// The whole declaration and its name in the file that holds the name; when
// the declaration spans two files, or its name lies in another file, only
// the name's range (as both ranges).
SymbolRange symbol_range(RootDatabase& db, const DeclLocation& loc, const source::SourceMap& map);
// A record of a unit's location table: (start, end, name start, name length).
SymbolRange symbol_range(RootDatabase& db, const source::LocRecord<types::Sym>& record, const source::SourceMap& map);

// The display text of a section record of a unit's location table: "unit
// Name", "requires", the package or unit name, the clause's label,
// "interface section", ..., "end".
void section_name(const sema::SectionRecord& s, std::string& out);
std::string section_name(const sema::SectionRecord& s);

// The kind number shown with a symbol in structure views, outlines, indexes
// and completion (codes 10, 27, 29 and 33 are never returned).
using SymbolKindCode = uint8_t;
SymbolKindCode symbol_kind_code(types::Db& db, types::Sym sym);

// A display with exactly the option bit `index` (0 keyword ... 5 container
// type arguments), or with the bits of `mask`; with bit 3 the symbol's type
// is the declaration detail.
display::SymDisplay sym_display_with_option(types::Db& db, types::Sym sym, uint8_t index);
display::SymDisplay sym_display_with_options(types::Db& db, types::Sym sym, uint8_t mask);

// Visits the symbol's later overloads first, then the symbol, then, for a
// type it declares itself (not an alias), each member the same way. True
// when the visitor stopped the walk by returning true.
bool visit_symbol_tree(types::Db& db, types::Sym sym, const std::function<bool(types::Sym)>& visitor);

}  // namespace korvex::db
