#include "korvex/syntax/syntax_tree.h"

#include <algorithm>

#include "support/error/panic.h"

namespace korvex::syntax {

namespace {

// Chunks of finished builders, per thread. The pool itself lives on the
// heap behind a plain pointer, so a builder destroyed while its thread ends
// (after the pool's owner) finds none instead of a destroyed one.
struct TreeChunkPool {
  std::vector<std::shared_ptr<Event[]>> chunks;
};
// 1 Mi events (20 MiB) per thread: a large unit's tree; the chunks of a
// larger one beyond that are freed.
constexpr size_t kMaxPooledChunks = 256;

thread_local TreeChunkPool* tree_chunk_pool = nullptr;

struct TreeChunkPoolOwner {
  ~TreeChunkPoolOwner() {
    delete tree_chunk_pool;
    tree_chunk_pool = nullptr;
  }
};

TreeChunkPool* tree_chunks() {
  thread_local TreeChunkPoolOwner owner;
  thread_local bool made = false;
  if (!made) {
    made = true;
    (void)&owner;  // constructed here, destroyed when the thread ends
    tree_chunk_pool = new TreeChunkPool;
    // Room for every chunk it keeps: releasing (in destructors) never allocates.
    tree_chunk_pool->chunks.reserve(kMaxPooledChunks);
  }
  return tree_chunk_pool;
}

// Scratch of finish(), reused by the thread's next finish.
struct TreeFinishPending {
  uint32_t at;   // in the finished events
  uint32_t end;  // in recording order
};
thread_local std::vector<TreeFinishPending> tree_finish_open;

}  // namespace

TreeBuilder::Chunk TreeBuilder::take_chunk() {
  if (TreeChunkPool* pool = tree_chunks(); pool != nullptr && !pool->chunks.empty()) {
    Chunk chunk = std::move(pool->chunks.back());
    pool->chunks.pop_back();
    return chunk;
  }
  return std::make_shared<Event[]>(kChunkSize);
}

void TreeBuilder::release_chunks() noexcept {
  if (chunks_.empty()) return;
  TreeChunkPool* pool = tree_chunk_pool;
  if (pool != nullptr) {
    // A last chunk that shrink_to_fit cut is smaller than the pool's chunks.
    const size_t whole = chunks_.size() - (short_ != 0 ? 1 : 0);
    // A chunk another builder still shares stays with it.
    for (size_t i = 0; i < whole && pool->chunks.size() < kMaxPooledChunks; ++i)
      if (chunks_[i].use_count() == 1) pool->chunks.push_back(std::move(chunks_[i]));
  }
  chunks_.clear();
  short_ = 0;
  next_ = chunk_end_ = nullptr;
}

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
  const auto* n = std::get_if<NodeEvent>(&event(index));
  return n && n->parent_offset > index + 1 ? n->parent_offset - 1 : index;
}

bool TreeBuilder::is_wrapper(uint32_t index) const {
  const auto* n = std::get_if<NodeEvent>(&event(index));
  return n && n->parent_offset != 0 && n->parent_offset <= index;
}

void TreeBuilder::finish_node() {
  if (parents_.empty()) support::panic("finish_node called without start_node");
  const uint32_t index = parents_.back().node;
  parents_.pop_back();
  std::get<NodeEvent>(writable(index)).finish_offset = position();
}

void TreeBuilder::finish_node_at(uint32_t end_index) {
  if (parents_.empty()) support::panic("finish_node called without start_node");
  const uint32_t index = parents_.back().node;
  auto& node = std::get<NodeEvent>(writable(index));
  if (node.finish_offset != 0) support::panic("assertion failed: finish_offset.is_none()");
  if (!(end_index > index && end_index <= position()))
    support::panic("assertion failed: end_index > start && end_index <= self.events.len()");
  parents_.pop_back();
  node.finish_offset = end_index;
}

void TreeBuilder::set_kind(uint32_t index, NodeKind kind) {
  auto* node = index < position() ? std::get_if<NodeEvent>(&writable(visible(index))) : nullptr;
  if (!node || node->kind != NodeKind::None) support::panic("assertion failed: *kind == NodeKind::None");
  node->kind = kind;
}

void TreeBuilder::start_node_at(uint32_t index, NodeKind kind) {
  const bool is_node =
      index < position() && std::holds_alternative<NodeEvent>(event(index)) && !is_wrapper(index);
  if (!is_node) support::panic("assertion failed: matches!(self.events[index], Event::Node { .. })");
  if (!parents_.empty() && !(parents_.back().start < index)) support::panic("assertion failed: last < index");
  const uint32_t node = position();
  const uint32_t inner = visible(index);
  push(NodeEvent{kind, inner + 1, 0});
  std::get<NodeEvent>(writable(index)).parent_offset = node + 1;
  parents_.push_back(Open{node, index});
}

void TreeBuilder::drop_tokens_from(uint32_t index) {
  if (index > position()) support::panic("assertion failed: index <= self.events.len()");
  for (uint32_t i = index; i < position(); ++i)
    if (!std::holds_alternative<TokenEvent>(event(i))) support::panic("assertion failed: only tokens are dropped");
  size_ = index;
  place_cursor();
}

TreeBuilder::TreeBuilder(const TreeBuilder& o)
    : chunks_(o.chunks_.begin(), o.chunks_.begin() + ((o.size_ + kChunkSize - 1) >> kChunkBits)),
      size_(o.size_),
      short_(chunks_.size() == o.chunks_.size() ? o.short_ : 0),
      parents_(o.parents_) {
  place_cursor();
}

void TreeBuilder::own_chunk(size_t c) {
  if (chunks_[c].use_count() == 1) return;
  const bool cut = short_ != 0 && c + 1 == chunks_.size();
  Chunk mine = cut ? std::make_shared<Event[]>(short_) : take_chunk();
  const Event* from = chunks_[c].get();
  std::copy(from, from + (cut ? short_ : kChunkSize), mine.get());
  chunks_[c] = std::move(mine);
}

Event& TreeBuilder::writable(uint32_t index) {
  const size_t c = index >> kChunkBits;
  if (chunks_[c].use_count() != 1) {
    own_chunk(c);
    place_cursor();
  }
  return chunks_[c][index & (kChunkSize - 1)];
}

void TreeBuilder::place_cursor() {
  next_ = chunk_end_ = nullptr;
  const uint32_t c = size_ >> kChunkBits;
  if (c < chunks_.size()) {
    const uint32_t room = short_ != 0 && c + 1 == chunks_.size() ? short_ : kChunkSize;
    // A full cut chunk is replaced by next_chunk() before anything is written.
    if ((size_ & (kChunkSize - 1)) < room) own_chunk(c);
    Event* chunk = chunks_[c].get();
    next_ = chunk + (size_ & (kChunkSize - 1));
    chunk_end_ = chunk + (short_ != 0 && c + 1 == chunks_.size() ? short_ : kChunkSize);
  }
}

void TreeBuilder::next_chunk() {
  const uint32_t c = size_ >> kChunkBits;
  if (c == chunks_.size()) {
    chunks_.push_back(take_chunk());
  } else if (short_ != 0 && c + 1 == chunks_.size()) {
    // The cut last chunk is full: it gets its whole room back.
    auto full = take_chunk();
    std::copy(chunks_[c].get(), chunks_[c].get() + short_, full.get());
    chunks_[c] = std::move(full);
    short_ = 0;
  }
  place_cursor();
}

void TreeBuilder::shrink_to_fit() {
  const uint32_t used = size_ & (kChunkSize - 1);
  const std::size_t keep = (size_ >> kChunkBits) + (used != 0 ? 1 : 0);
  if (chunks_.size() > keep) {
    // Only the last chunk is ever cut: what is left is whole.
    chunks_.resize(keep);
    short_ = 0;
  }
  chunks_.shrink_to_fit();
  if (used != 0 && used != short_) {
    auto cut = std::make_unique<Event[]>(used);
    std::copy(chunks_.back().get(), chunks_.back().get() + used, cut.get());
    chunks_.back() = std::move(cut);
    short_ = used;
  }
  parents_.shrink_to_fit();
  place_cursor();
}

std::size_t TreeBuilder::capacity() const {
  if (chunks_.empty()) return 0;
  return (chunks_.size() - 1) * std::size_t{kChunkSize} + (short_ != 0 ? short_ : kChunkSize);
}

SyntaxTree TreeBuilder::finish() && {
  if (!parents_.empty()) support::panic("assertion failed: self.parents.is_empty()");
  std::vector<Event> out;
  out.reserve(size_);
  using Pending = TreeFinishPending;
  std::vector<Pending>& open = tree_finish_open;
  open.clear();
  // Closes the nodes that end before recorded event `at`.
  auto close_before = [&](uint32_t at) {
    const auto here = static_cast<uint32_t>(out.size());
    while (!open.empty() && open.back().end <= at) {
      std::get<NodeEvent>(out[open.back().at]).finish_offset = here - open.back().at;
      open.pop_back();
    }
  };
  auto parent = [&](uint32_t here) { return open.empty() ? 0 : here - open.back().at; };
  auto open_node = [&](NodeEvent n) {
    const auto here = static_cast<uint32_t>(out.size());
    const uint32_t end = n.finish_offset;
    n.parent_offset = parent(here);
    n.finish_offset = 0;
    open.push_back(Pending{here, end});
    out.emplace_back(n);
  };
  const uint32_t count = size_;
  for (uint32_t i = 0; i < count; ++i) {
    close_before(i);
    if (auto* t = std::get_if<TokenEvent>(&event(i))) {
      TokenEvent e = *t;
      e.parent_offset = parent(static_cast<uint32_t>(out.size()));
      out.emplace_back(e);
      continue;
    }
    const NodeEvent& n = std::get<NodeEvent>(event(i));
    if (n.parent_offset != 0 && n.parent_offset <= i) continue;  // a wrapper: written in front of its base
    // The wrappers, outermost first, then the node itself; all of them
    // stand where the node was recorded.
    for (uint32_t w = n.parent_offset != 0 ? n.parent_offset - 1 : i; w != i;) {
      const NodeEvent& x = std::get<NodeEvent>(event(w));
      open_node(x);
      w = x.parent_offset - 1;
    }
    open_node(n);
  }
  close_before(count);
  release_chunks();
  return SyntaxTree(std::move(out));
}

}  // namespace korvex::syntax
