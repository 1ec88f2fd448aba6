/*
 * Hands out blocks of one size, carved from chunks that are freed when the slab is destroyed.
 * allocate takes from the slab's own free list first, then from a batch moved off the shared list,
 * then from the cursor in the newest chunk. The first allocate fixes the block size for good.
 * Under ASan, free blocks and the uncarved tail stay poisoned, so code that follows a free block's
 * link must unpoison it first.
 */
#include "korvex/engine/record_slab.h"

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "support/error/panic.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORVEX_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KORVEX_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KORVEX_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define KORVEX_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace korvex::engine {
namespace {

constexpr size_t kFirstChunk = size_t{1} << 10;
constexpr size_t kLargestChunk = size_t{64} << 10;
// The chunk's link and size sit before its first block, at the blocks'
// largest alignment.
constexpr size_t kChunkHeader = 16;

}  // namespace

RecordSlab::~RecordSlab() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    // Free and uncarved blocks are still poisoned here, and the memory goes back to the general
    // allocator.
    KORVEX_SLAB_UNPOISON(chunks_, chunks_->bytes);
    ::operator delete(static_cast<void*>(chunks_));
    chunks_ = next;
  }
}

void* RecordSlab::allocate(size_t size, size_t align, SharedFreeBlocks* shared) {
  if (align > kChunkHeader || size < sizeof(FreeBlock))
    support::panic(fmt::format("a slab block of {} bytes aligned to {} is not supported", size, align));
  // A free block holds the link to the next one.
  align = std::max(align, alignof(FreeBlock));
  // Rounds up to a multiple of the alignment, so that neighbouring blocks stay aligned: 20 bytes
  // aligned to 8 take 24.
  const size_t block = (size + align - 1) / align * align;
  if (block_ == 0) block_ = block;
  if (block != block_) support::panic(fmt::format("a slab of {}-byte blocks asked for {} bytes", block_, block));
  // take_shared looks again under the lock and may bring nothing, in which case the cursor below
  // serves.
  if (free_ == nullptr && shared != nullptr && shared->size() > 0) take_shared(*shared);
  if (free_ != nullptr) {
    FreeBlock* b = free_;
    KORVEX_SLAB_UNPOISON(b, block_);
    free_ = b->next;
    return b;
  }
  // A tail too short for one block is left unused when the new chunk takes over the cursor.
  if (static_cast<size_t>(end_ - cursor_) < block_) add_chunk();
  void* b = cursor_;
  cursor_ += block_;
  KORVEX_SLAB_UNPOISON(b, block_);
  return b;
}

void RecordSlab::release(void* block) {
  auto* b = static_cast<FreeBlock*>(block);
  b->next = free_;
  free_ = b;
  // A freed record read through a stale id fails loudly under ASan.
  KORVEX_SLAB_POISON(b, block_);
}

void RecordSlab::share_free(SharedFreeBlocks& shared) {
  if (free_ == nullptr) return;
  // The last block of this list takes the shared list's head as its link.
  size_t n = 0;
  FreeBlock* last = free_;
  // Counting and finding the last block happen before the lock is taken, so the lock covers just
  // the splice. The blocks still lie in this slab's chunks, so the slab has to outlive their use
  // elsewhere.
  for (;;) {
    ++n;
    KORVEX_SLAB_UNPOISON(last, sizeof(FreeBlock));
    FreeBlock* next = last->next;
    if (next == nullptr) break;
    KORVEX_SLAB_POISON(last, sizeof(FreeBlock));
    last = next;
  }
  std::lock_guard lock(shared.lock_);
  last->next = shared.head_;
  KORVEX_SLAB_POISON(last, sizeof(FreeBlock));
  shared.head_ = free_;
  shared.count_.fetch_add(n, std::memory_order_relaxed);
  free_ = nullptr;
}

void RecordSlab::take_shared(SharedFreeBlocks& shared) {
  // A batch at a time: one lock for many creations.
  constexpr size_t kBatch = 256;
  std::lock_guard lock(shared.lock_);
  size_t n = 0;
  while (shared.head_ != nullptr && n < kBatch) {
    FreeBlock* b = shared.head_;
    KORVEX_SLAB_UNPOISON(b, sizeof(FreeBlock));
    shared.head_ = b->next;
    b->next = free_;
    KORVEX_SLAB_POISON(b, sizeof(FreeBlock));
    free_ = b;
    ++n;
  }
  shared.count_.fetch_sub(n, std::memory_order_relaxed);
}

void RecordSlab::add_chunk() {
  if (next_chunk_ == 0) next_chunk_ = kFirstChunk;
  // Leaves room for at least four blocks: 400-byte blocks make the first chunk 16 + 1600 = 1616
  // bytes instead of 1024.
  const size_t bytes = std::max(next_chunk_, kChunkHeader + 4 * block_);
  auto* chunk = static_cast<Chunk*>(::operator new(bytes));
  chunk->next = chunks_;
  chunk->bytes = bytes;
  chunks_ = chunk;
  reserved_ += bytes;
  cursor_ = reinterpret_cast<char*>(chunk) + kChunkHeader;
  end_ = reinterpret_cast<char*>(chunk) + bytes;
  KORVEX_SLAB_POISON(cursor_, static_cast<size_t>(end_ - cursor_));
  // Doubles the planned size, not the size just used, so an enlarged chunk does not speed up the
  // growth.
  next_chunk_ = std::min(next_chunk_ * 2, kLargestChunk);
}

}  // namespace korvex::engine
