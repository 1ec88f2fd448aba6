/*
 * Turns document structure entries into what the editor receives, either as node records or
 * directly as JSON text. Both routes walk the entry tree depth first with a stack of their own
 * instead of recursion, and both stop at the first entry whose location cannot be converted. They
 * share the kind mapping and the Utf8 converter, but each lists the node's members separately. A
 * member added to or changed in one route therefore has to be changed in the other too, or the two
 * answers drift apart.
 */
#include "lumenar/editor/structure.h"

#include <utility>

#include <absl/container/flat_hash_map.h>

#include "korvex/server/convert.h"
#include "support/json/write.h"

namespace lumenar::editor {

namespace analysis = korvex::analysis;

std::int32_t structure_kind(korvex::db::SymbolKindCode kind) {
  if (kind == analysis::kSectionKindCode) return 3;
  return static_cast<std::int32_t>(korvex::server::to_lsp_symbol_kind(kind));
}

namespace {

std::optional<std::string> text(std::optional<wisp::WispText>& t) {
  // A text that is present but empty stays present; only a missing one becomes nullopt.
  if (!t) return std::nullopt;
  return std::string(t->view());
}

// The node of an entry without its children.
support::Result<StructureNode> head(korvex::server::LspConverter& convert, analysis::StructureEntry& item) {
  support::Result<SymbolLocation> location =
      convert.to_symbol_location(item.location.file, item.location.range, item.location.selection_range);
  if (!location) return std::move(location).error();
  StructureNode node;
  node.name = std::string(item.name.view());
  node.kind = structure_kind(item.kind);
  node.visibility = korvex::server::to_protocol_visibility(item.visibility);
  node.detail = text(item.detail);
  node.location = std::move(*location);
  node.element_id = text(item.element_id);
  node.cref = text(item.cref);
  node.is_overload = item.is_overload;
  item.doc.reset();  // not shown in the structure view
  return node;
}

}  // namespace

support::Result<std::vector<StructureNode>> to_structure_nodes(analysis::Analysis& a,
                                                               std::vector<analysis::StructureEntry> items) {
  // Ranges are passed on unchanged: the byte columns of the database.
  korvex::server::LspConverter convert(a, korvex::server::PositionEncoding::Utf8);
  // `item` points into the caller's entry tree, whose vectors are not resized during the walk, so
  // it stays valid. `next` is the index of the first child not yet visited, and `node` collects
  // the finished children.
  struct Frame {
    analysis::StructureEntry* item;
    std::size_t next = 0;
    StructureNode node;
  };
  std::vector<StructureNode> out;
  out.reserve(items.size());
  std::vector<Frame> stack;
  for (analysis::StructureEntry& root : items) {
    support::Result<StructureNode> first = head(convert, root);
    if (!first) return std::move(first).error();
    stack.push_back(Frame{&root, 0, std::move(*first)});
    while (!stack.empty()) {
      Frame& top = stack.back();
      // One child is started per pass, and `next` moves on before the child is pushed, so the
      // parent resumes at the following one. For a root with children A and B: A is pushed with
      // `next` at 1, finished and moved into the root, then B with `next` at 2, and then the root
      // itself goes to `out`.
      if (top.next < top.item->children.size()) {
        if (top.next == 0) top.node.children.reserve(top.item->children.size());
        analysis::StructureEntry* child = &top.item->children[top.next++];
        support::Result<StructureNode> node = head(convert, *child);
        if (!node) return std::move(node).error();
        stack.push_back(Frame{child, 0, std::move(*node)});  // `top` is not used after this
        continue;
      }
      // The node has to leave the frame before the pop destroys it; after the pop, the top of the
      // stack is its parent.
      StructureNode done = std::move(top.node);
      stack.pop_back();
      if (stack.empty())
        out.push_back(std::move(done));
      else
        stack.back().node.children.push_back(std::move(done));
    }
  }
  return out;
}

namespace {

void append_structure_number(std::string& out, std::uint64_t n) {
  // The largest 64-bit value has 20 digits, so the buffer cannot overflow.
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // Digits come out last first, so they are written backwards from the end: 305 stores 5, 0, 3.
  // Testing after the step makes zero give "0" rather than nothing.
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(p, end);
}

void append_structure_range(std::string& out, const support::lsp::Range& r) {
  out += "{\"start\":{\"line\":";
  append_structure_number(out, r.start.line);
  out += ",\"character\":";
  append_structure_number(out, r.start.character);
  out += "},\"end\":{\"line\":";
  append_structure_number(out, r.end.line);
  out += ",\"character\":";
  append_structure_number(out, r.end.character);
  out += "}}";
}

// The node's members before "children", without the closing brace.
support::Status append_structure_head(std::string& out, korvex::server::LspConverter& convert,
                                      absl::flat_hash_map<std::uint32_t, std::string>& uris,
                                      const analysis::StructureEntry& item) {
  const korvex::db::SymbolRange& at = item.location;
  // The cache holds each URL already quoted and escaped, keyed by file id, which is why it is
  // appended raw below.
  auto uri = uris.find(at.file.value);
  if (uri == uris.end()) {
    support::Result<support::url::Url> url = convert.file_url(at.file);
    if (!url) return std::move(url).error();
    std::string quoted;
    support::json::append_quoted(quoted, url->str());
    uri = uris.emplace(at.file.value, std::move(quoted)).first;
  }
  out += "{\"name\":";
  support::json::append_quoted(out, item.name.view());
  out += ",\"kind\":";
  append_structure_number(out, static_cast<std::uint64_t>(structure_kind(item.kind)));
  out += ",\"visibility\":";
  append_structure_number(out, korvex::server::to_protocol_visibility(item.visibility));
  // Absent optional texts leave out their key altogether instead of writing null.
  if (item.detail) {
    out += ",\"detail\":";
    support::json::append_quoted(out, item.detail->view());
  }
  out += ",\"location\":{\"uri\":";
  out += uri->second;
  out += ",\"range\":";
  append_structure_range(out, convert.range(at.file, at.range));
  out += ",\"selectionRange\":";
  append_structure_range(out, convert.range(at.file, at.selection_range));
  out += '}';
  if (item.element_id) {
    out += ",\"elementId\":";
    support::json::append_quoted(out, item.element_id->view());
  }
  if (item.cref) {
    out += ",\"cref\":";
    support::json::append_quoted(out, item.cref->view());
  }
  out += item.is_overload ? ",\"isOverload\":true" : ",\"isOverload\":false";
  return {};
}

}  // namespace

support::Status write_structure_json(analysis::Analysis& a, const std::vector<analysis::StructureEntry>& items,
                                     std::string& out) {
  korvex::server::LspConverter convert(a, korvex::server::PositionEncoding::Utf8);
  absl::flat_hash_map<std::uint32_t, std::string> uris;
  struct Frame {
    const std::vector<analysis::StructureEntry>* list;
    std::size_t next = 0;
  };
  // From here on a failure leaves an unfinished array in `out`, so a caller must drop the appended
  // text on error.
  out += '[';
  std::vector<Frame> stack{{&items}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    // Also true at once for an empty `items`, which gives "[]".
    if (top.next == top.list->size()) {
      stack.pop_back();
      // A node's children close its array and the node; the roots, the answer.
      out += stack.empty() ? "]" : "]}";
      continue;
    }
    if (top.next != 0) out += ',';
    // The reference is into the entry list, not the stack, so it outlives a push.
    const analysis::StructureEntry& item = (*top.list)[top.next++];
    SUPPORT_TRY(append_structure_head(out, convert, uris, item));
    // A leaf gets no "children" key and is closed here, so only nodes with children push a frame.
    // A root A with one child B becomes [{A,"children":[{B}]}].
    if (item.children.empty()) {
      out += '}';
      continue;
    }
    out += ",\"children\":[";
    stack.push_back(Frame{&item.children});  // `top` is not used after this
  }
  return {};
}

support::Result<StructureNode> to_structure_node(analysis::Analysis& a, analysis::StructureEntry item) {
  std::vector<analysis::StructureEntry> one;
  one.push_back(std::move(item));
  support::Result<std::vector<StructureNode>> nodes = to_structure_nodes(a, std::move(one));
  if (!nodes) return std::move(nodes).error();
  // One entry in means exactly one root out on success, so `front` exists.
  return std::move(nodes->front());
}

}  // namespace lumenar::editor
