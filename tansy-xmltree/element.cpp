#include "tansy-xmltree/element.h"

#include <fmt/format.h>

#include "tansy-xmltree/node_reader.h"

namespace tansy {

static_assert(std::variant_size_v<std::variant<Element, Text, CData>> == 3);
static_assert(std::is_same_v<std::variant_alternative_t<0, std::variant<Element, Text, CData>>, Element>);
static_assert(std::is_same_v<std::variant_alternative_t<1, std::variant<Element, Text, CData>>, Text>);
static_assert(std::is_same_v<std::variant_alternative_t<2, std::variant<Element, Text, CData>>, CData>);

// Written out: clang 14 crashes instantiating the defaulted form through the
// recursive variant of children.
bool Element::operator==(const Element& o) const {
  return name == o.name && attributes == o.attributes && children == o.children;
}

std::optional<std::string_view> Element::attr(std::string_view attr_name) const {
  for (const auto& [n, v] : attributes)
    if (n.view() == attr_name) return std::string_view(v);
  return std::nullopt;
}

namespace {

using support::Error;
using support::Result;

// Elements of documentation comments hold a few children: room for some
// at the first one saves moving them (each a whole element) as they come.
template <class T>
void add_child(Element& parent, T&& child) {
  if (parent.children.capacity() == 0) parent.children.reserve(4);
  parent.children.emplace_back(std::forward<T>(child));
}

// A new empty element at the end of the parent's children (or of the
// roots), where it is then filled in place. Its place stays put while it is
// open: nothing else joins its parent before it ends.
Element& new_element(std::vector<Element>& roots, std::vector<Element*>& open) {
  if (open.empty()) return roots.emplace_back();
  Element& parent = *open.back();
  if (parent.children.capacity() == 0) parent.children.reserve(4);
  return std::get<Element>(parent.children.emplace_back(std::in_place_type<Element>));
}

void write_debug(std::string& out, const Element& e);

void write_debug(std::string& out, const Node& node) {
  if (const auto* e = std::get_if<Element>(&node)) {
    out += "Element(";
    write_debug(out, *e);
    out += ')';
  } else if (const auto* t = std::get_if<Text>(&node)) {
    fmt::format_to(std::back_inserter(out), "Text({:?})", t->text);
  } else {
    fmt::format_to(std::back_inserter(out), "CData({:?})", std::get<CData>(node).text);
  }
}

void write_debug(std::string& out, const Element& e) {
  fmt::format_to(std::back_inserter(out), "Element {{ name: {:?}, attributes: {{", e.name.view());
  for (size_t i = 0; i < e.attributes.size(); ++i)
    fmt::format_to(std::back_inserter(out), "{}{:?}: {:?}", i ? ", " : "", e.attributes[i].first.view(),
                   e.attributes[i].second);
  out += "}, children: [";
  for (size_t i = 0; i < e.children.size(); ++i) {
    if (i) out += ", ";
    write_debug(out, e.children[i]);
  }
  out += "] }";
}

}  // namespace

std::string debug_string(const Element& element) {
  std::string out;
  write_debug(out, element);
  return out;
}

std::string debug_string(const Node& node) {
  std::string out;
  write_debug(out, node);
  return out;
}

Result<std::vector<Element>> build_element_tree(std::string_view xml) {
  NodeReader nodes(xml);
  std::vector<Element> roots;
  // The open elements, each in its place in the tree.
  std::vector<Element*> open;
  while (true) {
    switch (nodes.next()) {
      case NodeKind::Start: {
        Element& element = new_element(roots, open);
        element.name = wisp::WispText(nodes.name());
        element.attributes.reserve(nodes.attributes().size());
        for (const NodeAttribute& a : nodes.attributes())
          element.attributes.emplace_back(wisp::WispText(a.name), std::string(a.value));
        open.push_back(&element);
        break;
      }
      case NodeKind::End: open.pop_back(); break;
      case NodeKind::Text: add_child(*open.back(), Text{std::string(nodes.text())}); break;
      case NodeKind::CData: add_child(*open.back(), CData{std::string(nodes.text())}); break;
      case NodeKind::Done: return roots;
      case NodeKind::Failed: return nodes.error();
    }
  }
}

Result<Element> Element::parse(std::string_view xml) {
  Result<std::vector<Element>> roots = build_element_tree(xml);
  if (!roots) return std::move(roots).error();
  if (roots->empty()) return Error("No root element found");
  if (roots->size() > 1)
    return Error(fmt::format("Multiple root elements found:\n{}\n{}", debug_string((*roots)[0]),
                             debug_string((*roots)[1])));
  return std::move((*roots)[0]);
}

}  // namespace tansy
