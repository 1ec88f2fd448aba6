#pragma once
// The two unit-wide requests of the documentation editor service over
// documentation comments: the ranges of every comment that lies in one
// file (folding), and the edits that reformat every comment of a unit. Both
// read the unit's comment tables and source map from a database snapshot
// and hand each comment to a per-comment step.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/source/line_map.h"
#include "korvex/source/source_file.h"
#include "korvex/xmldoc/tag_format.h"
#include "support/error/error.h"

namespace lumenar::editor {

// 0-based lines, byte columns.
struct DocCommentRange {
  uint32_t start_line = 0;
  uint32_t start_column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  friend bool operator==(const DocCommentRange&, const DocCommentRange&) = default;
};

// Where a comment of the unit lies: its file and its lines and columns,
// from its first "///" to the end of its last line's text (the line end
// that the parser counts into the comment is left out). None for a position
// outside the map's texts.
std::optional<korvex::db::LineColLoc> doc_comment_location(korvex::db::RootDatabase& db,
                                                           const korvex::source::SourceMap& map,
                                                           korvex::db::CommentRange range);

// The walk over the comments of a unit that lie in one file: the interface
// part's table (when the unit has one), then the unit's own, each in table
// order (declaration order, so source order); a comment the unit's table
// repeats from its interface part's comes once. It opens a table only when
// it reaches it and allocates nothing per step. The database, the map and
// the tables must outlive the walk.
class DocCommentRanges {
 public:
  DocCommentRanges(korvex::db::RootDatabase& db, korvex::db::Unit intf, korvex::db::Unit unit,
                   const korvex::source::SourceMap& map, korvex::db::SourceFile file)
      : db_(db), units_{intf, unit}, next_unit_(intf ? 0 : 1), map_(map), file_(file) {}

  // The next range; none once both tables are done, and on every later call.
  std::optional<DocCommentRange> next();

 private:
  bool open_next_table();

  korvex::db::RootDatabase& db_;
  korvex::db::Unit units_[2];
  std::size_t next_unit_;
  const korvex::source::SourceMap& map_;
  korvex::db::SourceFile file_;
  const std::vector<std::pair<korvex::types::Sym, korvex::db::CommentRange>>* table_ = nullptr;
  const korvex::source::SourceMap* table_map_ = nullptr;
  std::size_t cursor_ = 0;
  std::vector<uint32_t> intf_starts_;  // sorted, filled when the unit's table opens
};

// The ranges of the documentation comments of the unit that `file` stands
// for in `project` which lie in `file`, as the walk above yields them. An
// error when the unit has no source map (a broken invariant of the
// database).
support::Result<std::vector<DocCommentRange>> doc_comment_ranges(korvex::db::RootDatabase& db,
                                                                  korvex::db::Project project,
                                                                  korvex::db::SourceFile file);

struct DocFormatSettings {
  std::optional<uint32_t> line_length;  // none: lines are never broken
  korvex::xmldoc::LineEnding line_ending = korvex::xmldoc::LineEnding::CrLf;
};

struct DocTextEdit {
  korvex::source::LineColRange range;
  std::string new_text;
  friend bool operator==(const DocTextEdit&, const DocTextEdit&) = default;
};

// The edits of each file, in file order.
using DocEditMap = std::map<korvex::db::SourceFile, std::vector<DocTextEdit>>;

struct DocFormatContext {
  const std::vector<std::pair<korvex::types::Sym, korvex::db::CommentRange>>& comments;
  korvex::db::RootDatabase& db;
  const korvex::source::SourceMap& source_map;
  korvex::db::Unit unit;
  const DocFormatSettings& settings;
  DocEditMap& edits;
};

// The per-comment step of the formatting request: reads each documented
// declaration's comment from its file, formats it and records the edit
// that replaces it under its file. Comments it cannot format get no edit.
class DocLineFormatter {
 public:
  virtual ~DocLineFormatter() = default;
  virtual void format_doc_lines(DocFormatContext& cx) = 0;
};

struct FileDocEdits {
  korvex::db::SourceFile file;
  std::vector<DocTextEdit> edits;
  friend bool operator==(const FileDocEdits&, const FileDocEdits&) = default;
};

// Every file holding comments of `unit` with its edits. An error when the
// unit has no source map.
support::Result<std::vector<FileDocEdits>> format_unit_doc_comments(korvex::db::RootDatabase& db,
                                                                     korvex::db::Unit unit,
                                                                     const DocFormatSettings& settings,
                                                                     DocLineFormatter& formatter);

}  // namespace lumenar::editor
