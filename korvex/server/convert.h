#pragma once
// Code-insight items to protocol records: the kind tables, the file: URL of
// a source file and one conversion per item shape. Ranges leave the
// database as lines and byte columns; they are written in the encoding the
// handshake agreed, through the file's text when that is UTF-16. The
// conversions read the snapshot they are given and may unwind with the
// engine's cancellation (bodies run them under with_analysis).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/hierarchy_item.h"
#include "korvex/completion/completion.h"
#include "korvex/db/ids.h"
#include "korvex/db/symbol_index.h"
#include "korvex/server/positions.h"
#include "korvex/source/line_map.h"
#include "support/error/error.h"
#include "support/json/record.h"
#include "support/lsp/types.h"
#include "support/lsp/types_json.h"
#include "support/url/url.h"
#include "support/url/url_json.h"
#include "wisp-text/wisp_text.h"

namespace korvex::server {

// The code-insight layer's kind of an item (0-8 routines of types by
// routine kind, 9 unit, 11-20 types, 21-32 variables to parameters, 33
// keyword).
using ElementKind = std::uint8_t;

// The protocol's SymbolKind and CompletionItemKind numbers; values without
// a row (34 and above) map like 0.
std::uint32_t to_lsp_symbol_kind(ElementKind kind);
std::uint32_t to_lsp_completion_kind(ElementKind kind);
// Member visibility 0-6 (strict private to automated) as sent: automated
// goes as published.
std::uint8_t to_protocol_visibility(std::uint8_t visibility);

// ---- Protocol records (keys in protocol order; absent optionals left out).
struct Location {
  support::url::Url uri;
  support::lsp::Range range;
  bool operator==(const Location&) const = default;
};
struct SymbolLocation {
  support::url::Url uri;
  support::lsp::Range range;
  support::lsp::Range selection_range;
  bool operator==(const SymbolLocation&) const = default;
};
struct StructureLocation {
  support::url::Url uri;
  support::lsp::Range range;
  support::lsp::Range selection_range;
  std::optional<support::lsp::Range> origin_selection_range;
  bool operator==(const StructureLocation&) const = default;
};
struct WorkspaceSymbol {
  std::string name;
  std::uint32_t kind = 0;
  std::optional<std::string> container_name;
  Location location;
  bool operator==(const WorkspaceSymbol&) const = default;
};
struct TypeHierarchyItem {
  std::string name;
  std::uint32_t kind = 0;
  std::optional<std::string> detail;
  support::url::Url uri;
  support::lsp::Range range;
  support::lsp::Range selection_range;
  std::optional<std::string> data;  // the symbol key text
  bool operator==(const TypeHierarchyItem&) const = default;
};
struct LocationLink {
  std::optional<support::lsp::Range> origin_selection_range;
  support::url::Url target_uri;
  support::lsp::Range target_range;
  support::lsp::Range target_selection_range;
  bool operator==(const LocationLink&) const = default;
};
struct CompletionItem {
  std::string label;
  std::uint32_t kind = 0;
  std::string detail;
  std::optional<std::string> sort_text;
  bool operator==(const CompletionItem&) const = default;
};

// Converts for one snapshot and one position encoding. With UTF-16 the
// text and line map of the file last asked for are kept.
class LspConverter {
 public:
  LspConverter(analysis::Analysis& analysis, PositionEncoding encoding) : analysis_(analysis), encoding_(encoding) {}

  // The file: URL of the file's path; "Error file path: " and the path for
  // one that has none (a relative path).
  support::Result<support::url::Url> file_url(db::SourceFile file);
  // A database range of the file in the client's encoding.
  support::lsp::Range range(db::SourceFile file, const source::LineColRange& r);
  // A copy of the four numbers (a range already in the client's terms).
  static support::lsp::Range copy_text_range(const support::lsp::Range& r) { return r; }

  support::Result<SymbolLocation> to_symbol_location(db::SourceFile file, const source::LineColRange& range,
                                                     const source::LineColRange& selection);
  support::Result<StructureLocation> to_structure_location(db::SourceFile file, const source::LineColRange& range,
                                                           const source::LineColRange& selection);
  // The symbol at its latest location (for a routine declared in a type
  // and defined later, the definition).
  support::Result<WorkspaceSymbol> to_workspace_symbol(const db::SymbolEntry& entry);
  support::Result<TypeHierarchyItem> to_type_hierarchy_item(const analysis::HierarchyItem& item);
  // One link per target, in order.
  support::Result<std::vector<LocationLink>> to_lsp_value(const std::vector<analysis::NavTarget>& targets);
  static std::vector<CompletionItem> to_completion_item(const std::vector<completion::CompletionEntry>& items);

 private:
  analysis::Analysis& analysis_;
  PositionEncoding encoding_;
  db::SourceFile text_file_;
  std::optional<PositionCodec> codec_;
};

}  // namespace korvex::server

namespace support::json {

template <>
struct Record<korvex::server::Location> {
  using T = korvex::server::Location;
  static constexpr std::string_view name = "Location";
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::range>("range")};
};
template <>
struct Record<korvex::server::SymbolLocation> {
  using T = korvex::server::SymbolLocation;
  static constexpr std::string_view name = "SymbolLocation";
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::range>("range"),
                                     field<&T::selection_range>("selectionRange")};
};
template <>
struct Record<korvex::server::StructureLocation> {
  using T = korvex::server::StructureLocation;
  static constexpr std::string_view name = "StructureLocation";
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::range>("range"),
                                     field<&T::selection_range>("selectionRange"),
                                     field<&T::origin_selection_range>("originSelectionRange")};
};
template <>
struct Record<korvex::server::WorkspaceSymbol> {
  using T = korvex::server::WorkspaceSymbol;
  static constexpr std::string_view name = "WorkspaceSymbol";
  static constexpr std::array fields{field<&T::name>("name"), field<&T::kind>("kind"),
                                     field<&T::container_name>("containerName"), field<&T::location>("location")};
};
template <>
struct Record<korvex::server::TypeHierarchyItem> {
  using T = korvex::server::TypeHierarchyItem;
  static constexpr std::string_view name = "TypeHierarchyItem";
  static constexpr std::array fields{field<&T::name>("name"),
                                     field<&T::kind>("kind"),
                                     field<&T::detail>("detail"),
                                     field<&T::uri>("uri"),
                                     field<&T::range>("range"),
                                     field<&T::selection_range>("selectionRange"),
                                     field<&T::data>("data")};
};
template <>
struct Record<korvex::server::LocationLink> {
  using T = korvex::server::LocationLink;
  static constexpr std::string_view name = "LocationLink";
  static constexpr std::array fields{field<&T::origin_selection_range>("originSelectionRange"),
                                     field<&T::target_uri>("targetUri"), field<&T::target_range>("targetRange"),
                                     field<&T::target_selection_range>("targetSelectionRange")};
};
template <>
struct Record<korvex::server::CompletionItem> {
  using T = korvex::server::CompletionItem;
  static constexpr std::string_view name = "CompletionItem";
  static constexpr std::array fields{field<&T::label>("label"), field<&T::kind>("kind"), field<&T::detail>("detail"),
                                     field<&T::sort_text>("sortText")};
};

}  // namespace support::json
