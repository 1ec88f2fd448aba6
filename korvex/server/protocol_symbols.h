#pragma once
// The outline records the server writes: the protocol's hierarchical
// DocumentSymbol and the server's own MergedDocumentSymbol, which names the
// file of every symbol so one tree can hold symbols of several files (an
// include file's beside the unit's). Keys in protocol order; absent
// optionals are left out, a present empty list is written as [].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json/record.h"
#include "support/lsp/types.h"
#include "support/url/url.h"
#include "wisp-text/wisp_text.h"

namespace korvex::server {

struct DocumentSymbol {
  std::string name;
  std::optional<std::string> detail;
  std::uint32_t kind = 0;
  support::lsp::Range range;
  support::lsp::Range selection_range;
  std::optional<std::vector<DocumentSymbol>> children;
  bool operator==(const DocumentSymbol&) const = default;
};

struct MergedDocumentSymbol {
  wisp::WispText name;
  std::optional<wisp::WispText> detail;
  std::uint32_t kind = 0;
  std::optional<std::vector<std::uint32_t>> tags;
  support::url::Url uri;
  support::lsp::Range range;
  support::lsp::Range selection_range;
  std::optional<std::vector<MergedDocumentSymbol>> children;
  bool operator==(const MergedDocumentSymbol&) const = default;
};

// Written by hand: the records nest themselves. The depth is that of the
// outline, which the parser's nesting limit bounds.
support::json::Value document_symbol_value(const DocumentSymbol& s);
support::json::Value merged_document_symbol_value(const MergedDocumentSymbol& s);

}  // namespace korvex::server

namespace support::json {
template <>
struct Encode<korvex::server::DocumentSymbol> {
  static support::Status write(const korvex::server::DocumentSymbol& s, Value& out) {
    out = korvex::server::document_symbol_value(s);
    return {};
  }
};
template <>
struct Encode<korvex::server::MergedDocumentSymbol> {
  static support::Status write(const korvex::server::MergedDocumentSymbol& s, Value& out) {
    out = korvex::server::merged_document_symbol_value(s);
    return {};
  }
};
}  // namespace support::json
