#pragma once
// A tree node the grammar has started and must finish: dropping a
// checkpoint that was never defused is a parser bug. It panics, so the
// parse that hit it fails alone (the parser's entry catches the panic) and
// a long-running process goes on; while the stack unwinds (a code-insight
// stop, a panic) open checkpoints are dropped quietly.

#include <cstdint>

namespace korvex::parser {

class Checkpoint {
 public:
  explicit Checkpoint(int64_t pos) : pos_(pos) {}
  Checkpoint(Checkpoint&& o) noexcept : pos_(o.pos_), defused_(o.defused_) { o.defused_ = true; }
  Checkpoint& operator=(Checkpoint&& o) noexcept(false);
  Checkpoint(const Checkpoint&) = delete;
  Checkpoint& operator=(const Checkpoint&) = delete;
  ~Checkpoint() noexcept(false);

  // The tree position of the node's event, or -1 when no tree is built.
  int64_t pos() const { return pos_; }
  bool has_node() const { return pos_ >= 0; }
  bool defused() const { return defused_; }
  void defuse() { defused_ = true; }

 private:
  int64_t pos_ = -1;
  bool defused_ = false;
};

}  // namespace korvex::parser
