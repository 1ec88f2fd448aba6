#include "lumenar/editor/structure.h"

#include <utility>

#include "korvex/server/convert.h"

namespace lumenar::editor {

namespace analysis = korvex::analysis;

std::int32_t structure_kind(korvex::db::SymbolKindCode kind) {
  if (kind == analysis::kSectionKindCode) return 3;
  return static_cast<std::int32_t>(korvex::server::to_lsp_symbol_kind(kind));
}

namespace {

std::optional<std::string> text(std::optional<wisp::WispText>& t) {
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
      if (top.next < top.item->children.size()) {
        if (top.next == 0) top.node.children.reserve(top.item->children.size());
        analysis::StructureEntry* child = &top.item->children[top.next++];
        support::Result<StructureNode> node = head(convert, *child);
        if (!node) return std::move(node).error();
        stack.push_back(Frame{child, 0, std::move(*node)});  // `top` is not used after this
        continue;
      }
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

support::Result<StructureNode> to_structure_node(analysis::Analysis& a, analysis::StructureEntry item) {
  std::vector<analysis::StructureEntry> one;
  one.push_back(std::move(item));
  support::Result<std::vector<StructureNode>> nodes = to_structure_nodes(a, std::move(one));
  if (!nodes) return std::move(nodes).error();
  return std::move(nodes->front());
}

}  // namespace lumenar::editor
