#pragma once
// The position and symbol request bodies: type hierarchy (prepare,
// supertypes, subtypes), the cursor requests (completion, hover,
// definition, type definition, implementation), the containing
// declaration, the two document outlines and the workspace symbol search.
// Each resolves its document, sets the code-insight cursor where the
// request needs one, asks the server's CodeInsight on a snapshot and
// converts the answer. The cursor is cleared on every way out, after the
// snapshot is dropped (a write waits for every snapshot).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/server/convert.h"
#include "korvex/server/protocol_symbols.h"
#include "korvex/server/routing.h"
#include "support/error/error.h"
#include "support/json/record.h"
#include "support/json/value.h"
#include "support/lsp/types.h"
#include "support/lsp/types_json.h"

namespace korvex::server {

class Server;

inline constexpr std::string_view kTypeHierarchyTarget = "korvex_server::server::type_hierarchy";
inline constexpr std::string_view kSymbolsTarget = "korvex_server::server::symbols";

// The document as the requests name it: the URI is kept as text, so one
// that is no file URL fails with the server's own message.
struct DocumentRef {
  std::string uri;
};
struct PositionParams {
  DocumentRef text_document;
  support::lsp::Position position;
};
struct DocumentParams {
  DocumentRef text_document;
};
struct WorkspaceSymbolParams {
  std::string query;
};
// Supertypes and subtypes read the item's "data" alone, whatever else it
// holds.
struct HierarchyParams {
  support::json::Value item;
};

support::Result<std::vector<TypeHierarchyItem>> prepare_type_hierarchy(Server& s, PositionParams p);
support::Result<std::vector<TypeHierarchyItem>> supertypes(Server& s, HierarchyParams p);
support::Result<std::vector<TypeHierarchyItem>> subtypes(Server& s, HierarchyParams p);

// {"isIncomplete": false, "items": [...]}.
support::Result<support::json::Value> completion(Server& s, PositionParams p);
// A markdown Hover without range, or null.
support::Result<support::json::Value> hover(Server& s, PositionParams p);
support::Result<std::vector<LocationLink>> goto_definition(Server& s, PositionParams p);
support::Result<std::vector<LocationLink>> goto_type_definition(Server& s, PositionParams p);
support::Result<std::vector<LocationLink>> goto_implementation(Server& s, PositionParams p);
// Zero or one link.
support::Result<std::vector<LocationLink>> containing_declaration(Server& s, PositionParams p);

support::Result<std::vector<DocumentSymbol>> document_symbol(Server& s, DocumentParams p);
support::Result<std::vector<MergedDocumentSymbol>> merged_document_symbol(Server& s, DocumentParams p);
support::Result<std::vector<WorkspaceSymbol>> workspace_symbol(Server& s, WorkspaceSymbolParams p);

// The name that heads an implementation group: U+2060 WORD JOINER, then
// the type's name.
inline constexpr std::string_view kGroupPrefix = "\xE2\x81\xA0";

// Routes the bodies: type hierarchy and containing declaration always, the
// others where the capabilities declare their provider.
void add_code_insight_routes(Router& router, const support::json::Object& capabilities);

}  // namespace korvex::server

namespace support::json {
template <>
struct Record<korvex::server::DocumentRef> {
  using T = korvex::server::DocumentRef;
  static constexpr std::string_view name = "TextDocumentIdentifier";
  static constexpr std::array fields{field<&T::uri>("uri")};
};
template <>
struct Record<korvex::server::PositionParams> {
  using T = korvex::server::PositionParams;
  static constexpr std::string_view name = "TextDocumentPositionParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument"), field<&T::position>("position")};
};
template <>
struct Record<korvex::server::DocumentParams> {
  using T = korvex::server::DocumentParams;
  static constexpr std::string_view name = "DocumentSymbolParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument")};
};
template <>
struct Record<korvex::server::WorkspaceSymbolParams> {
  using T = korvex::server::WorkspaceSymbolParams;
  static constexpr std::string_view name = "WorkspaceSymbolParams";
  static constexpr std::array fields{field<&T::query>("query")};
};
template <>
struct Record<korvex::server::HierarchyParams> {
  using T = korvex::server::HierarchyParams;
  static constexpr std::string_view name = "TypeHierarchySupertypesParams";
  static constexpr std::array fields{field<&T::item>("item")};
};
}  // namespace support::json
