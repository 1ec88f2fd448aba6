#pragma once
// A unit's document structure as the editor's structure nodes: kinds and
// visibilities in protocol numbers, locations as file URLs with the ranges
// unchanged, the order kept at every depth.

#include <string>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/document_structure.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

// The protocol kind of an entry: its symbol kind's, or 3 (namespace) for an
// entry without one.
std::int32_t structure_kind(korvex::db::SymbolKindCode kind);

// Consumes the entries. Fails only when an entry's file has no file URL
// (a relative path, which loaded projects never give).
support::Result<std::vector<StructureNode>> to_structure_nodes(korvex::analysis::Analysis& analysis,
                                                               std::vector<korvex::analysis::StructureEntry> items);
support::Result<StructureNode> to_structure_node(korvex::analysis::Analysis& analysis,
                                                 korvex::analysis::StructureEntry item);

// The same nodes as JSON text appended to `out` (an array, each node as
// encode_structure_node writes it), straight from the entries: no node
// record or JSON value per entry, one file URL per file. Fails as
// to_structure_nodes does.
support::Status write_structure_json(korvex::analysis::Analysis& analysis,
                                     const std::vector<korvex::analysis::StructureEntry>& items, std::string& out);

}  // namespace lumenar::editor
