#pragma once
// The bodies of the position requests: those that run the cursor's unit
// (definition, type-hierarchy preparation, hover, completion) and the
// declaration holding a position, which reads the unit's location table only.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvex/analysis/hierarchy_item.h"
#include "korvex/analysis/kibitz_target.h"
#include "korvex/completion/completion.h"
#include "korvex/db/front_end.h"
#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/db/symbol_info.h"

namespace korvex::analysis {

struct FilePosition;

// The document's unit analysed under the cursor: the record the parse left
// there, or none when it never reached the cursor. Every other unwinding
// (the engine's cancellation among them) passes through.
std::optional<db::KibitzResult> kibitz_result_at_cursor(db::RootDatabase& db, db::Project project,
                                                        db::SourceFile file);

std::vector<NavTarget> goto_definition_targets(db::RootDatabase& db, db::Project project, db::SourceFile file);
std::optional<HierarchyItem> type_hierarchy_target(db::RootDatabase& db, db::Project project, db::SourceFile file);
std::vector<completion::CompletionEntry> completion_entries_at_cursor(db::RootDatabase& db, db::Project project,
                                                                      db::SourceFile file,
                                                                      const completion::CompletionOptions& options);
// Markdown: "\n```pascal\n<declaration>\n```\n", then "---\n", the comment
// as Markdown and "\n" when the symbol has a comment whose XML parses.
std::optional<std::string> hover_text(db::RootDatabase& db, db::Project project, db::SourceFile file);
// The Markdown of a hover record; `folder` is the cursor file's folder.
std::string render_hover(db::RootDatabase& db, const HoverRecord& record, std::string_view folder);

// The first declaration record (in recorded order) of the position's unit
// that lies in the position's own file and holds it, else the unit's own
// symbol; with the range of that symbol's latest location. None outside
// the file's lines, without source map or location entry.
std::optional<std::pair<types::Sym, db::SymbolRange>> declaration_at_position(db::RootDatabase& db,
                                                                              const FilePosition& position);
// The declaration holding the position; on its name, the declaration
// holding that one. File 0: none.
db::SymbolRange containing_declaration(db::RootDatabase& db, const FilePosition& position);

}  // namespace korvex::analysis
