#pragma once
// Tree shapes for the grammar tests: "(Kind child ...)" per node, tokens
// left out, top-level nodes joined by blanks.

#include <string>

#include "korvex/syntax/node_kind.h"
#include "korvex/syntax/syntax_tree.h"

namespace korvex::parser::test_support {

inline std::string node_shape(const syntax::SyntaxTree& t, uint32_t n) {
  if (std::holds_alternative<syntax::TokenEvent>(t[n])) return {};
  std::string out = "(" + std::string(syntax::node_kind_name(std::get<syntax::NodeEvent>(t[n]).kind));
  for (uint32_t c : t.children(n)) {
    const std::string s = node_shape(t, c);
    if (!s.empty()) out += " " + s;
  }
  return out + ")";
}

inline std::string tree_shape(const syntax::SyntaxTree& t) {
  std::string shape;
  for (uint32_t i = 0; i < t.size(); i = t.end_of(i)) {
    const std::string s = node_shape(t, i);
    if (s.empty()) continue;
    if (!shape.empty()) shape += " ";
    shape += s;
  }
  return shape;
}

}  // namespace korvex::parser::test_support
