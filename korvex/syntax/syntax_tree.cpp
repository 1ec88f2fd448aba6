#include "korvex/syntax/syntax_tree.h"

#include <algorithm>

#include "support/error/panic.h"

namespace korvex::syntax {

std::optional<uint32_t> SyntaxTree::parent(uint32_t i) const {
  const uint32_t off = parent_offset(events_[i]);
  if (off == 0) return std::nullopt;
  return i - off;
}

uint32_t SyntaxTree::end_of(uint32_t n) const {
  if (const auto* node = std::get_if<NodeEvent>(&events_[n])) return n + node->finish_offset;
  return n + 1;
}

std::vector<uint32_t> SyntaxTree::children(uint32_t n) const {
  std::vector<uint32_t> out;
  const uint32_t end = end_of(n);
  for (uint32_t i = n + 1; i < end;) {
    out.push_back(i);
    const uint32_t next = end_of(i);
    i = next > i ? next : i + 1;
  }
  return out;
}

uint32_t TreeBuilder::visible(uint32_t index) const {
  const auto* n = std::get_if<NodeEvent>(&events_[index]);
  return n && n->parent_offset != 0 ? n->parent_offset - 1 : index;
}

bool TreeBuilder::is_wrapper(uint32_t index) const {
  return std::binary_search(wraps_.begin(), wraps_.end(), Wrap{0, index},
                            [](const Wrap& a, const Wrap& b) { return a.node < b.node; });
}

void TreeBuilder::start_node(NodeKind kind) {
  const uint32_t index = position();
  events_.emplace_back(NodeEvent{kind, 0, 0});
  parents_.push_back(Open{index, index});
}

void TreeBuilder::token(lexer::TokenKind kind, source::SourcePos start, uint32_t length) {
  events_.emplace_back(TokenEvent{kind, 0, start, length});
}

void TreeBuilder::finish_node() {
  if (parents_.empty()) support::panic("finish_node called without start_node");
  const uint32_t index = parents_.back().node;
  parents_.pop_back();
  std::get<NodeEvent>(events_[index]).finish_offset = position();
}

void TreeBuilder::finish_node_at(uint32_t end_index) {
  if (parents_.empty()) support::panic("finish_node called without start_node");
  const uint32_t index = parents_.back().node;
  auto& node = std::get<NodeEvent>(events_[index]);
  if (node.finish_offset != 0) support::panic("assertion failed: finish_offset.is_none()");
  if (!(end_index > index && end_index <= position()))
    support::panic("assertion failed: end_index > start && end_index <= self.events.len()");
  parents_.pop_back();
  node.finish_offset = end_index;
}

void TreeBuilder::set_kind(uint32_t index, NodeKind kind) {
  auto* node = index < position() ? std::get_if<NodeEvent>(&events_[visible(index)]) : nullptr;
  if (!node || node->kind != NodeKind::None) support::panic("assertion failed: *kind == NodeKind::None");
  node->kind = kind;
}

void TreeBuilder::start_node_at(uint32_t index, NodeKind kind) {
  const bool is_node =
      index < position() && std::holds_alternative<NodeEvent>(events_[index]) && !is_wrapper(index);
  if (!is_node) support::panic("assertion failed: matches!(self.events[index], Event::Node { .. })");
  if (!parents_.empty() && !(parents_.back().start < index)) support::panic("assertion failed: last < index");
  const uint32_t node = position();
  events_.emplace_back(NodeEvent{kind, 0, 0});
  std::get<NodeEvent>(events_[index]).parent_offset = node + 1;
  wraps_.push_back(Wrap{index, node});
  parents_.push_back(Open{node, index});
}

SyntaxTree TreeBuilder::finish() && {
  if (!parents_.empty()) support::panic("assertion failed: self.parents.is_empty()");
  std::vector<bool> wrapper(events_.size());
  for (const Wrap& x : wraps_) wrapper[x.node] = true;
  // Wrappers of one base, innermost (recorded first) to outermost.
  std::stable_sort(wraps_.begin(), wraps_.end(), [](const Wrap& a, const Wrap& b) { return a.base < b.base; });
  std::vector<Event> out;
  out.reserve(events_.size());
  struct Open {
    uint32_t at;   // in `out`
    uint32_t end;  // in recording order
  };
  std::vector<Open> open;
  // `at` is where the event stood when recorded (a wrapper: where its base did).
  auto emit = [&](Event e, uint32_t at) {
    while (!open.empty() && open.back().end <= at) {
      std::get<NodeEvent>(out[open.back().at]).finish_offset = static_cast<uint32_t>(out.size()) - open.back().at;
      open.pop_back();
    }
    const uint32_t here = static_cast<uint32_t>(out.size());
    const uint32_t parent = open.empty() ? 0 : here - open.back().at;
    std::visit([&](auto& v) { v.parent_offset = parent; }, e);
    if (auto* n = std::get_if<NodeEvent>(&e)) {
      open.push_back(Open{here, n->finish_offset});
      n->finish_offset = 0;
    }
    out.push_back(e);
  };
  size_t w = 0;
  for (uint32_t i = 0; i < events_.size(); ++i) {
    if (wrapper[i]) continue;
    size_t last = w;
    while (last < wraps_.size() && wraps_[last].base == i) ++last;
    for (size_t k = last; k > w; --k) emit(events_[wraps_[k - 1].node], i);
    w = last;
    emit(events_[i], i);
  }
  while (!open.empty()) {
    std::get<NodeEvent>(out[open.back().at]).finish_offset = static_cast<uint32_t>(out.size()) - open.back().at;
    open.pop_back();
  }
  return SyntaxTree(std::move(out));
}

}  // namespace korvex::syntax
