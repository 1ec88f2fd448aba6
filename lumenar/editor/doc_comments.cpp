/*
 * Finds where a unit's documentation comments lie in its files and collects the edits that
 * reformat them. For ranges, a walk goes through the interface part's comment table and then the
 * unit's own, turns each entry into a line and column range through the table's source map, and
 * passes on those in the requested file. For formatting, a context with the comment table, the
 * source map and an empty edit map goes to the given formatter, whose edits come back as one list
 * per file. Both requests fail early when the unit has no source map.
 */
#include "lumenar/editor/doc_comments.h"

#include <fmt/format.h>

#include <algorithm>

#include "korvex/db/parse_queries.h"
#include "korvex/db/views.h"
#include "korvex/sema/doc_collect.h"

namespace lumenar::editor {

namespace db = korvex::db;

namespace {

support::Error missing_source_map(db::RootDatabase& database, db::Unit unit) {
  return support::Error(fmt::format("Expect source map for unit '{}'", db::unit::name(database, unit).view()));
}

}  // namespace

std::optional<db::LineColLoc> doc_comment_location(db::RootDatabase& database, const korvex::source::SourceMap& map,
                                                   db::CommentRange range) {
  std::optional<korvex::source::FileOffset> at = korvex::sema::resolve_comment_start(map, range.pos, range.len);
  if (!at) return std::nullopt;
  const std::string_view text = db::source_file::text(database, at->file);
  uint32_t len = range.len;
  // The sum is taken in 64 bits so that it cannot wrap; past this check the loop below indexes
  // only inside the text. For "/// A\r\n", of length 7, the loop stops at 5.
  if (uint64_t{at->offset} + len > text.size()) return std::nullopt;
  while (len > 0 && (text[at->offset + len - 1] == '\n' || text[at->offset + len - 1] == '\r')) --len;
  return db::line_col_at(database, db::Loc{at->file, at->offset, len});
}

// next_unit_ is the index of the table to open next, so after the increment 1 means that the
// interface part's table is being read and 2 the unit's own; next() relies on that to know when to
// drop repeats.
bool DocCommentRanges::open_next_table() {
  if (next_unit_ >= 2) return false;
  const db::Unit record = units_[next_unit_++];
  if (next_unit_ == 2 && units_[0]) {
    // The unit's table repeats the interface part's comments; one sorted
    // list of their starts per walk keeps each step free of allocation.
    const auto& intf = db::unit::doc_comments(db_, units_[0]);
    intf_starts_.reserve(intf.size());
    for (const auto& entry : intf) intf_starts_.push_back(entry.second.pos);
    std::sort(intf_starts_.begin(), intf_starts_.end());
  }
  table_ = &db::unit::doc_comments(db_, record);
  // The interface part's positions come from its own parse; its map is a
  // prefix of the unit's, which is the fallback.
  const std::optional<korvex::source::SourceMap>& own = db::unit::source_map(db_, record);
  table_map_ = own ? &*own : &map_;
  cursor_ = 0;
  return true;
}

std::optional<DocCommentRange> DocCommentRanges::next() {
  for (;;) {
    if (table_ == nullptr || cursor_ == table_->size()) {
      table_ = nullptr;
      if (!open_next_table()) return std::nullopt;
      continue;
    }
    const db::CommentRange range = (*table_)[cursor_++].second;
    // Repeats are recognised by start position alone. Without an interface part intf_starts_ stays
    // empty and nothing is dropped.
    if (next_unit_ == 2 && std::binary_search(intf_starts_.begin(), intf_starts_.end(), range.pos)) continue;
    std::optional<db::LineColLoc> lc = doc_comment_location(db_, *table_map_, range);
    if (!lc || lc->file != file_) continue;
    return DocCommentRange{lc->range.start_line, lc->range.start_col, lc->range.end_line, lc->range.end_col};
  }
}

support::Result<std::vector<DocCommentRange>> doc_comment_ranges(db::RootDatabase& database, db::Project project,
                                                                  db::SourceFile file) {
  const db::Unit unit = db::unit_module::unit(database, db::resolve_project_unit(database, project, file));
  const std::optional<korvex::source::SourceMap>& map = db::unit::source_map(database, unit);
  if (!map) return missing_source_map(database, unit);
  std::vector<DocCommentRange> out;
  DocCommentRanges walk(database, db::unit::intf(database, unit), unit, *map, file);
  while (std::optional<DocCommentRange> range = walk.next()) out.push_back(*range);
  return out;
}

support::Result<std::vector<FileDocEdits>> format_unit_doc_comments(db::RootDatabase& database, db::Unit unit,
                                                                     const DocFormatSettings& settings,
                                                                     DocLineFormatter& formatter) {
  const std::optional<korvex::source::SourceMap>& map = db::unit::source_map(database, unit);
  if (!map) return missing_source_map(database, unit);
  DocEditMap edits;
  DocFormatContext cx{db::unit::doc_comments(database, unit), database, *map, unit, settings, edits};
  formatter.format_doc_lines(cx);
  std::vector<FileDocEdits> out;
  out.reserve(edits.size());
  // The map is ordered by file, and so is the result. A file whose entry the formatter created
  // without adding an edit is returned with an empty list.
  for (auto& [file, list] : edits) out.push_back(FileDocEdits{file, std::move(list)});
  return out;
}

}  // namespace lumenar::editor
