#pragma once
// Checking and formatting the documentation comments of many units at
// once. The client applies each document edit against the text the
// previous one left and sorts the edits of one document itself, so the
// edits of a request are merged per file: one list per file, each edit
// once, none overlapping another.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "lumenar/editor/doc_comments.h"
#include "support/lsp/types.h"

namespace lumenar::editor {

// Every comment of the unit rewritten: the unit's own declaration, then
// the interface part's and the unit's declarations with their overloads
// and members. A comment shared by several declarations (an enumeration
// element and its copy outside the type included) is rewritten once; one
// that has a line without "///", or that cannot be formatted, is left
// alone.
class EditorDocLineFormatter final : public DocLineFormatter {
 public:
  void format_doc_lines(DocFormatContext& cx) override;
};

// The edits of one request, by file in the order files were first met.
class FileEditMerger {
 public:
  // With a database, dropped edits are logged with their file's path.
  explicit FileEditMerger(korvex::db::RootDatabase* db = nullptr) : db_(db) {}

  // Adds the edits of `file` in order. An edit equal to one taken is
  // skipped; one that overlaps a taken edit, or starts where one starts,
  // is dropped with a warning.
  void add(korvex::db::SourceFile file, std::vector<DocTextEdit> edits);
  std::vector<FileDocEdits> take() &&;

 private:
  struct File {
    FileDocEdits edits;
    // Taken edits by (start, end): they never overlap, so an edit's
    // neighbours in this order are the only ones it can collide with.
    std::map<std::pair<uint64_t, uint64_t>, size_t> by_start;
  };
  korvex::db::RootDatabase* db_;
  std::unordered_map<uint32_t, size_t> index_;
  std::vector<File> files_;
};

// Each unit once, in the order first listed.
std::vector<korvex::db::Unit> unique_units(std::vector<korvex::db::Unit> units);

// The merged format edits of the units (each worked once).
std::vector<FileDocEdits> format_units(korvex::db::RootDatabase& db, const std::vector<korvex::db::Unit>& units,
                                               const DocFormatSettings& settings);

struct FileDiagnostics {
  korvex::db::SourceFile file;
  std::vector<support::lsp::Diagnostic> diagnostics;
  friend bool operator==(const FileDiagnostics&, const FileDiagnostics&) = default;
};

// The comment problems of the units (each checked once) as diagnostics
// with an empty range at the problem and no severity, by file in the order
// files were first met. An error only when a unit has no source map.
support::Result<std::vector<FileDiagnostics>> check_units(korvex::db::RootDatabase& db,
                                                          const std::vector<korvex::db::Unit>& units);

}  // namespace lumenar::editor
