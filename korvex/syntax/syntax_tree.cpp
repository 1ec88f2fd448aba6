#include "korvex/syntax/syntax_tree.h"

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

uint32_t TreeBuilder::current_parent_offset() const {
  return parents_.empty() ? 0 : position() - parents_.back();
}

void TreeBuilder::start_node(NodeKind kind) {
  const uint32_t index = position();
  events_.emplace_back(NodeEvent{kind, current_parent_offset(), 0});
  parents_.push_back(index);
}

void TreeBuilder::token(lexer::TokenKind kind, source::SourcePos start, uint32_t length) {
  events_.emplace_back(TokenEvent{kind, current_parent_offset(), start, length});
}

void TreeBuilder::finish_node() {
  if (parents_.empty()) support::panic("finish_node called without start_node");
  const uint32_t index = parents_.back();
  parents_.pop_back();
  std::get<NodeEvent>(events_[index]).finish_offset = position() - index;
}

void TreeBuilder::finish_node_at(uint32_t end_index) {
  if (parents_.empty()) support::panic("finish_node called without start_node");
  const uint32_t index = parents_.back();
  auto& node = std::get<NodeEvent>(events_[index]);
  if (node.finish_offset != 0) support::panic("assertion failed: finish_offset.is_none()");
  if (!(end_index > index && end_index <= position()))
    support::panic("assertion failed: end_index > start && end_index <= self.events.len()");
  parents_.pop_back();
  node.finish_offset = end_index - index;
}

void TreeBuilder::set_kind(uint32_t index, NodeKind kind) {
  auto* node = index < position() ? std::get_if<NodeEvent>(&events_[index]) : nullptr;
  if (!node || node->kind != NodeKind::None) support::panic("assertion failed: *kind == NodeKind::None");
  node->kind = kind;
}

void TreeBuilder::start_node_at(uint32_t index, NodeKind kind) {
  auto* wrapped = index < position() ? std::get_if<NodeEvent>(&events_[index]) : nullptr;
  if (!wrapped) support::panic("assertion failed: matches!(self.events[index], Event::Node { .. })");
  if (!parents_.empty() && !(parents_.back() < index)) support::panic("assertion failed: last < index");
  const uint32_t wrapped_end = index + wrapped->finish_offset;
  wrapped->parent_offset = 1;
  const uint32_t offset = parents_.empty() ? 0 : index - parents_.back();
  events_.insert(events_.begin() + index, Event(NodeEvent{kind, offset, 0}));
  // Events recorded after the wrapped node under the node that was open (or
  // at the top level) now lie inside the new node: make it their parent, or
  // their offsets would point one event short of the old parent.
  for (uint32_t i = wrapped_end + 1; i < position(); ++i) {
    std::visit(
        [&](auto& e) {
          if (e.parent_offset == 0 || (i - 1) - e.parent_offset < index) e.parent_offset = i - index;
        },
        events_[i]);
  }
  parents_.push_back(index);
}

SyntaxTree TreeBuilder::finish() && {
  if (!parents_.empty()) support::panic("assertion failed: self.parents.is_empty()");
  return SyntaxTree(std::move(events_));
}

}  // namespace korvex::syntax
