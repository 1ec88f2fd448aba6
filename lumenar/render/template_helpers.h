#pragma once
// The two helpers every Legacy and CHM template registry carries:
// `generator` (the product name) and `relative_path` (a file of the output
// as a URL relative to the page being rendered).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumenar/docgen/toc.h"
#include "support/error/error.h"
#include "support/handlebars/handlebars.h"
#include "support/json/value.h"

namespace lumenar::render {

class GeneratorHelper final : public support::handlebars::Helper {
 public:
  support::Status call(const support::handlebars::HelperCall& call, const support::handlebars::RenderState& state,
                       support::handlebars::Output& out) const override;
};

// {{relative_path "css/style.css" rel_path=page}}: both paths relative to
// the output folder, in Windows path rules (either separator).
class RelativePathHelper final : public support::handlebars::Helper {
 public:
  support::Status call(const support::handlebars::HelperCall& call, const support::handlebars::RenderState& state,
                       support::handlebars::Output& out) const override;
};

void register_template_helpers(support::handlebars::Registry& registry);

// The path from folder `base` to `target` as a URL with forward slashes.
// A `base` that turns back ("..") where the two part, or exactly one
// absolute path of the two, gives `target` itself.
std::string relative_url(std::string_view target, std::string_view base);

// The tree as template data, each node the object `node_value` makes, with
// "children" added where it has some. Built without recursion: a list is
// finished once all of its nodes' children lists are.
template <class NodeValue>
support::json::Value toc_tree_value(const std::vector<docgen::TocNode>& nodes, NodeValue node_value) {
  namespace json = support::json;
  struct Step {
    const std::vector<docgen::TocNode>* list;
    std::size_t next;
    json::Array done;
  };
  std::vector<Step> stack;
  stack.push_back({&nodes, 0, {}});
  while (true) {
    Step& top = stack.back();
    if (top.next < top.list->size()) {
      const docgen::TocNode& node = (*top.list)[top.next];
      if (!node.children.empty()) {
        stack.push_back({&node.children, 0, {}});
        continue;
      }
      top.done.push_back(json::Value(node_value(node)));
      ++top.next;
      continue;
    }
    json::Array finished = std::move(top.done);
    stack.pop_back();
    if (stack.empty()) return json::Value(std::move(finished));
    Step& parent = stack.back();
    json::Object o = node_value((*parent.list)[parent.next]);
    o.set("children", json::Value(std::move(finished)));
    parent.done.push_back(json::Value(std::move(o)));
    ++parent.next;
  }
}

}  // namespace lumenar::render
