#pragma once
// The small in-memory XML tree used to look at documentation-comment XML and
// page fragments: elements with their attributes and child nodes, no
// namespaces, no document type, only the five predefined entities.
//
// Whitespace rule for documentation text: text directly inside `pre` and
// `code` keeps its edge whitespace; other text loses leading whitespace after
// a start tag and trailing whitespace before an end tag.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/error/error.h"
#include "wisp-text/wisp_text.h"

namespace tansy {

struct Node;

struct Element {
  wisp::WispText name;  // as written, namespace prefix included
  // Document order; names are unique within an element.
  std::vector<std::pair<wisp::WispText, std::string>> attributes;
  std::vector<Node> children;

  // The single root element of `xml`.
  static support::Result<Element> parse(std::string_view xml);

  // Exact, case-sensitive lookup.
  std::optional<std::string_view> attr(std::string_view attr_name) const;

  bool operator==(const Element&) const;
};

struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};

struct CData {
  std::string text;
  bool operator==(const CData&) const = default;
};

// Adjacent text is always one Text node; CData nodes are never merged.
struct Node : std::variant<Element, Text, CData> {
  using variant::variant;
};

// The top-level elements of `xml`: none, one or several (fragments such as
// documentation comments).
support::Result<std::vector<Element>> build_element_tree(std::string_view xml);

// Debug forms: `Element { name: "a", attributes: {"x": "1"}, children: [Text("t")] }`
// and `Text("t")`, `CData("c")`, `Element(Element { ... })` for nodes.
std::string debug_string(const Element& element);
std::string debug_string(const Node& node);

}  // namespace tansy
