#pragma once
// The flat syntax tree: a pre-order vector of events, a node event where a
// construct begins and a token event for every token and trivia element.
// Each event knows how far back its parent node starts (0: top level) and
// each node how many events it spans, so the vector is walked as a tree
// without pointers.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "korvex/lexer/token_kind.h"
#include "korvex/source/source_pos.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::syntax {

struct NodeEvent {
  NodeKind kind = NodeKind::None;
  uint32_t parent_offset = 0;
  uint32_t finish_offset = 0;  // 0 while open; then the span, this event included
  friend bool operator==(const NodeEvent&, const NodeEvent&) = default;
};

struct TokenEvent {
  lexer::TokenKind kind;
  uint32_t parent_offset = 0;
  source::SourcePos start = 0;  // in the unit's position space
  uint32_t length = 0;
  // The payload byte counts only for the kinds that carry one.
  friend bool operator==(const TokenEvent& a, const TokenEvent& b) {
    return a.kind.kind == b.kind.kind &&
           (!lexer::TokenKind::has_payload(a.kind.kind) || a.kind.payload == b.kind.payload) &&
           a.parent_offset == b.parent_offset && a.start == b.start && a.length == b.length;
  }
};

// index() is the event's tag: 0 node, 1 token.
using Event = std::variant<NodeEvent, TokenEvent>;
static_assert(std::variant_size_v<Event> == 2);

inline uint32_t parent_offset(const Event& e) {
  return std::visit([](const auto& v) { return v.parent_offset; }, e);
}

class SyntaxTree {
 public:
  SyntaxTree() = default;
  explicit SyntaxTree(std::vector<Event> events) : events_(std::move(events)) {}

  const std::vector<Event>& events() const { return events_; }
  uint32_t size() const { return static_cast<uint32_t>(events_.size()); }
  const Event& operator[](uint32_t i) const { return events_[i]; }

  // The node that holds event i, or none at the top level.
  std::optional<uint32_t> parent(uint32_t i) const;
  // One past the last event of node n (n itself for a token event).
  uint32_t end_of(uint32_t n) const;
  // The direct children of node n, in order.
  std::vector<uint32_t> children(uint32_t n) const;

  friend bool operator==(const SyntaxTree&, const SyntaxTree&) = default;

 private:
  std::vector<Event> events_;
};

// Builds a tree while the parser runs. Misuse (finishing a node that was
// never started, leaving one open, ...) is a parser bug and panics.
//
// Events are appended in the order they are met; a node opened around a
// finished one (a left operand, a qualified name) is appended too and only
// moved in front of the node it wraps when the tree is finished, so wrapping
// costs the same whatever the length of the chain. Indices the builder hands
// out (position()) therefore count events in the order they were recorded.
class TreeBuilder {
 public:
  TreeBuilder() = default;
  // A copy holds the same events and open nodes (a saved parse state is
  // copied for each body pass). It shares the recorded chunks and copies one
  // only when it writes into it, so a body pass does not hold a second copy
  // of its head's events (the whole unit's, when the head is most of it).
  TreeBuilder(const TreeBuilder& o);
  TreeBuilder& operator=(const TreeBuilder& o) {
    if (this != &o) *this = TreeBuilder(o);
    return *this;
  }
  TreeBuilder(TreeBuilder&& o) noexcept
      : chunks_(std::move(o.chunks_)),
        next_(std::exchange(o.next_, nullptr)),
        chunk_end_(std::exchange(o.chunk_end_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        short_(std::exchange(o.short_, 0)),
        parents_(std::move(o.parents_)) {}
  TreeBuilder& operator=(TreeBuilder&& o) noexcept {
    release_chunks();
    chunks_ = std::move(o.chunks_);
    next_ = std::exchange(o.next_, nullptr);
    chunk_end_ = std::exchange(o.chunk_end_, nullptr);
    size_ = std::exchange(o.size_, 0);
    short_ = std::exchange(o.short_, 0);
    parents_ = std::move(o.parents_);
    return *this;
  }

  void start_node(NodeKind kind) {
    const uint32_t index = position();
    push(NodeEvent{kind, 0, 0});
    parents_.push_back(Open{index, index});
  }
  void token(lexer::TokenKind kind, source::SourcePos start, uint32_t length) {
    push(TokenEvent{kind, 0, start, length});
  }
  ~TreeBuilder() { release_chunks(); }

  void finish_node();
  // Ends the innermost open node before end_index (so already recorded
  // trailing trivia stay outside it).
  void finish_node_at(uint32_t end_index);
  uint32_t position() const { return size_; }
  void set_kind(uint32_t index, NodeKind kind);
  // Opens a node at an earlier index, wrapping the finished node there.
  void start_node_at(uint32_t index, NodeKind kind);
  // Forgets the events recorded from `index` on (tokens read ahead and
  // taken back); a node opened there is a bug and panics.
  void drop_tokens_from(uint32_t index);
  // Gives back the room recorded events do not use (the last chunk cut to
  // its events, chunks past them freed), for a builder that is kept: a
  // head's state lives as long as its unit, and a small head would
  // otherwise hold a whole chunk. Recording may go on afterwards.
  void shrink_to_fit();
  // How many events the chunks have room for.
  std::size_t capacity() const;
  SyntaxTree finish() &&;

 private:
  struct Open {
    uint32_t node;
    uint32_t start;  // where it begins in the finished tree (a wrapper: at its base)
  };
  // Events live in fixed-size chunks until the tree is finished: growing
  // never moves what was recorded, and finish() copies each event once.
  // The chunks of a builder that is done go to a pool of its thread and are
  // taken by the next one, so parse after parse records into memory that is
  // already there (instead of faulting fresh pages in, which cost more than
  // the parse under some allocators).
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;

  using Chunk = std::shared_ptr<Event[]>;
  static Chunk take_chunk();
  void release_chunks() noexcept;

  // An event to change: its chunk is first made this builder's own.
  Event& writable(uint32_t index);
  const Event& event(uint32_t index) const { return chunks_[index >> kChunkBits][index & (kChunkSize - 1)]; }
  void push(const Event& e) {
    if (next_ == chunk_end_) next_chunk();
    *next_++ = e;
    ++size_;
  }
  // Points next_ at event size_, adding a chunk when it starts one (or
  // growing the cut last chunk to full size).
  void next_chunk();
  // Points next_ at event size_ in the chunks there are, its chunk made
  // this builder's own.
  void place_cursor();
  // Replaces chunk c by a copy of this builder's own when another shares it.
  void own_chunk(size_t c);

  // The node at `index` as seen from outside: its outermost wrapper.
  uint32_t visible(uint32_t index) const;
  bool is_wrapper(uint32_t index) const;

  // Until the tree is finished, a node event holds its end (one past its
  // last event, in recording order; 0 while open) in finish_offset, and in
  // parent_offset one plus a link that always points the other way from
  // the event itself: a wrapped node links forward to its outermost wrapper,
  // a wrapper back to the node it wraps (the next wrapper in, or the base).
  // Following the links from a base visits its wrappers outermost first,
  // the order they are written in, without a side table or a sort.
  // A chunk may be shared with the builder this one was copied from, or
  // with its other copies: written only through writable(), or past next_,
  // whose chunk place_cursor() makes this builder's own.
  std::vector<Chunk> chunks_;
  Event* next_ = nullptr;  // where event size_ goes
  Event* chunk_end_ = nullptr;
  uint32_t size_ = 0;
  uint32_t short_ = 0;  // room in the last chunk when shrink_to_fit cut it, else 0
  std::vector<Open> parents_;
};

}  // namespace korvex::syntax
