#pragma once
// The analysis host owns the semantic database of a run (the documentation
// build's worker, or the language server's loop) and is the only way inputs
// are written; an Analysis is a read-only snapshot of it for one unit of
// work (a request, a check pass, a topic thread), movable to another thread
// and dropped when that work ends. Any number may live at once; a write on
// the host first makes their running queries unwind with the engine's
// cancellation value, then waits until every one is dropped, so the owner
// drops its own analyses before it writes.
//
// Cancellation rule: every Analysis operation that runs queries returns a
// Cancellable, catching only the engine's cancellation value; a panic or
// any other unwinding in its body goes on to the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvex/analysis/cancellable.h"
#include "korvex/analysis/document_outline.h"
#include "korvex/analysis/document_structure.h"
#include "korvex/analysis/hierarchy_item.h"
#include "korvex/analysis/symbol_key.h"
#include "korvex/analysis/workspace_symbols.h"
#include "korvex/completion/completion.h"
#include "korvex/db/front_end.h"
#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/types_db.h"
#include "korvex/source/source_file.h"
#include "support/error/error.h"

namespace korvex::analysis {

// A place in a file as the editor gives it: 0-based line and column (in the
// units of the file's line map).
struct FilePosition {
  db::Project project;
  db::SourceFile file;
  uint32_t line = 0;
  uint32_t column = 0;
};

class Analysis {
 public:
  Analysis(Analysis&&) noexcept = default;
  Analysis& operator=(Analysis&&) noexcept = default;

  // The snapshot, for callers that run queries themselves; their code runs
  // under run() to get the cancellation rule.
  db::RootDatabase& db() { return *db_; }
  // The record interface of korvex/types over this snapshot.
  db::TypesDb types() { return db::TypesDb(*db_); }

  // Runs body(db) under the cancellation rule.
  template <class F>
  auto run(F&& body) -> Cancellable<std::invoke_result_t<F, db::RootDatabase&>> {
    return catch_cancelled([&] { return std::forward<F>(body)(*db_); });
  }

  // The implementations of the symbol `key` names in `unit`, as navigation
  // targets: a class (or object, interface, class helper) with every type
  // deriving from or implementing it in the package's relations; a record
  // or anything else alone; an interface method's implementations; a
  // virtual or dynamic method with its overrides (itself first unless
  // abstract); any other member alone. Empty for an unknown key.
  Cancellable<std::vector<NavTarget>> goto_implementation(db::UnitInfo unit, types::SymKey key, db::Package package);
  // A type's ancestor and listed interfaces; a member's overridden member,
  // then the members of that name in the interfaces its type lists.
  Cancellable<std::vector<HierarchyItem>> supertypes(db::UnitInfo unit, types::SymKey key);
  // What derives from, implements or overrides the symbol directly, in the
  // relations of the package and of every package of the group that
  // requires it, sorted by qualified name.
  Cancellable<std::vector<HierarchyItem>> subtypes(db::UnitInfo unit, types::SymKey key, db::Package package);

  // Line start + column; an error naming the file and the line when the
  // line lies past the file's last line. The column is not checked.
  Cancellable<support::Result<source::FileOffset>> position_offset(const FilePosition& position);
  Cancellable<std::string> file_path(db::SourceFile file);
  // The first project of the group that has the file as its main source,
  // its package's main unit or one of its package's units.
  Cancellable<std::optional<db::Project>> find_package_of_file(db::SourceFile file);
  Cancellable<bool> package_contains_file(db::Project project, db::SourceFile file);
  Cancellable<DecodedSymbolKey> decode_symbol_key(std::string_view text);

  // The outline and the documentation structure of a document.
  Cancellable<std::vector<OutlineItem>> document_symbols(db::Project project, db::SourceFile file);
  Cancellable<std::vector<StructureEntry>> document_structure(db::Project project, db::SourceFile file);
  // The best matches of the query among the symbols of the project and of
  // the units it uses; none when stopped, through `cancel` or by a write.
  std::optional<std::vector<db::SymbolEntry>> workspace_symbols(db::Project project, const SymbolSearch& search,
                                                                const CancelHandle& cancel = nullptr);

  // Requests at the code-insight cursor: the owner sets the cursor
  // (db().set_kibitz) before it takes the snapshot and clears it after
  // dropping it. Each analyses the document's unit under the cursor; when
  // the parse never reaches the cursor the answer is empty.
  //
  // The declaration of the symbol at the cursor (mode Definition), or of
  // its type (mode TypeDefinition): at most one target.
  Cancellable<std::vector<NavTarget>> goto_definition(db::Project project, db::SourceFile file);
  // Markdown: the declaration in a fenced block, then its documentation
  // comment (mode Hover).
  Cancellable<std::optional<std::string>> hover(db::Project project, db::SourceFile file);
  // The item a type hierarchy starts from (mode TypeHierarchy or
  // Implementation); a generic instance stands for its definition.
  Cancellable<std::optional<HierarchyItem>> prepare_type_hierarchy(db::Project project, db::SourceFile file);
  // What may be typed at the cursor (mode Completion).
  Cancellable<std::vector<completion::CompletionEntry>> completions(db::Project project, db::SourceFile file,
                                                                    const completion::CompletionOptions& options);
  // Needs no cursor: the declaration holding the position, or the one
  // holding that declaration when the position lies on its name; a range
  // with file 0 when there is none.
  Cancellable<db::SymbolRange> containing_declaration(const FilePosition& position);

  // The unit of the document analysed under the code-insight cursor: the
  // analyser's state at the cursor, or none when the parse never reached it.
  // Only the cursor's payload and the cancellation are caught.
  Cancellable<std::optional<db::KibitzResult>> run_unit_at_cursor(db::Project project, db::SourceFile file);

 private:
  friend class AnalysisHost;
  explicit Analysis(db::RootDatabase snapshot) : db_(std::make_unique<db::RootDatabase>(std::move(snapshot))) {}
  // Stable while the Analysis moves: TypesDb and query values point into it.
  std::unique_ptr<db::RootDatabase> db_;
};

class AnalysisHost {
 public:
  // A database without inputs, with the production parser and analyser.
  AnalysisHost() : AnalysisHost(db::DatabaseOptions{}) {}
  explicit AnalysisHost(db::DatabaseOptions options);
  // Over a database made elsewhere (tests, tools); it keeps its front end.
  explicit AnalysisHost(db::RootDatabase database) : db_(std::move(database)) {}

  AnalysisHost(const AnalysisHost&) = delete;
  AnalysisHost& operator=(const AnalysisHost&) = delete;

  // The writer's handle: inputs and the code-insight cursor are set here,
  // from the owner's thread only.
  db::RootDatabase& db() { return db_; }
  // Refused while the calling thread runs a query.
  Analysis snapshot() { return Analysis(db_.snapshot()); }

 private:
  db::RootDatabase db_;
};

// The tests of find_package_of_file for one project (no queries caught).
bool project_has_file(db::RootDatabase& db, db::Project project, db::SourceFile file);

}  // namespace korvex::analysis
