#include "lumenar/editor/elements.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "korvex/db/parse_queries.h"
#include "korvex/db/queries.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/server/convert.h"
#include "korvex/types/sym.h"
#include "lumenar/editor/doc_comments.h"
#include "lumenar/editor/structure.h"

namespace lumenar::editor {

namespace db = korvex::db;
namespace ks = korvex::server;
namespace source = korvex::source;
namespace types = korvex::types;
using support::Error;
using support::Result;

namespace {

struct Document {
  db::Project project;
  db::SourceFile file;
};

Result<Document> resolve(ks::Server& server, const TextDocumentIdentifier& doc) {
  auto found = server.resolve_document(doc.uri.str());
  if (!found) return std::move(found).error();
  return Document{db::Project(found->first), db::SourceFile(found->second)};
}

// The whole line of the position.
support::lsp::Range line_range(std::uint32_t line) { return {{line, 0}, {line + 1, 0}}; }

// Locations keep the database's byte columns.
Result<SymbolLocation> location_of(korvex::analysis::Analysis& a, const db::SymbolRange& r) {
  ks::LspConverter convert(a, ks::PositionEncoding::Utf8);
  return convert.to_symbol_location(r.file, r.range, r.selection_range);
}

// The declaration's most recent location; a null file when it has none.
db::SymbolRange latest_range(db::RootDatabase& d, types::Sym sym, const korvex::sema::UnitLocTable& loc,
                             const source::SourceMap& map) {
  const source::LocKeyEntry* entry = loc.find(sym);
  if (entry == nullptr || !entry->latest) return {};
  return db::symbol_range(d, loc.record(entry->latest), map);
}

// The symbol whose declaration encloses `offset` of the main file: the
// innermost one that is not local to a routine, else the last local one
// met. Records of included files are passed over: the document is the
// unit's main file, so their lines say nothing about the caret.
types::Sym enclosing_symbol(db::TypesDb& t, const korvex::sema::UnitLocTable& loc, const source::SourceMap& map,
                            std::uint32_t offset) {
  const std::uint64_t main_end = map.main_len() + 1;  // position of the main text's end
  types::Sym remembered;
  for (const auto& record : loc.records()) {
    if (!record.key) continue;
    if (record.a == 0 || record.b < record.a || record.b > main_end) continue;
    const std::uint32_t start = record.a - 1, end = record.b - 1;
    if (offset < start || offset > end) continue;
    const types::Sym parent = types::sym::parent(t, record.key);
    if (!parent || !types::kind_is_method(types::sym::kind(t, parent))) return record.key;
    remembered = record.key;
  }
  return remembered;
}

// The character is a byte count added to the line's start, whatever
// encoding the client negotiated. A caret past the line's text (an editor's
// virtual space) stays at the line's end instead of running into the lines
// below. None past the last line.
std::optional<std::uint32_t> caret_offset(db::RootDatabase& d, db::SourceFile file, std::uint32_t line,
                                          std::uint32_t character) {
  const source::LineMap& lines = db::source_file::line_map(d, file);
  const std::optional<std::uint32_t> start = lines.line_start(line);
  if (!start) return std::nullopt;
  const std::string& text = db::source_file::text(d, file);
  std::uint64_t end = text.size();
  if (const std::optional<std::uint32_t> next = lines.line_start(line + 1); next && *next > *start) {
    end = *next - 1;  // the line feed
    if (end > *start && text[end - 1] == '\r') --end;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{*start} + character, end));
}

}  // namespace

Result<ks::JsonText> document_structure_json(korvex::analysis::Analysis& a, db::Project project, db::SourceFile file,
                                             std::size_t max_entries) {
  korvex::analysis::StructureOptions options;
  options.max_entries = max_entries;
  options.with_docs = false;  // the structure view shows no comments
  // A unit that could not be read (one too large to analyse among them)
  // would answer as an empty unit: say why instead.
  auto unread = a.run([&](db::RootDatabase& d) { return db::source_file::read_error(d, file); });
  if (unread.is_cancelled()) return ks::canceled_error();
  if (*unread) return Error(std::move(**unread));
  auto entries = a.run([&](db::RootDatabase& d) {
    return korvex::analysis::document_structure(d, project, file, options);
  });
  if (entries.is_cancelled()) return ks::canceled_error();
  if (!*entries) {
    auto path = a.run([&](db::RootDatabase& d) { return db::source_file::path(d, file); });
    if (path.is_cancelled()) return ks::canceled_error();
    return Error(fmt::format("The structure of unit `{}` has more than {} declarations; it is too large to send",
                             *path, max_entries));
  }
  ks::JsonText out;
  if (support::Status written = write_structure_json(a, **entries, out.text); !written)
    return std::move(written).error();
  return out;
}

Result<ks::JsonText> handle_document_structure(ks::Server& server, DocumentStructureParams params) {
  auto doc = resolve(server, params.text_document);
  if (!doc) return std::move(doc).error();
  auto a = server.analysis();
  return document_structure_json(a, doc->project, doc->file);
}

Result<EnclosingElementResponse> find_enclosing_element(korvex::analysis::Analysis& a, db::Project project,
                                                        db::SourceFile file, std::uint32_t line,
                                                        std::uint32_t character) {
  auto found = a.run([&](db::RootDatabase& d) -> std::pair<types::Sym, db::SymbolRange> {
    const db::Unit unit = db::unit_module::unit(d, db::resolve_project_unit(d, project, file));
    const std::optional<source::SourceMap>& map = db::unit::source_map(d, unit);
    if (!map || map->main_file() != file) return {};
    const std::optional<std::uint32_t> offset = caret_offset(d, file, line, character);
    if (!offset) return {};
    const korvex::sema::UnitLocTable& loc = db::unit::loc(d, unit);
    db::TypesDb t(d);
    const types::Sym sym = enclosing_symbol(t, loc, *map, *offset);
    if (!sym) return {};
    return {sym, latest_range(d, sym, loc, *map)};
  });
  if (found.is_cancelled()) return ks::canceled_error();
  EnclosingElementResponse out;
  out.range = line_range(line);
  const types::Sym sym = found->first;
  const db::SymbolRange& range = found->second;
  if (!sym || !range.file) return out;
  auto id = a.run([&](db::RootDatabase& d) {
    db::TypesDb t(d);
    return korvex::display::element_id(t, sym);
  });
  if (id.is_cancelled()) return ks::canceled_error();
  auto location = location_of(a, range);
  if (!location) return std::move(location).error();
  out.element = ElementInfo{std::move(id).value(), std::move(*location)};
  return out;
}

Result<EnclosingElementResponse> handle_enclosing_element(ks::Server& server, TextDocumentPositionParams params) {
  auto doc = resolve(server, params.text_document);
  if (!doc) return std::move(doc).error();
  auto a = server.analysis();
  return find_enclosing_element(a, doc->project, doc->file, params.position.line, params.position.character);
}

Result<std::optional<SymbolLocation>> resolve_element(korvex::analysis::Analysis& a, db::Project project,
                                                      db::SourceFile file, std::string_view element_id) {
  auto found = a.run([&](db::RootDatabase& d) -> db::SymbolRange {
    const db::Unit unit = db::unit_module::unit(d, db::resolve_project_unit(d, project, file));
    // Compared by text rather than interned: an id that names nothing
    // (whatever a client sends) must not stay in the database's interner.
    const db::IdMap& keys = db::fetch_Unit_sym_key_map(d, unit);
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& entry) {
      return d.lookup_sym_key(types::SymKey(entry.first)).view() == element_id;
    });
    if (it == keys.end()) return {};
    const std::optional<source::SourceMap>& map = db::unit::source_map(d, unit);
    if (!map) return {};
    return latest_range(d, types::Sym(it->second), db::unit::loc(d, unit), *map);
  });
  if (found.is_cancelled()) return ks::canceled_error();
  if (!found->file) return std::optional<SymbolLocation>();
  auto location = location_of(a, *found);
  if (!location) return std::move(location).error();
  return std::optional<SymbolLocation>(std::move(*location));
}

Result<std::optional<SymbolLocation>> handle_resolve_element(ks::Server& server, ResolveElementParams params) {
  auto doc = resolve(server, params.text_document);
  if (!doc) return std::move(doc).error();
  auto a = server.analysis();
  return resolve_element(a, doc->project, doc->file, params.element_id);
}

Result<std::vector<support::lsp::Range>> handle_doc_comment_folding_range(ks::Server& server,
                                                                          DocCommentFoldingRangeParams params) {
  auto doc = resolve(server, params.text_document);
  if (!doc) return std::move(doc).error();
  auto a = server.analysis();
  auto ranges = a.run([&](db::RootDatabase& d) { return doc_comment_ranges(d, doc->project, doc->file); });
  if (ranges.is_cancelled()) return ks::canceled_error();
  if (!*ranges) return std::move(*ranges).error();
  std::vector<support::lsp::Range> out;
  out.reserve((*ranges)->size());
  for (const DocCommentRange& r : **ranges)
    out.push_back({{r.start_line, r.start_column}, {r.end_line, r.end_column}});
  return out;
}

}  // namespace lumenar::editor
