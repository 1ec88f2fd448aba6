/*
 * Builds JSON trees from outline symbols, one function per record type, each calling itself for
 * the children. Keys appear in the order of the append calls, so moving a call changes the output.
 */
#include "korvex/server/protocol_symbols.h"

#include "support/lsp/types_json.h"
#include "support/url/url_json.h"

namespace korvex::server {

namespace json = support::json;

namespace {
// Drops the encoder's Status so that the result can be appended directly.
json::Value range_value(const support::lsp::Range& r) {
  json::Value v;
  (void)json::Encode<support::lsp::Range>::write(r, v);
  return v;
}

json::Value tags_value(const std::vector<std::uint32_t>& tags) {
  json::Array a;
  a.reserve(tags.size());
  // Widened to 64 bits, as `kind` is below, before becoming a JSON number.
  for (std::uint32_t t : tags) a.emplace_back(static_cast<std::uint64_t>(t));
  return json::Value(std::move(a));
}
}  // namespace

json::Value document_symbol_value(const DocumentSymbol& s) {
  json::Object o;
  o.append("name", s.name);
  if (s.detail) o.append("detail", *s.detail);
  o.append("kind", static_cast<std::uint64_t>(s.kind));
  o.append("range", range_value(s.range));
  o.append("selectionRange", range_value(s.selection_range));
  if (s.children) {
    json::Array children;
    children.reserve(s.children->size());
    // Each child's subtree is finished before it is added, and siblings keep their order.
    for (const DocumentSymbol& c : *s.children) children.push_back(document_symbol_value(c));
    o.append("children", json::Value(std::move(children)));
  }
  return json::Value(std::move(o));
}

json::Value merged_document_symbol_value(const MergedDocumentSymbol& s) {
  json::Object o;
  o.append("name", std::string(s.name.str()));
  if (s.detail) o.append("detail", std::string(s.detail->str()));
  o.append("kind", static_cast<std::uint64_t>(s.kind));
  if (s.tags) o.append("tags", tags_value(*s.tags));
  // Written for every node, nested ones included, since a child may come from another file than
  // its parent.
  o.append("uri", s.uri.str());
  o.append("range", range_value(s.range));
  o.append("selectionRange", range_value(s.selection_range));
  if (s.children) {
    json::Array children;
    children.reserve(s.children->size());
    for (const MergedDocumentSymbol& c : *s.children) children.push_back(merged_document_symbol_value(c));
    o.append("children", json::Value(std::move(children)));
  }
  return json::Value(std::move(o));
}

}  // namespace korvex::server
