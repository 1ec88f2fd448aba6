#pragma once
// Fixed-size blocks for one table's records, carved from chunks that grow
// from 1 KiB to 64 KiB: millions of small records pay no allocator header
// or rounding each, and a freed block is handed out again before a chunk is
// carved further. Not thread-safe: the owner guards every slab with a lock.

#include <cstddef>

namespace korvex::engine {

class RecordSlab {
 public:
  RecordSlab() = default;
  // Frees the chunks; the owner destroyed the records in them first.
  ~RecordSlab();
  RecordSlab(const RecordSlab&) = delete;
  RecordSlab& operator=(const RecordSlab&) = delete;

  // A block of `size` bytes aligned to `align` (at most 16); every call on
  // one slab passes the same size.
  void* allocate(size_t size, size_t align);
  // Takes back a block of this slab whose record was destroyed.
  void release(void* block);
  // Bytes taken from the allocator so far.
  size_t reserved_bytes() const { return reserved_; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* next;
    size_t bytes;
  };
  void add_chunk();

  FreeBlock* free_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
  size_t block_ = 0;
  size_t next_chunk_ = 0;
  size_t reserved_ = 0;
};

}  // namespace korvex::engine
