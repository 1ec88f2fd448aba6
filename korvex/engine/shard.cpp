/*
 * Places ids in linear-probing tables, with a hash's low 32 bits serving as both probe start and
 * stored tag. A lookup ends at the first empty slot, so inserting, erasing and resizing must leave
 * no gap inside a probe run and at least one slot free.
 */
#include "korvex/engine/shard.h"

#include <bit>

#include "support/core/cpu_count.h"

namespace korvex::engine {
namespace {

size_t compute_shard_count() {
  const size_t cpus = support::available_cpus();
  size_t want = cpus == 0 ? 4 : 4 * cpus;
  // Six CPUs want 24 shards and get 32, since shards are picked with a mask.
  return std::bit_ceil(want);
}

}  // namespace

size_t shard_count() {
  static const size_t n = compute_shard_count();
  return n;
}

void IdIndex::insert(uint64_t hash, uint32_t id) {
  idle_ = 0;
  // Filled to 7/8 at most: the eighth entry of an 8-slot table doubles it first. Duplicates are
  // not looked for, and an id of 0 would read as an empty slot.
  if ((count_ + 1) * 8 > slots_.size() * 7) grow();
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = tag_of(hash);
  size_t i = tag & mask;
  while (slots_[i].id != 0) i = (i + 1) & mask;
  slots_[i] = Slot{tag, id};
  ++count_;
}

bool IdIndex::repoint(uint64_t hash, uint32_t old_id, uint32_t new_id) {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = tag_of(hash);
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.id == 0) return false;
    if (s.tag == tag && s.id == old_id) {
      s.id = new_id;
      return true;
    }
  }
}

bool IdIndex::erase(uint64_t hash, uint32_t id) {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = tag_of(hash);
  size_t i = tag & mask;
  for (;; i = (i + 1) & mask) {
    if (slots_[i].id == 0) return false;
    if (slots_[i].tag == tag && slots_[i].id == id) break;
  }
  // Backward shift: every entry after the hole that would be found from
  // its home only by passing the hole moves into it.
  for (size_t j = (i + 1) & mask; slots_[j].id != 0; j = (j + 1) & mask) {
    const size_t home = slots_[j].tag & mask;
    // The second form is for a run that wrapped: with the hole at 7 and an entry at 0, home 7
    // moves and home 0 stays.
    const bool passes_hole = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (passes_hole) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{0, 0};
  --count_;
  return true;
}

bool IdIndex::shrink_if_idle() {
  if (slots_.size() <= kSmallest || count_ * 8 >= slots_.size()) {
    idle_ = 0;
    return false;
  }
  if (++idle_ < kIdleRounds) return false;
  // 100 entries in 1024 slots end up in 256, which leaves room before the next growth.
  size_t size = kSmallest;
  while (size * 2 < count_ * 4) size *= 2;
  resize(size);
  idle_ = 0;
  return true;
}

void IdIndex::grow() { resize(slots_.empty() ? kSmallest : slots_.size() * 2); }

void IdIndex::resize(size_t size) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{0, 0});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id == 0) continue;
    size_t i = s.tag & mask;
    while (slots_[i].id != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

ShardedIdIndex::ShardedIdIndex() {
  size_t n = shard_count();
  shards_ = std::make_unique<Shard[]>(n);
  mask_ = n - 1;
  // 32 shards give a shift of 52, so bits 52 to 56 choose.
  shift_ = 57 - static_cast<unsigned>(std::countr_zero(n));
}

}  // namespace korvex::engine
