#pragma once
// The documentation structure of a source file: one entry per declared
// symbol, nested by the type (or unit) declaring its members, with the
// texts the structure view and the Documentation Lens show (display name,
// declaration detail, element id, cref, comment) and the declaration's
// location, followed by one flat entry per section or clause record of
// the unit. Reads its snapshot only.

#include <cstddef>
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

// The kind code of a section entry.
inline constexpr db::SymbolKindCode kSectionKindCode = 33;

struct StructureEntry {
  std::vector<StructureEntry> children;  // members of a type or unit this symbol declares
  std::optional<std::string> doc;        // the comment text; none for sections
  wisp::WispText name;                   // with type parameters; a section's display text
  std::optional<wisp::WispText> detail;  // declaration detail; none for sections
  std::optional<wisp::WispText> element_id;  // documentation id without prefix
  std::optional<wisp::WispText> cref;        // unique key, "<" ">" as braces
  db::SymbolRange location;                  // the most recent location record
  std::optional<db::SymbolRange> earlier_location;  // the first, when recorded twice
  bool is_overload = false;
  uint8_t visibility = 4;
  db::SymbolKindCode kind = kSectionKindCode;
  friend bool operator==(const StructureEntry&, const StructureEntry&) = default;
};

// What a walk may build: past `max_entries` entries (children and sections
// included) it stops; `with_docs` false leaves every `doc` out.
struct StructureOptions {
  size_t max_entries = SIZE_MAX;
  bool with_docs = true;
};

// The structure of the document (project, file). For a unit with an
// interface part: the interface declarations, then the implementation's
// own, by position, then one entry per section record, by position; for
// any other file the single entry of its own symbol. A unit without a
// source map is a broken invariant ("Expect source_map for the unit").
std::vector<StructureEntry> document_structure(db::RootDatabase& db, db::Project project, db::SourceFile file);
// The same within `options`; none when the unit has more entries than
// `options.max_entries` (the walk stops there).
std::optional<std::vector<StructureEntry>> document_structure(db::RootDatabase& db, db::Project project,
                                                              db::SourceFile file, const StructureOptions& options);
// The same for a unit record (the implementation unit of a module).
std::vector<StructureEntry> unit_structure(db::RootDatabase& db, db::Unit unit);

// None when the symbol has no location record (an error event is logged).
std::optional<StructureEntry> structure_entry(db::RootDatabase& db, types::Sym sym, const sema::UnitLocTable& loc,
                                              const source::SourceMap& map);
// The entries of `member` and its overloads (the chain's last first).
void push_structure_entries(db::RootDatabase& db, std::vector<StructureEntry>& out, types::Sym member,
                            const sema::UnitLocTable& loc, const source::SourceMap& map);

}  // namespace korvex::analysis
