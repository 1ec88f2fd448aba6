// The builder's chunks are reused from one tree to the next on a thread:
// counted through this test binary's own operator new, which tallies the
// large allocations of the thread that asks for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

#include "korvex/syntax/syntax_tree.h"

namespace {

thread_local bool reuse_counting = false;
thread_local int reuse_large_allocations = 0;
constexpr std::size_t kReuseLarge = 16 * 1024;

void* reuse_allocate(std::size_t n) {
  if (reuse_counting && n >= kReuseLarge) ++reuse_large_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return reuse_allocate(n); }
void* operator new[](std::size_t n) { return reuse_allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace korvex::syntax {
namespace {

using lexer::TokenKind;

// A node of `tokens` tokens: some 25 chunks of events while it is built.
SyntaxTree reuse_tree(uint32_t tokens) {
  TreeBuilder b;
  b.start_node(NodeKind::ExprStmt);
  for (uint32_t i = 0; i < tokens; ++i) b.token(TokenKind::Ident, i, 1);
  b.finish_node();
  return std::move(b).finish();
}

TEST(TreeBuilderReuse, ChunksOfAFinishedTreeServeTheNext) {
  constexpr uint32_t kTokens = 100'000;
  (void)reuse_tree(kTokens);  // fills the thread's pool
  reuse_counting = true;
  const SyntaxTree tree = reuse_tree(kTokens);
  // A builder dropped unfinished gives its chunks back as well.
  {
    TreeBuilder b;
    for (uint32_t i = 0; i < kTokens; ++i) b.token(TokenKind::Ident, i, 1);
  }
  (void)reuse_tree(kTokens);
  reuse_counting = false;
  EXPECT_EQ(tree.size(), kTokens + 1);
  // Only the finished events of the two trees: no chunk was allocated.
  EXPECT_EQ(reuse_large_allocations, 2);

  // Another thread has a pool of its own, and ends without leaking it.
  std::thread([] {
    reuse_counting = true;
    (void)reuse_tree(kTokens);
    const int first = reuse_large_allocations;
    (void)reuse_tree(kTokens);
    EXPECT_GT(first, 2);
    EXPECT_EQ(reuse_large_allocations - first, 1);
  }).join();
}

}  // namespace
}  // namespace korvex::syntax
