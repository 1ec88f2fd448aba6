#pragma once
// A read-only tree of a documentation comment's XML for rendering: text
// keeps all of its whitespace (rendered Markdown depends on the space
// between "</b>" and the next word), references are resolved, and comments
// and processing instructions stay as nodes so that they can be skipped.
// Nodes live in one flat list; a node is named by its index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error/error.h"

namespace korvex::analysis {

struct DocXmlNode {
  enum class Kind : uint8_t { Element, Text, Comment, ProcessingInstruction };
  Kind kind = Kind::Text;
  std::string name;  // elements
  std::vector<std::pair<std::string, std::string>> attributes;  // values resolved
  std::string text;  // text (CDATA included), resolved
  std::vector<uint32_t> children;

  bool is_element() const { return kind == Kind::Element; }
  bool is_text() const { return kind == Kind::Text; }
  // Exact, case-sensitive.
  std::optional<std::string_view> attr(std::string_view attr_name) const;
};

class DocXmlTree {
 public:
  // One root element; nesting is capped by the reader, so walks over the
  // tree may recurse.
  static support::Result<DocXmlTree> parse(std::string_view xml);

  uint32_t root() const { return root_; }
  const DocXmlNode& node(uint32_t index) const { return nodes_[index]; }

 private:
  std::vector<DocXmlNode> nodes_;
  uint32_t root_ = 0;
};

}  // namespace korvex::analysis
