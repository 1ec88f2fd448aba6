#pragma once
// The writer of one declaration's documentation comment as text edits: the
// comment XML formatted as "///" lines at the declaration's indentation,
// replacing the existing comment or inserted above the declaration. Shared
// by the save request (one declaration) and the format request (every
// declaration of a unit).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/source/source_map.h"
#include "korvex/types/ids.h"
#include "lumenar/editor/doc_comments.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

// An edit of one file; positions are 0-based lines and byte columns of the
// text before any edit.
struct FileTextEdit {
  korvex::db::SourceFile file;
  DocTextEdit edit;
  friend bool operator==(const FileTextEdit&, const FileTextEdit&) = default;
};

// The comment writer's settings from a request's format: a width of 0
// means no limit.
DocFormatSettings format_settings(const DocCommentFormat& format);

// Built once per unit, so that each declaration's comment is found in
// constant time while a whole unit is formatted.
class CommentEditor {
 public:
  // Fails when the unit has no source map.
  static support::Result<CommentEditor> create(korvex::db::RootDatabase& db, korvex::db::Unit unit);

  // Whether an edit may leave the comment alone when the new text says
  // what it says already (a save), or always lays it out (a format).
  enum class Unchanged : uint8_t { Keep, Relayout };

  // The edits that put `comment_xml` (a summary element alone when
  // `is_summary`, merged into the existing comment) in place as the
  // comment of `sym`, in the order the client must see them made. New
  // lines take the line ending the file already has (the settings' one in
  // a file of one line); an edit that would change nothing is left out.
  support::Result<std::vector<FileTextEdit>> edits(korvex::types::Sym sym, std::string_view comment_xml,
                                                   bool is_summary, const DocFormatSettings& settings,
                                                   Unchanged unchanged = Unchanged::Relayout);

 private:
  struct Comment {
    korvex::db::CommentRange range;
    const korvex::source::SourceMap* map;
  };
  CommentEditor(korvex::db::RootDatabase& db, korvex::db::Unit unit, const korvex::source::SourceMap& map)
      : db_(&db), types_(db), unit_(unit), map_(&map) {}

  korvex::db::RootDatabase* db_;
  korvex::db::TypesDb types_;
  korvex::db::Unit unit_;
  const korvex::source::SourceMap* map_;
  // The interface part's comments first: they win over the unit's copy.
  std::unordered_map<uint32_t, Comment> comments_;
};

// The save request's work on a snapshot: `html` (the edited page's
// editable part) through Tidy and the XML stylesheet into comment XML,
// then the edits that put it in place for `element_id` of the unit of
// `file` (of the unit that the id names when `file` is the project's main
// source and the id a unit file's name).
support::Result<std::vector<FileTextEdit>> html_to_doc_comment(korvex::db::RootDatabase& db,
                                                               korvex::db::Project project,
                                                               korvex::db::SourceFile file,
                                                               std::string_view element_id, std::string_view html,
                                                               bool is_summary, const DocFormatSettings& settings);

}  // namespace lumenar::editor
