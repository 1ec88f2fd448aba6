/*
 * Retires tracked records in two stages, because readers of the current revision may still hold
 * them. remove marks a struct, queues its slot and drops its identity, but the record stays in its
 * slot. release_removed, under exclusive write access, then destroys the queued records along with
 * those modify_tracked displaced. It takes shard locks while holding pending_lock_, so code
 * holding a shard lock must not take pending_lock_.
 */
#include "korvex/engine/tracked.h"

namespace korvex::engine {

TrackedTable::TrackedTable(IngredientIndex index)
    : slabs_(std::make_unique<RecordSlab[]>(key_map_.shards())), ingredient_index_(index) {}

TrackedTable::~TrackedTable() {
  void (*destroy)(TrackedRecordBase*) = destroy_.load();
  if (destroy == nullptr) return;  // nothing was ever created
  records_.for_each([&](TrackedRecordBase* r) { destroy(r); });
  // Displaced records left their slots when the copy went in, so the walk above misses them.
  for (TrackedRecordBase* r : displaced_) destroy(r);
  // The slabs free their chunks.
}

size_t TrackedTable::live_records() const {
  size_t n = 0;
  records_.for_each([&](const TrackedRecordBase*) { ++n; });
  return n;
}

size_t TrackedTable::reserved_bytes() const {
  size_t n = 0;
  for (size_t i = 0; i < key_map_.shards(); ++i) {
    std::lock_guard lock(key_map_.shard(i).lock);
    n += slabs_[i].reserved_bytes();
  }
  return n;
}

void TrackedTable::free_record(size_t shard_index, TrackedRecordBase* r) {
  destroy_.load()(r);
  slabs_[shard_index].release(r);
}

void TrackedTable::free_record(TrackedRecordBase* r) {
  // The shard comes from the record's own key, so it is computed before the record is destroyed.
  const size_t shard_index = key_map_.shard_index(creator_hash(r->query_key));
  std::lock_guard lock(key_map_.shard(shard_index).lock);
  free_record(shard_index, r);
}

bool TrackedTable::remove(Id id) {
  if (id.is_none() || id.index() >= records_.slots_handed_out()) return false;
  TrackedRecordBase* r = records_.get(static_cast<uint32_t>(id.index()));
  // The exchange lets one caller through, so a slot is queued once and freed once.
  if (r == nullptr || r->removed.exchange(true)) return false;
  {
    std::lock_guard lock(pending_lock_);
    removed_.push_back(static_cast<uint32_t>(id.index()));
  }
  const uint64_t hash = identity_hash(r->query_key, r->disambiguator);
  auto& shard = key_map_.shard_for(creator_hash(r->query_key));
  std::lock_guard lock(shard.lock);
  // A struct met again with other fields took a fresh id: the identity then
  // names that one, which stays.
  shard.table.erase(hash, id.value);
  return true;
}

std::optional<DatabaseKeyIndex> TrackedTable::creator(Id id) const {
  if (id.is_none() || id.index() >= records_.slots_handed_out()) return std::nullopt;
  const TrackedRecordBase* r = records_.get(static_cast<uint32_t>(id.index()));
  if (r == nullptr || r->removed.load()) return std::nullopt;
  return r->query_key;
}

size_t TrackedTable::release_removed(std::vector<Id>* freed) {
  std::lock_guard lock(pending_lock_);
  for (uint32_t slot : removed_) free_record(records_.exchange(slot, nullptr));
  for (TrackedRecordBase* r : displaced_) free_record(r);
  // Counts records, not ids: two removed structs and one displaced record return 3, while `freed`
  // gets two ids.
  const size_t n = removed_.size() + displaced_.size();
  if (n > 0) {
    for (size_t i = 0; i < key_map_.shards(); ++i) {
      auto& shard = key_map_.shard(i);
      std::lock_guard lock(shard.lock);
      slabs_[i].share_free(spare_);
      shard.table.shrink_if_idle();
    }
  }
  records_.release_empty_pages(removed_);
  if (freed != nullptr) {
    freed->clear();
    freed->reserve(removed_.size());
    // Ids are one above their slot: slot 4 is Id 5.
    for (uint32_t slot : removed_) freed->push_back(Id(slot + 1));
  }
  removed_.clear();
  displaced_.clear();
  return n;
}

}  // namespace korvex::engine
