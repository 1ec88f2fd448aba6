/*
 * Reformats or checks the documentation comments of a list of units and gathers the results per
 * file. For formatting, each distinct unit goes through format_unit_doc_comments, which calls back
 * the line formatter here; it walks the unit's symbols and files the edits a CommentEditor makes
 * for their comments. FileEditMerger then joins the lists of all units, since two units may yield
 * edits for one file. Checking turns each unit's problems into diagnostics. A unit that fails is
 * skipped when formatting, but ends a check with its error.
 */
#include "lumenar/editor/doc_format.h"

#include <absl/container/flat_hash_set.h>

#include "korvex/analysis/doc_check.h"
#include "korvex/db/relations.h"
#include "korvex/db/types_db.h"
#include "korvex/db/views.h"
#include "korvex/sema/doc_collect.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "korvex/utils/doc_comment.h"
#include "lumenar/editor/comment_edits.h"
#include "support/log/log.h"

namespace lumenar::editor {

namespace db = korvex::db;
namespace source = korvex::source;
namespace types = korvex::types;

namespace {

constexpr std::string_view kLog = "lumenar::editor";

uint64_t pos_key(uint32_t line, uint32_t col) { return (uint64_t{line} << 32) | col; }

}  // namespace

void EditorDocLineFormatter::format_doc_lines(DocFormatContext& cx) {
  support::Result<CommentEditor> editor = CommentEditor::create(cx.db, cx.unit);
  if (!editor) return;
  std::unordered_map<uint32_t, db::CommentRange> comments;
  comments.reserve(cx.comments.size());
  for (const auto& [sym, range] : cx.comments) comments.try_emplace(sym.value, range);
  absl::flat_hash_set<uint64_t> seen;
  db::TypesDb types(cx.db);
  db::walk_unit_symbols(types, cx.unit, [&](types::Sym sym) {
    auto it = comments.find(sym.value);
    if (it == comments.end()) return db::WalkControl::Continue;
    // The copy of an enumeration element outside its type shares the
    // element's comment, which the type's walk rewrites.
    if ((types::sym::flags(types, sym) & types::sym_flag::kEnumMemberCopy) != 0) return db::WalkControl::Continue;
    const db::CommentRange range = it->second;
    // Declarations that share a comment have the same position and length here; the first one met
    // in the walk claims it, so the same text is not edited twice.
    if (!seen.insert((uint64_t{range.pos} << 32) | range.len).second) return db::WalkControl::Continue;
    const std::optional<source::FileOffset> at = korvex::sema::resolve_comment_start(cx.source_map, range.pos, range.len);
    if (!at) return db::WalkControl::Continue;
    const std::string& text = db::source_file::text(cx.db, at->file);
    if (uint64_t{at->offset} + range.len > text.size()) return db::WalkControl::Continue;
    const std::optional<std::string> joined = korvex::utils::doc_comment_text(std::string_view(text).substr(at->offset, range.len));
    if (!joined) return db::WalkControl::Continue;
    // The file gets its entry before formatting is tried, so it is listed even when no edit
    // follows. The reference stays valid while other files are added below, because std::map does
    // not move its elements.
    std::vector<DocTextEdit>& list = cx.edits[at->file];
    support::Result<std::vector<FileTextEdit>> edits = editor->edits(sym, *joined, false, cx.settings);
    if (!edits) {
      support::log::debug(kLog, "Comment left unformatted: {}", edits.error().message());
      return db::WalkControl::Continue;
    }
    for (FileTextEdit& e : *edits) {
      // An edit can fall outside the comment's file: when the declaration follows other code on
      // its line, the editor also breaks that line in the declaration's file.
      if (e.file == at->file) list.push_back(std::move(e.edit));
      else cx.edits[e.file].push_back(std::move(e.edit));
    }
    return db::WalkControl::Continue;
  });
}

void FileEditMerger::add(db::SourceFile file, std::vector<DocTextEdit> edits) {
  auto [slot, fresh] = index_.try_emplace(file.value, files_.size());
  if (fresh) files_.push_back(File{FileDocEdits{file, {}}, {}});
  // Taken only after the push_back above, which may move the elements of files_.
  File& f = files_[slot->second];
  for (DocTextEdit& e : edits) {
    const uint64_t start = pos_key(e.range.start_line, e.range.start_col);
    const uint64_t end = pos_key(e.range.end_line, e.range.end_col);
    // With 0 as the end, this finds the first taken edit that starts at or after the new one. No
    // two taken edits share a start, so one comparison settles whether the new one is a duplicate.
    auto next = f.by_start.lower_bound({start, 0});
    if (next != f.by_start.end() && next->first.first == start) {
      const DocTextEdit& taken = f.edits.edits[next->second];
      if (taken == e) continue;
    }
    // Edits at one start are applied in no fixed order; one that starts
    // inside another cannot be applied in a single pass.
    bool clash = next != f.by_start.end() && (next->first.first == start || next->first.first < end);
    if (!clash && next != f.by_start.begin()) clash = std::prev(next)->first.second > start;
    if (clash) {
      const std::string where =
          db_ != nullptr ? db::source_file::path(*db_, file) : "file " + std::to_string(file.value);
      support::log::warn(kLog, "Dropped an edit of {} at line {}, column {}: it overlaps another edit of the file",
                         where, e.range.start_line + 1, e.range.start_col + 1);
      continue;
    }
    f.by_start.emplace(std::pair{start, end}, f.edits.edits.size());
    f.edits.edits.push_back(std::move(e));
  }
}

std::vector<FileDocEdits> FileEditMerger::take() && {
  std::vector<FileDocEdits> out;
  out.reserve(files_.size());
  for (File& f : files_) out.push_back(std::move(f.edits));
  return out;
}

std::vector<db::Unit> unique_units(std::vector<db::Unit> units) {
  absl::flat_hash_set<uint32_t> seen;
  std::vector<db::Unit> out;
  for (db::Unit u : units)
    if (seen.insert(u.value).second) out.push_back(u);
  return out;
}

std::vector<FileDocEdits> format_units(db::RootDatabase& database, const std::vector<db::Unit>& units,
                                               const DocFormatSettings& settings) {
  EditorDocLineFormatter formatter;
  FileEditMerger merged(&database);
  for (db::Unit unit : unique_units(units)) {
    support::Result<std::vector<FileDocEdits>> edits =
        format_unit_doc_comments(database, unit, settings, formatter);
    if (!edits) {
      support::log::warn(kLog, "Unit not formatted: {}", edits.error().message());
      continue;
    }
    for (FileDocEdits& f : *edits) merged.add(f.file, std::move(f.edits));
  }
  return std::move(merged).take();
}

support::Result<std::vector<FileDiagnostics>> check_units(db::RootDatabase& database,
                                                          const std::vector<db::Unit>& units) {
  korvex::analysis::DocCheckOptions options = korvex::analysis::DocCheckOptions().with_check_flag();
  std::vector<FileDiagnostics> out;
  std::unordered_map<uint32_t, size_t> index;
  for (db::Unit unit : unique_units(units)) {
    support::Result<std::vector<korvex::analysis::UnitDocProblem>> problems =
        korvex::analysis::check_unit_docs(options, database, unit);
    if (!problems) return std::move(problems).error();
    for (korvex::analysis::UnitDocProblem& p : *problems) {
      // out.size() is the slot a new file will take; for a file already met the stored index
      // stays, and the diagnostic joins its earlier list.
      auto [slot, fresh] = index.try_emplace(p.file.value, out.size());
      if (fresh) out.push_back(FileDiagnostics{p.file, {}});
      support::lsp::Diagnostic d;
      d.range.start = {p.line, p.column};
      d.range.end = d.range.start;
      d.message = std::move(p.message);
      out[slot->second].diagnostics.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace lumenar::editor
