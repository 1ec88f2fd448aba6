#include "korvex/db/views.h"

#include <algorithm>

#include <fmt/format.h>

#include "korvex/db/queries.h"
#include "support/error/panic.h"

namespace korvex::db {

using engine::Interned;
using engine::Query;

namespace {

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

const std::string& text(RootDatabase& db, SourceFile file) { return fetch_SourceFile_text(db, file); }

void set_text(RootDatabase& db, SourceFile file, std::string text) {
  // A byte-order mark leads an editor's text as it leads the file on disk,
  // whose reading drops it: the text must be the same either way.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  set_SourceFile_text(db, file, std::move(text));
}

void reset_text(RootDatabase& db, SourceFile file) {
  if (!has_set_text(db, file)) return;
  unset_SourceFile_text(db, file);
}

bool has_set_text(RootDatabase& db, SourceFile file) { return is_set_SourceFile_text(db, file); }

const source::LineMap& line_map(RootDatabase& db, SourceFile file) { return fetch_SourceFile_line_map(db, file); }
}  // namespace source_file

std::string SourceFile_text_body(RootDatabase& db, const SourceFile& file) { return db.read_file(file); }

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

Loc lookup_offset(const source::SourceMap& map, source::SourcePos pos, uint32_t len) {
  const source::ResolvedRange r = map.resolve_range(pos, len);
  return Loc{r.file, r.offset, r.length};
}

std::pair<source::SourcePos, uint32_t> span_in_file(const source::SourceMap& map, source::SourcePos a,
                                                    source::SourcePos b) {
  const source::FileOffset fa = map.resolve(a);
  const source::FileOffset fb = map.resolve(b);
  const uint32_t diff = fb.offset - fa.offset;
  if (fa.file == fb.file) return {a, diff};
  return {0, diff};
}

}  // namespace korvex::db
