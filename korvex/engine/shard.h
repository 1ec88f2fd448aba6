#pragma once
// Sharded identity index: hash -> 32-bit id, split into a power of two of
// shards (at least four per CPU the process may run on), each an
// open-addressing table behind its own lock. Equality is the caller's: an
// entry holds only the id, and candidates are compared through their record.

#include <cstdint>
#include <memory>
#include <vector>

#include "korvex/engine/shard_lock.h"

namespace korvex::engine {

// Next power of two at or above 4 x the CPUs in the process's affinity mask
// (4 when that cannot be read); fixed for the process.
size_t shard_count();

class IdIndex {
 public:
  // The first id with this hash for which `eq(id)` holds, or 0.
  template <class Eq>
  uint32_t find(uint64_t hash, Eq&& eq) const {
    if (slots_.empty()) return 0;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(hash);
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.id == 0) return 0;
      if (s.tag == tag && eq(s.id)) return s.id;
    }
  }
  void insert(uint64_t hash, uint32_t id);
  // Points the entry (hash, old_id) at new_id; false when there is none.
  bool repoint(uint64_t hash, uint32_t old_id, uint32_t new_id);
  // Takes the entry (hash, id) out; false when there is none.
  bool erase(uint64_t hash, uint32_t id);
  // Asked at each write access that freed records: a table mostly empty
  // that nothing was inserted into for several of them gives its room back
  // (its query's next run went to another shard, its key having changed);
  // one refilled between them (a query run again and again) keeps it.
  // True when it shrank.
  bool shrink_if_idle();
  size_t size() const { return count_; }
  // Slots of the table now (entries plus room).
  size_t capacity() const { return slots_.size(); }

 private:
  // The low half of the hash places and screens an entry; `eq` decides. Two
  // tables hold an entry for every tracked and interned record, millions on
  // a large tree: eight bytes a slot instead of sixteen.
  struct Slot {
    uint32_t tag;
    uint32_t id;  // 0: empty
  };
  static uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash); }
  static constexpr size_t kSmallest = 8;
  static constexpr uint32_t kIdleRounds = 8;
  void grow();
  // Rehashes into `size` slots (a power of two above the entries).
  void resize(size_t size);

  std::vector<Slot> slots_;
  size_t count_ = 0;
  uint32_t idle_ = 0;  // write accesses since the last insert, while mostly empty
};

class ShardedIdIndex {
 public:
  struct alignas(64) Shard {
    ShardLock lock;
    IdIndex table;
  };

  ShardedIdIndex();
  // The shard is chosen from the bits just below the hash's top seven; the
  // low bits place the entry inside the shard.
  Shard& shard_for(uint64_t hash) const { return shards_[shard_index(hash)]; }
  size_t shard_index(uint64_t hash) const { return (hash >> shift_) & mask_; }
  Shard& shard(size_t index) const { return shards_[index]; }
  size_t shards() const { return mask_ + 1; }

 private:
  std::unique_ptr<Shard[]> shards_;
  size_t mask_;
  unsigned shift_;
};

}  // namespace korvex::engine
