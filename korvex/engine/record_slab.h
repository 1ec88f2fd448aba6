#pragma once
// Fixed-size blocks for one table's records, carved from chunks that grow
// from 1 KiB to 64 KiB: millions of small records pay no allocator header
// or rounding each, and a freed block is handed out again before a chunk is
// carved further, one freed in another slab of the table (SharedFreeBlocks)
// before that. Not thread-safe: the owner guards every slab with a lock; the
// shared blocks have a lock of their own, taken inside a slab's.

#include <atomic>
#include <cstddef>
#include <mutex>

namespace korvex::engine {

class RecordSlab;

// Free blocks of one size that the slabs of a table share: what is freed in
// bulk (under exclusive write access) waits here for whichever slab runs out
// first. The records of one query live in one slab, and a query whose key
// changed (a unit edited) creates its records in another: without this, the
// blocks freed in the first would wait for a query that never comes back.
class SharedFreeBlocks {
 public:
  SharedFreeBlocks() = default;
  SharedFreeBlocks(const SharedFreeBlocks&) = delete;
  SharedFreeBlocks& operator=(const SharedFreeBlocks&) = delete;

  size_t size() const { return count_.load(std::memory_order_relaxed); }

 private:
  friend class RecordSlab;
  struct Block {
    Block* next;
  };
  std::mutex lock_;
  Block* head_ = nullptr;
  std::atomic<size_t> count_{0};
};

class RecordSlab {
 public:
  RecordSlab() = default;
  // Frees the chunks; the owner destroyed the records in them first.
  ~RecordSlab();
  RecordSlab(const RecordSlab&) = delete;
  RecordSlab& operator=(const RecordSlab&) = delete;

  // A block of `size` bytes aligned to `align` (at most 16); every call on
  // one slab passes the same size. When this slab has no free block, some
  // are taken from `shared` before a chunk is carved further.
  void* allocate(size_t size, size_t align, SharedFreeBlocks* shared = nullptr);
  // Takes back a block of this slab (or of one sharing `shared` with it)
  // whose record was destroyed.
  void release(void* block);
  // Hands every free block of this slab to `shared`.
  void share_free(SharedFreeBlocks& shared);
  // Bytes taken from the allocator so far.
  size_t reserved_bytes() const { return reserved_; }

 private:
  using FreeBlock = SharedFreeBlocks::Block;
  struct Chunk {
    Chunk* next;
    size_t bytes;
  };
  void add_chunk();
  // Moves up to a batch of `shared`'s blocks onto this slab's free list.
  void take_shared(SharedFreeBlocks& shared);

  FreeBlock* free_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
  size_t block_ = 0;
  size_t next_chunk_ = 0;
  size_t reserved_ = 0;
};

}  // namespace korvex::engine
