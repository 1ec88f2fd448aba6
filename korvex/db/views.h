#pragma once
// Typed views of the database's interned values, tracked records and file
// queries. Each records its read in the running query. Views named after
// their record: unit_info::name(db, id) is the name field of a UnitInfo.

#include <optional>
#include <string>
#include <string_view>

#include "korvex/db/records.h"
#include "korvex/db/root_database.h"
#include "korvex/source/line_map.h"
#include "korvex/source/source_map.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

namespace sym_name {
SymName intern(RootDatabase& db, wisp::WispText text);
const wisp::WispText& text(RootDatabase& db, SymName id);
}  // namespace sym_name

namespace unit_ref {
UnitRef intern(RootDatabase& db, wisp::WispText name, Package package);
const UnitRefData& data(RootDatabase& db, UnitRef id);
Package package(RootDatabase& db, UnitRef id);
}  // namespace unit_ref

namespace unit_info {
UnitInfo intern(RootDatabase& db, UnitOrigin origin, wisp::WispText name, Package package, bool is_main);
const UnitInfoData& data(RootDatabase& db, UnitInfo id);
UnitOrigin origin(RootDatabase& db, UnitInfo id);
const wisp::WispText& name(RootDatabase& db, UnitInfo id);
Package package(RootDatabase& db, UnitInfo id);
bool is_main(RootDatabase& db, UnitInfo id);
// The file of a Source origin; any other origin aborts with "Expect source file".
SourceFile source_file(RootDatabase& db, UnitInfo id);
}  // namespace unit_info

namespace name_entry {
NameEntry intern(RootDatabase& db, wisp::WispText name, Package package);
const NameEntryData& data(RootDatabase& db, NameEntry id);
}  // namespace name_entry

namespace package {
// Only inside a running query.
Package create(RootDatabase& db, PackageData fields);
const PackageData& data(RootDatabase& db, Package id);
const wisp::WispText& name(RootDatabase& db, Package id);
}  // namespace package

namespace source_file {
const std::string& path(RootDatabase& db, SourceFile file);
// SourceFile_text: the editor's text when one was set, else the file read
// from disk.
const std::string& text(RootDatabase& db, SourceFile file);
// Sets the text from outside any query (an open document); a leading
// byte-order mark is dropped, as when the file is read. A text longer than
// the analysed size reads as empty with a read failure, as a file does.
void set_text(RootDatabase& db, SourceFile file, std::string text);
// Back to the text on disk (a document closed without saving).
void reset_text(RootDatabase& db, SourceFile file);
bool has_set_text(RootDatabase& db, SourceFile file);
// The text the editor last set, even one too large to analyse (the text its
// next changes apply to); else the text.
std::string editor_text(RootDatabase& db, SourceFile file);
// "The unit `…` cannot be read: why" when the text could not be read (the
// analysis then sees an empty unit), else none.
std::optional<std::string> read_error(RootDatabase& db, SourceFile file);
// SourceFile_line_map: line starts of the text.
const source::LineMap& line_map(RootDatabase& db, SourceFile file);
// SourceFile_head_text: an editor's text up to the end of its first
// `implementation` keyword outside comments, strings and conditional
// blocks; none for a text read from disk or without that keyword. A unit's
// head reads this instead of the whole text, so an edit after it leaves the
// head and everything analysed from it valid. Only a guess: the parse checks
// that its head ended inside it.
const std::optional<std::string>& head_text(RootDatabase& db, SourceFile file);
}  // namespace source_file

// Where the first `implementation` keyword outside comments, strings and
// conditional blocks ends; none when there is none or a conditional block
// is unbalanced before it.
std::optional<size_t> guess_head_end(std::string_view text);

// Byte ranges.
struct TextRange {
  uint32_t start = 0;
  uint32_t len = 0;
  constexpr uint32_t end() const { return start + len; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};
struct Loc {
  SourceFile file;
  uint32_t start = 0;
  uint32_t len = 0;
  constexpr uint32_t end() const { return start + len; }
  friend bool operator==(const Loc&, const Loc&) = default;
};
struct LineColLoc {
  SourceFile file;
  source::LineColRange range;
  friend bool operator==(const LineColLoc&, const LineColLoc&) = default;
};

// (start, start + len) and (start + len, len).
constexpr std::pair<uint32_t, uint32_t> range_from_start_len(uint32_t start, uint32_t len) {
  return {start, start + len};
}
constexpr std::pair<uint32_t, uint32_t> range_from_end_len(uint32_t start, uint32_t len) {
  return {start + len, len};
}

// 0-based lines and byte columns of a location's start and end.
LineColLoc line_col_at(RootDatabase& db, const Loc& loc);
// "line:col" of the start, both counted from 1.
std::string line_col_text(const source::LineCol& lc);

// The file and offset of a unit position, as a location of `len` bytes.
Loc lookup_offset(const source::SourceMap& map, source::SourcePos pos, uint32_t len);
// (a, offset of b - offset of a) when a and b lie in one file, else
// (0, that difference).
std::pair<source::SourcePos, uint32_t> span_in_file(const source::SourceMap& map, source::SourcePos a,
                                                    source::SourcePos b);

}  // namespace korvex::db
