/*
 * Answers the editor's code-insight requests, from a client position to protocol records, and
 * registers their routes. Requests about the symbol under the cursor go through at_cursor, which
 * resolves the position on one snapshot, sets the cursor in the database, then runs the query on a
 * second snapshot that sees it. containing_declaration and the supertype and subtype walks set no
 * cursor and work on a single snapshot. Query bodies run under guarded, and each query result is
 * tested for cancellation before it is read. LspConverter then writes the results in the client's
 * position encoding.
 */
#include "korvex/server/insight_requests.h"

#include <fmt/format.h>

#include "korvex/analysis/symbol_key.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/server/code_insight.h"
#include "korvex/server/insight_support.h"
#include "korvex/server/positions.h"
#include "korvex/server/server.h"
#include "korvex/source/identifier_walk.h"
#include "support/json/record.h"

namespace korvex::server {

namespace json = support::json;
using support::Error;
using support::Result;

namespace insight {

// Builds a codec for this one lookup. The result is empty when the position lies past the last
// line. The database reads can unwind, so call it inside guarded, as containing_declaration does.
std::optional<std::uint32_t> byte_column(analysis::Analysis& a, db::SourceFile file, const support::lsp::Position& p,
                                         PositionEncoding encoding) {
  db::RootDatabase& db = a.db();
  const PositionCodec codec(db::source_file::text(db, file), db::source_file::line_map(db, file), encoding);
  return codec.byte_column(p);
}

// Finds the document's project and file, then the byte position, the cursor offset and the unit.
// The snapshot used here ends with the call, so at_cursor no longer holds it when it sets the
// cursor.
Result<ResolvedPosition> resolve_position(Server& s, std::string_view uri, const support::lsp::Position& p,
                                          CursorWalk walk) {
  auto document = s.resolve_document(uri);
  if (!document) return std::move(document).error();
  // Plain names, not a structured binding: lambdas capture them below.
  const std::uint32_t project = document->first, file = document->second;
  analysis::Analysis a = s.analysis();
  return guarded([&]() -> Result<ResolvedPosition> {
    db::RootDatabase& db = a.db();
    const db::SourceFile f(file);
    // An unreadable unit analyses as empty: say why instead of placing the
    // position in nothing.
    if (std::optional<std::string> why = db::source_file::read_error(db, f)) return Error(std::move(*why));
    const std::string& text = db::source_file::text(db, f);
    const source::LineMap& lines = db::source_file::line_map(db, f);
    const PositionCodec codec(text, lines, s.position_encoding());
    const std::optional<std::uint32_t> column = codec.byte_column(p);
    if (!column) return position_past_end_error(p, lines.line_count());
    // The line start can be dereferenced because a column was found, which means the line exists.
    // A line starting at byte 120 with column 7 gives offset 127.
    const std::uint32_t offset = *lines.line_start(p.line) + *column;
    ResolvedPosition out;
    // The position keeps the column the client asked for; only the cursor offset below is moved to
    // an edge of the identifier.
    out.position = analysis::FilePosition{db::Project(project), f, p.line, *column};
    out.cursor = walk == CursorWalk::Start ? source::find_identifier_start(text, offset)
                                           : source::find_identifier_end(text, offset);
    // May be empty when the project has no unit for the file. That is no error here; at_cursor
    // turns it into the empty answer.
    out.unit = db::resolve_project_file(db, db::Project(project), f);
    return out;
  });
}

}  // namespace insight

namespace {

using insight::CursorScope;
using insight::CursorWalk;
using insight::guarded;

// Resolves the position, sets the cursor in `mode` and runs `body(analysis,
// position)` on a snapshot taken after that. A file with no unit in the
// project sets no cursor and answers `empty`.
template <class R, class Body>
Result<R> at_cursor(Server& s, const PositionParams& p, db::KibitzMode mode, CursorWalk walk, R empty, Body&& body) {
  auto where = insight::resolve_position(s, p.text_document.uri, p.position, walk);
  if (!where) return std::move(where).error();
  if (!where->unit) return empty;
  // The scope lives until this function returns, so the cursor stays set while the body runs. The
  // snapshot must be taken after it to see the cursor, and being declared later it is also
  // destroyed first.
  CursorScope cursor(s.db(), db::Kibitz{mode, where->unit, {where->position.file, where->cursor}});
  analysis::Analysis a = s.analysis();
  return guarded([&]() -> Result<R> { return body(a, where->position); });
}

// Definition and type definition make the same goto_definition call; the mode set with the cursor
// is the only difference between them.
Result<std::vector<LocationLink>> definition_in_mode(Server& s, const PositionParams& p, db::KibitzMode mode) {
  return at_cursor(s, p, mode, CursorWalk::End, std::vector<LocationLink>{},
                   [&](analysis::Analysis& a, const analysis::FilePosition& pos) -> Result<std::vector<LocationLink>> {
                     auto targets = s.code_insight().goto_definition(a, pos);
                     // A cancelled result has no value to read, so this test has to come before
                     // the dereference. The other handlers follow the same order.
                     if (targets.is_cancelled()) return canceled_error();
                     return LspConverter(a, s.position_encoding()).to_lsp_value(*targets);
                   });
}

// The package an implementation or subtype search covers: the active
// project's when one is active, else the package of the symbol's unit.
db::Package search_package(Server& s, db::RootDatabase& db, db::UnitInfo unit) {
  // Project id 0 means that no project is active.
  if (s.active_project() != 0) return db::project_package(db, db::Project(s.active_project()));
  return db::unit_info::package(db, unit);
}

}  // namespace

// The one request here that moves the cursor to the start of the identifier; the others that set a
// cursor use its end. A file without a unit still gets the list object, with no items in it.
Result<json::Value> completion(Server& s, PositionParams p) {
  auto items = at_cursor(s, p, db::KibitzMode::Completion, CursorWalk::Start, std::vector<CompletionItem>{},
                         [&](analysis::Analysis& a,
                             const analysis::FilePosition& pos) -> Result<std::vector<CompletionItem>> {
                           auto entries = s.code_insight().completions(a, pos);
                           if (entries.is_cancelled()) return canceled_error();
                           return LspConverter::to_completion_item(*entries);
                         });
  if (!items) return std::move(items).error();
  auto value = json::to_value(*items);
  if (!value) return std::move(value).error();
  json::Object list;
  // Tells the client that the list is whole, so it can go on filtering it as the user types
  // without asking again.
  list.append("isIncomplete", false);
  list.append("items", std::move(value).value());
  return json::Value(std::move(list));
}

Result<json::Value> hover(Server& s, PositionParams p) {
  return at_cursor(s, p, db::KibitzMode::Hover, CursorWalk::End, json::Value(),
                   [&](analysis::Analysis& a, const analysis::FilePosition& pos) -> Result<json::Value> {
                     auto text = s.code_insight().hover(a, pos);
                     if (text.is_cancelled()) return canceled_error();
                     // Two layers are unwrapped here: the outer one tells whether the query was
                     // cancelled, the inner one whether there is any hover text. Without text the
                     // answer is the same default value as for a file with no unit.
                     if (!*text) return json::Value();
                     json::Object contents;
                     contents.append("kind", "markdown");
                     contents.append("value", std::move(**text));
                     json::Object out;
                     out.append("contents", std::move(contents));
                     return json::Value(std::move(out));
                   });
}

Result<std::vector<LocationLink>> goto_definition(Server& s, PositionParams p) {
  return definition_in_mode(s, p, db::KibitzMode::Definition);
}

Result<std::vector<LocationLink>> goto_type_definition(Server& s, PositionParams p) {
  return definition_in_mode(s, p, db::KibitzMode::TypeDefinition);
}

// Works in two phases on two snapshots, and the encoded key text is all that passes from the first
// to the second.
Result<std::vector<LocationLink>> goto_implementation(Server& s, PositionParams p) {
  // The symbol is found in the parse that stops at the cursor, then looked
  // up again by its key in the full parse, with the cursor cleared.
  auto key = at_cursor(s, p, db::KibitzMode::Implementation, CursorWalk::End, std::optional<std::string>(),
                       [&](analysis::Analysis& a,
                           const analysis::FilePosition& pos) -> Result<std::optional<std::string>> {
                         auto item = s.code_insight().prepare_type_hierarchy(a, pos);
                         if (item.is_cancelled()) return canceled_error();
                         if (!*item || !(*item)->unit) return std::optional<std::string>();
                         return std::optional<std::string>(
                             analysis::encode_symbol_key(a.db(), (*item)->unit, (*item)->key));
                       });
  if (!key) return std::move(key).error();
  // No key covers three cases: the file has no unit, nothing was found at the cursor, or the item
  // found has no unit. Each gives an empty list, not an error.
  if (!*key) return std::vector<LocationLink>{};
  // Taken after at_cursor has returned and its cursor scope has ended; a snapshot taken earlier
  // would still see the parse that stops at the cursor.
  analysis::Analysis a = s.analysis();
  return guarded([&]() -> Result<std::vector<LocationLink>> {
    auto decoded = a.decode_symbol_key(**key);
    if (decoded.is_cancelled()) return canceled_error();
    // The key may not lead to a unit in this snapshot, which again means no implementations.
    if (!decoded->unit) return std::vector<LocationLink>{};
    const db::Package package = search_package(s, a.db(), decoded->unit);
    auto targets = s.code_insight().goto_implementation(a, decoded->unit, decoded->key, package);
    if (targets.is_cancelled()) return canceled_error();
    return LspConverter(a, s.position_encoding()).to_lsp_value(*targets);
  });
}

// Looks up the position directly on one snapshot. Unlike resolve_position, it answers a position
// past the end with an empty list instead of an error.
Result<std::vector<LocationLink>> containing_declaration(Server& s, PositionParams p) {
  auto document = s.resolve_document(p.text_document.uri);
  if (!document) return std::move(document).error();
  // Plain names, not a structured binding: lambdas capture them below.
  const std::uint32_t project = document->first, file = document->second;
  analysis::Analysis a = s.analysis();
  return guarded([&]() -> Result<std::vector<LocationLink>> {
    // No cursor and no offset: a line past the last one holds no declaration.
    const std::optional<std::uint32_t> column =
        insight::byte_column(a, db::SourceFile(file), p.position, s.position_encoding());
    if (!column) return std::vector<LocationLink>{};
    const analysis::FilePosition pos{db::Project(project), db::SourceFile(file), p.position.line, *column};
    auto found = s.code_insight().containing_declaration(a, pos);
    if (found.is_cancelled()) return canceled_error();
    // An empty file id means that no declaration encloses the position.
    if (!found->file) return std::vector<LocationLink>{};
    analysis::NavTarget target;
    target.file = found->file;
    target.range = found->range;
    target.selection_range = found->selection_range;
    // The single target is wrapped in a vector so that it takes the same conversion as the
    // definition requests.
    return LspConverter(a, s.position_encoding()).to_lsp_value({target});
  });
}

// Answers with no item or exactly one. The item's data holds the symbol key, which the client
// sends back to ask for supertypes or subtypes.
Result<std::vector<TypeHierarchyItem>> prepare_type_hierarchy(Server& s, PositionParams p) {
  return at_cursor(
      s, p, db::KibitzMode::TypeHierarchy, CursorWalk::End, std::vector<TypeHierarchyItem>{},
      [&](analysis::Analysis& a, const analysis::FilePosition& pos) -> Result<std::vector<TypeHierarchyItem>> {
        auto item = s.code_insight().prepare_type_hierarchy(a, pos);
        if (item.is_cancelled()) return canceled_error();
        if (!*item) return std::vector<TypeHierarchyItem>{};
        auto converted = LspConverter(a, s.position_encoding()).to_type_hierarchy_item(**item);
        if (!converted) return std::move(converted).error();
        return std::vector<TypeHierarchyItem>{std::move(converted).value()};
      });
}

namespace {

// Up asks for supertypes, Down for subtypes.
enum class Direction : std::uint8_t { Up, Down };

// Keeps nothing between requests: the symbol is found again from the key in the item the client
// returns, so neither a position nor a cursor is needed.
Result<std::vector<TypeHierarchyItem>> walk_hierarchy(Server& s, const HierarchyParams& p, Direction direction) {
  analysis::Analysis a = s.analysis();
  // The item comes from the client as plain JSON, so its shape is checked first. An item that is
  // no object, or whose data is missing or not a string, gives an empty list.
  const json::Value* data = p.item.is_object() ? p.item.as_object().find("data") : nullptr;
  if (!data || !data->is_string()) return std::vector<TypeHierarchyItem>{};
  return guarded([&]() -> Result<std::vector<TypeHierarchyItem>> {
    auto decoded = a.decode_symbol_key(data->as_string());
    if (decoded.is_cancelled()) return canceled_error();
    // A key that leads to no unit is logged and answered with an empty list, so the client sees no
    // error.
    if (!decoded->unit) {
      support::log::error(kTypeHierarchyTarget, "Failed to decode symbol key: '{}'", data->as_string());
      return std::vector<TypeHierarchyItem>{};
    }
    // Only the downward search takes a package, which sets where subtypes are looked for.
    auto items = direction == Direction::Up
                     ? s.code_insight().supertypes(a, decoded->unit, decoded->key)
                     : s.code_insight().subtypes(a, decoded->unit, decoded->key,
                                                 search_package(s, a.db(), decoded->unit));
    if (items.is_cancelled()) return canceled_error();
    // One converter serves the whole loop, so with UTF-16 neighbouring items from the same file
    // share its text and line map.
    LspConverter convert(a, s.position_encoding());
    std::vector<TypeHierarchyItem> out;
    out.reserve(items->size());
    for (const analysis::HierarchyItem& item : *items) {
      auto converted = convert.to_type_hierarchy_item(item);
      // One item that cannot be converted fails the whole request, as in to_lsp_value.
      if (!converted) return std::move(converted).error();
      out.push_back(std::move(converted).value());
    }
    return out;
  });
}

}  // namespace

Result<std::vector<TypeHierarchyItem>> supertypes(Server& s, HierarchyParams p) {
  return walk_hierarchy(s, p, Direction::Up);
}

Result<std::vector<TypeHierarchyItem>> subtypes(Server& s, HierarchyParams p) {
  return walk_hierarchy(s, p, Direction::Down);
}

// Call it with the capabilities announced to the client, so that the gated routes match what was
// offered.
void add_code_insight_routes(Router& r, const json::Object& caps) {
  auto gated = [&](std::string_view provider, std::string_view method, RequestHandler handler) {
    // Only the presence of the key counts, not its value: a provider that is to be left out must
    // be absent from caps.
    if (caps.find(provider)) r.add_request_route(method, handler);
  };
  gated("documentSymbolProvider", "textDocument/documentSymbol", request_handler<&document_symbol>);
  gated("documentSymbolProvider", "tarnwell/textDocument/mergedDocumentSymbol",
        request_handler<&merged_document_symbol>);
  gated("workspaceSymbolProvider", "workspace/symbol", request_handler<&workspace_symbol>);
  gated("hoverProvider", "textDocument/hover", request_handler<&hover>);
  gated("definitionProvider", "textDocument/definition", request_handler<&goto_definition>);
  gated("typeDefinitionProvider", "textDocument/typeDefinition", request_handler<&goto_type_definition>);
  gated("implementationProvider", "textDocument/implementation", request_handler<&goto_implementation>);
  gated("completionProvider", "textDocument/completion", request_handler<&completion>);
  // The type hierarchy and containing declaration routes depend on no key in caps and are added
  // every time.
  r.add_request_route("textDocument/prepareTypeHierarchy", request_handler<&prepare_type_hierarchy>);
  r.add_request_route("typeHierarchy/supertypes", request_handler<&supertypes>);
  r.add_request_route("typeHierarchy/subtypes", request_handler<&subtypes>);
  r.add_request_route("tarnwell/textDocument/containingDeclaration", request_handler<&containing_declaration>);
}

}  // namespace korvex::server
