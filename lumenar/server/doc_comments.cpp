/*
 * Turns the positions of a unit's doc comments into line and column ranges of source files, and
 * runs the doc formatter over a unit to collect its edits by file. Both entry points depend on the
 * unit's source map and return an error when there is none.
 */
#include "lumenar/server/doc_comments.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "korvex/db/parse_queries.h"
#include "korvex/db/views.h"
#include "korvex/sema/doc_collect.h"

namespace lumenar::server {

namespace db = korvex::db;

namespace {

support::Error missing_source_map(db::RootDatabase& database, db::Unit unit) {
  return support::Error(fmt::format("Expect source map for unit '{}'", db::unit::name(database, unit).view()));
}

}  // namespace

// Gives nothing when the start does not resolve to a file or the range runs past that file's end.
// Trailing line breaks are cut: a comment of length 12 ending in CR LF becomes 10 long, so its end
// stays on its own last line.
std::optional<db::LineColLoc> doc_comment_location(db::RootDatabase& database, const korvex::source::SourceMap& map,
                                                   db::CommentRange range) {
  std::optional<korvex::source::FileOffset> at = korvex::sema::resolve_comment_start(map, range.pos, range.len);
  if (!at) return std::nullopt;
  const std::string_view text = db::source_file::text(database, at->file);
  uint32_t len = range.len;
  // The sum is taken in 64 bits so that it cannot wrap round and pass the test. The trimming loop
  // below indexes the text relying on this check.
  if (uint64_t{at->offset} + len > text.size()) return std::nullopt;
  while (len > 0 && (text[at->offset + len - 1] == '\n' || text[at->offset + len - 1] == '\r')) --len;
  return db::line_col_at(database, db::Loc{at->file, at->offset, len});
}

support::Result<std::vector<DocCommentRange>> doc_comment_ranges(db::RootDatabase& database, db::Project project,
                                                                  db::SourceFile file) {
  const db::Unit unit = db::unit_module::unit(database, db::resolve_project_unit(database, project, file));
  const std::optional<korvex::source::SourceMap>& map = db::unit::source_map(database, unit);
  if (!map) return missing_source_map(database, unit);
  std::vector<DocCommentRange> out;
  std::unordered_set<uint32_t> seen;  // comment starts in the unit's positions
  auto visit = [&](db::Unit record) {
    // The interface part's positions come from its own parse; its map is a
    // prefix of the unit's, which is the fallback.
    const std::optional<korvex::source::SourceMap>& own = db::unit::source_map(database, record);
    const korvex::source::SourceMap& m = own ? *own : *map;
    const size_t first = out.size();
    for (const auto& [sym, range] : db::unit::doc_comments(database, record)) {
      // Several symbols may share a comment, and the unit may repeat one from its interface part;
      // the first sighting wins. The start is recorded before it is resolved, so a comment dropped
      // below is not tried again in the second visit.
      if (!seen.insert(range.pos).second) continue;
      std::optional<db::LineColLoc> lc = doc_comment_location(database, m, range);
      // Comments that resolve to a file other than the requested one are left out.
      if (!lc || lc->file != file) continue;
      out.push_back(DocCommentRange{lc->range.start_line, lc->range.start_col, lc->range.end_line, lc->range.end_col});
    }
    // Sorts only what this visit added: if the interface gave 3 ranges, the unit's sort begins at
    // index 3 and leaves those in front.
    std::sort(out.begin() + static_cast<ptrdiff_t>(first), out.end(), [](const DocCommentRange& a, const DocCommentRange& b) {
      return std::tie(a.start_line, a.start_column) < std::tie(b.start_line, b.start_column);
    });
  };
  if (const db::Unit intf = db::unit::intf(database, unit)) visit(intf);
  visit(unit);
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
  // The formatter has filled the map through the context; each file's list is moved out into one
  // entry.
  for (auto& [file, list] : edits) out.push_back(FileDocEdits{file, std::move(list)});
  return out;
}

}  // namespace lumenar::server
