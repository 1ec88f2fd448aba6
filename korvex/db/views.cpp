/*
 * Gives typed access to the database, turning handles into stored values and file texts into
 * heads, line maps and printable positions. Interned values are stored and fetched through two
 * templates, which the small wrappers bind to a fixed table and value type. A file's text comes
 * either from disk through a query body or from the editor through set_text, and readers get it
 * from source_file::text in both cases. The head text and the line map are derived from that text,
 * and line_col_at uses the map to turn byte ranges into positions.
 */
#include "korvex/db/views.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "korvex/db/file_text.h"
#include "korvex/db/queries.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::db {

using engine::Interned;
using engine::Query;

namespace {

// The caller pairs `T` with the table `i`, and lookup_value must be given the same pair for the id
// that comes back. The wrappers below fix that pair, so their callers handle typed ids.
template <class T>
engine::Id intern_value(RootDatabase& db, Interned i, T value) {
  return db.storage().interned(i).intern(db.runtime(), std::move(value));
}
template <class T>
const T& lookup_value(RootDatabase& db, Interned i, engine::Id id) {
  return db.storage().interned(i).lookup<T>(db.runtime(), id);
}

}  // namespace

namespace sym_name {
SymName intern(RootDatabase& db, wisp::WispText text) {
  return engine::from_id<SymName>(intern_value(db, Interned::SymName, SymNameText{std::move(text)}));
}
const wisp::WispText& text(RootDatabase& db, SymName id) {
  return lookup_value<SymNameText>(db, Interned::SymName, engine::as_id(id)).text;
}
}  // namespace sym_name

namespace unit_ref {
UnitRef intern(RootDatabase& db, wisp::WispText name, Package package) {
  return engine::from_id<UnitRef>(intern_value(db, Interned::UnitRef, UnitRefData{std::move(name), package}));
}
const UnitRefData& data(RootDatabase& db, UnitRef id) {
  return lookup_value<UnitRefData>(db, Interned::UnitRef, engine::as_id(id));
}
Package package(RootDatabase& db, UnitRef id) { return data(db, id).package; }
}  // namespace unit_ref

namespace unit_info {
UnitInfo intern(RootDatabase& db, UnitOrigin origin, wisp::WispText name, Package package, bool is_main) {
  return engine::from_id<UnitInfo>(
      intern_value(db, Interned::UnitInfo, UnitInfoData{origin, std::move(name), package, is_main}));
}
const UnitInfoData& data(RootDatabase& db, UnitInfo id) {
  return lookup_value<UnitInfoData>(db, Interned::UnitInfo, engine::as_id(id));
}
UnitOrigin origin(RootDatabase& db, UnitInfo id) { return data(db, id).origin; }
const wisp::WispText& name(RootDatabase& db, UnitInfo id) { return data(db, id).name; }
Package package(RootDatabase& db, UnitInfo id) { return data(db, id).package; }
bool is_main(RootDatabase& db, UnitInfo id) { return data(db, id).is_main; }
SourceFile source_file(RootDatabase& db, UnitInfo id) {
  const UnitOrigin o = origin(db, id);
  // The tag is tested before `file` is used, because the origin holds a file of interest only
  // under the Source tag.
  if (o.tag != UnitOrigin::Source) support::panic("Expect source file");
  return o.file;
}
}  // namespace unit_info

namespace name_entry {
NameEntry intern(RootDatabase& db, wisp::WispText name, Package package) {
  return engine::from_id<NameEntry>(intern_value(db, Interned::NameEntry, NameEntryData{std::move(name), package}));
}
const NameEntryData& data(RootDatabase& db, NameEntry id) {
  return lookup_value<NameEntryData>(db, Interned::NameEntry, engine::as_id(id));
}
}  // namespace name_entry

namespace package {
Package create(RootDatabase& db, PackageData fields) {
  return engine::from_id<Package>(
      db.storage().tracked(engine::Tracked::Package).create_tracked(db.runtime(), std::move(fields)));
}
const PackageData& data(RootDatabase& db, Package id) {
  return db.storage().tracked(engine::Tracked::Package).fields<PackageData>(db.runtime(), engine::as_id(id));
}
const wisp::WispText& name(RootDatabase& db, Package id) { return data(db, id).name; }
}  // namespace package

namespace source_file {
const std::string& path(RootDatabase& db, SourceFile file) { return db.source_file_path(file); }

const std::string& text(RootDatabase& db, SourceFile file) {
  // A held text is returned straight from the stored value. A rereadable one may no longer be in
  // memory, so pin_text has to supply the string that the returned reference points to.
  const FileText& t = fetch_SourceFile_text(db, file);
  if (!t.is_rereadable()) return t.held_text();
  return db.pin_text(file, t);
}

void set_text(RootDatabase& db, SourceFile file, std::string text) {
  // A byte-order mark leads an editor's text as it leads the file on disk,
  // whose reading drops it: the text must be the same either way.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  // The stored value is what admit_editor_text hands back, not the argument, so an oversized text
  // can be replaced before queries see it. It is stored as held because an editor's text cannot be
  // recovered by reading the disk.
  set_SourceFile_text(db, file, FileText::held(db.admit_editor_text(file, std::move(text))));
}

void reset_text(RootDatabase& db, SourceFile file) {
  // Without an editor's text there is nothing to undo, and the input is left untouched.
  if (!has_set_text(db, file)) return;
  db.forget_editor_text(file);
  unset_SourceFile_text(db, file);
}

std::string editor_text(RootDatabase& db, SourceFile file) {
  if (std::optional<std::string> held = db.held_editor_text(file)) return std::move(*held);
  return text(db, file);
}

// The text is fetched for its effect alone: reading the file is what can leave a failure for
// read_failure to report, so the fetch has to come first.
std::optional<std::string> read_error(RootDatabase& db, SourceFile file) {
  (void)text(db, file);
  std::optional<std::string> why = db.read_failure(file);
  if (!why) return std::nullopt;
  return fmt::format("The unit `{}` cannot be read: {}", path(db, file), *why);
}

bool has_set_text(RootDatabase& db, SourceFile file) { return is_set_SourceFile_text(db, file); }

const source::LineMap& line_map(RootDatabase& db, SourceFile file) { return fetch_SourceFile_line_map(db, file); }

const std::optional<std::string>& head_text(RootDatabase& db, SourceFile file) {
  return fetch_SourceFile_head_text(db, file);
}
}  // namespace source_file

namespace {

// Bytes from 0x80 up count as identifier bytes, so a UTF-8 letter of several bytes stays inside
// its word. The unsigned parameter matters because std::isalnum is undefined for negative values
// other than EOF.
bool ident_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// The effect of a directive body (after the "$") on the conditional depth:
// +1 opens a block, -1 closes one, 0 neither; `branch` for ELSE and ELSEIF.
int conditional_step(std::string_view body, bool& branch) {
  // The leading word is cut out and compared whole: `IFDEF DEBUG` is matched as IFDEF, not as IF
  // with something behind it.
  size_t n = 0;
  while (n < body.size() && ident_byte(static_cast<unsigned char>(body[n]))) ++n;
  const std::string_view word = body.substr(0, n);
  // `branch` is assigned on each call, so the caller never sees a stale value. ELSE and ELSEIF
  // then fall through to 0, as they stay within the block that is already open.
  branch = support::names_equal(word, "ELSE") || support::names_equal(word, "ELSEIF");
  for (const char* open : {"IF", "IFDEF", "IFNDEF", "IFOPT"})
    if (support::names_equal(word, open)) return 1;
  if (support::names_equal(word, "ENDIF") || support::names_equal(word, "IFEND")) return -1;
  return 0;
}

}  // namespace

// Scans token by token, and each arm moves `i` past a whole token, so words inside comments and
// strings are never compared. The result is the offset just after the keyword: for `unit A;
// implementation` the word starts at 8 and the result is 22.
std::optional<size_t> guess_head_end(std::string_view t) {
  size_t depth = 0;
  size_t i = 0;
  // A comment or directive from `i` (its opening `open_len` bytes) to `close`.
  auto skip_comment = [&](size_t open_len, std::string_view close) {
    // The search starts behind the opening bytes, so `(*)` does not close itself. For `{$IFDEF X}`
    // at 0, body is 1 and end is 9; `i` becomes 10 and the returned text is `$IFDEF X`. An
    // unclosed comment runs to the end of the text.
    const size_t body = i + open_len;
    const size_t end = t.find(close, body);
    i = end == std::string_view::npos ? t.size() : end + close.size();
    return t.substr(body, (end == std::string_view::npos ? t.size() : end) - body);
  };
  while (i < t.size()) {
    const char c = t[i];
    std::optional<std::string_view> directive;
    if (c == '{') {
      // This must be read before skip_comment, which moves `i` past the comment.
      const bool is_directive = i + 1 < t.size() && t[i + 1] == '$';
      const std::string_view body = skip_comment(1, "}");
      // Dropping one byte is in range, since the body of a directive starts with at least the `$`.
      if (is_directive) directive = body.substr(1);
    } else if (c == '(' && i + 1 < t.size() && t[i + 1] == '*') {
      const bool is_directive = i + 2 < t.size() && t[i + 2] == '$';
      const std::string_view body = skip_comment(2, "*)");
      if (is_directive) directive = body.substr(1);
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      (void)skip_comment(2, "\n");
    } else if (c == '\'') {
      // A doubled quote inside a string needs no case of its own: `'it''s'` is read as two strings
      // side by side, which ends at the same place.
      const size_t end = t.find('\'', i + 1);
      i = end == std::string_view::npos ? t.size() : end + 1;
    } else if (ident_byte(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c))) {
      // Words starting with a digit go to the next arm, which swallows the letters that follow
      // too, so `1implementation` does not count as the keyword.
      const size_t start = i;
      while (i < t.size() && ident_byte(static_cast<unsigned char>(t[i]))) ++i;
      // `&implementation` is an identifier.
      if (depth == 0 && (start == 0 || t[start - 1] != '&') &&
          support::names_equal(t.substr(start, i - start), "implementation"))
        return i;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < t.size() && ident_byte(static_cast<unsigned char>(t[i]))) ++i;
    } else {
      ++i;
    }
    // `{$IFDEF A}` raises depth to 1, where the keyword is passed over, and `{$ENDIF}` brings it
    // back to 0, where it counts again.
    if (directive) {
      bool branch = false;
      const int step = conditional_step(*directive, branch);
      // A branch or an end with no open block means the conditionals do not balance, so no guess
      // is made. The second test also keeps the unsigned depth from dropping below zero in the sum
      // that follows.
      if (branch && depth == 0) return std::nullopt;
      if (step < 0 && depth == 0) return std::nullopt;
      depth = static_cast<size_t>(static_cast<std::ptrdiff_t>(depth) + step);
    }
  }
  return std::nullopt;
}

std::optional<std::string> SourceFile_head_text_body(RootDatabase& db, const SourceFile& file) {
  const std::string& text = source_file::text(db, file);
  // A text read from disk changes rarely: only an editor's is worth a copy.
  if (!source_file::has_set_text(db, file)) return std::nullopt;
  const std::optional<size_t> end = guess_head_end(text);
  if (!end) return std::nullopt;
  // The copy includes the keyword itself, as the offset lies just past it.
  return text.substr(0, *end);
}

FileText SourceFile_text_body(RootDatabase& db, const SourceFile& file) {
  std::string text = db.read_file(file);
  // An empty text (a failed read among them) has nothing to drop.
  if (text.empty()) return FileText::held(std::move(text));
  // Marking the text rereadable lets its contents be dropped and read from disk again, which is
  // why source_file::text goes through pin_text for it.
  return FileText::rereadable(std::move(text));
}

source::LineMap SourceFile_line_map_body(RootDatabase& db, const SourceFile& file) {
  // Texts are capped below 4 GiB when read, so the map always builds.
  auto built = source::LineMap::build(source_file::text(db, file));
  if (!built) support::panic(built.error().message());
  return std::move(*built);
}

LineColLoc line_col_at(RootDatabase& db, const Loc& loc) {
  const source::LineMap& map = source_file::line_map(db, loc.file);
  return LineColLoc{loc.file, map.range_positions(loc.start, loc.len)};
}

std::string line_col_text(const source::LineCol& lc) {
  return fmt::format("{}:{}", uint64_t{lc.line} + 1, uint64_t{lc.col} + 1);
}

// The length comes from the resolved range and not from `len`, so the location follows whatever
// resolve_range settled on.
Loc lookup_offset(const source::SourceMap& map, source::SourcePos pos, uint32_t len) {
  const source::ResolvedRange r = map.resolve_range(pos, len);
  return Loc{r.file, r.offset, r.length};
}

// Offsets 10 and 25 in one file give (a, 15). The subtraction is unsigned, so `b` must not lie
// before `a`. Across two files the difference relates unconnected offsets and may wrap, so look at
// the position before using the length.
std::pair<source::SourcePos, uint32_t> span_in_file(const source::SourceMap& map, source::SourcePos a,
                                                    source::SourcePos b) {
  const source::FileOffset fa = map.resolve(a);
  const source::FileOffset fb = map.resolve(b);
  const uint32_t diff = fb.offset - fa.offset;
  if (fa.file == fb.file) return {a, diff};
  return {0, diff};
}

}  // namespace korvex::db
