#pragma once
// The read-only requests over a unit's declarations: its structure, the
// declaration enclosing a caret, the location of an element id, and the
// ranges of its documentation comments. Each takes its own snapshot.
// Positions are zero-based lines and byte columns, whatever encoding the
// client negotiated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/ids.h"
#include "korvex/server/routing.h"
#include "korvex/server/server.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

// The most declarations (with members and sections) one structure answer
// holds: a unit with more is answered with an error naming it.
inline constexpr std::size_t kMaxStructureEntries = 200'000;

// The answer written as JSON text (the array of structure nodes).
support::Result<korvex::server::JsonText> handle_document_structure(korvex::server::Server& server,
                                                                    DocumentStructureParams params);
// The same answer for (project, file) of a snapshot, at most `max_entries`
// entries.
support::Result<korvex::server::JsonText> document_structure_json(korvex::analysis::Analysis& analysis,
                                                                  korvex::db::Project project,
                                                                  korvex::db::SourceFile file,
                                                                  std::size_t max_entries = kMaxStructureEntries);
support::Result<EnclosingElementResponse> handle_enclosing_element(korvex::server::Server& server,
                                                                   TextDocumentPositionParams params);
// None (null) when the id names no declaration of the document's unit.
support::Result<std::optional<SymbolLocation>> handle_resolve_element(korvex::server::Server& server,
                                                                      ResolveElementParams params);
support::Result<std::vector<support::lsp::Range>> handle_doc_comment_folding_range(
    korvex::server::Server& server, DocCommentFoldingRangeParams params);

// The declaration of the unit of `file` in `project` whose text encloses
// (line, character) of that file, answered with the whole line's range.
support::Result<EnclosingElementResponse> find_enclosing_element(korvex::analysis::Analysis& analysis,
                                                                 korvex::db::Project project,
                                                                 korvex::db::SourceFile file, std::uint32_t line,
                                                                 std::uint32_t character);

// The location of the declaration that `element_id` names in the unit of
// `file` in `project`.
support::Result<std::optional<SymbolLocation>> resolve_element(korvex::analysis::Analysis& analysis,
                                                               korvex::db::Project project,
                                                               korvex::db::SourceFile file,
                                                               std::string_view element_id);

}  // namespace lumenar::editor
