#include "korvex/engine/tracked.h"

namespace korvex::engine {

TrackedTable::~TrackedTable() {
  records_.for_each([](TrackedRecordBase* r) { delete r; });
}

const TrackedRecordBase* TrackedTable::checked(Id id) const { return checked_slot(records_, ingredient_index_, id); }

size_t TrackedTable::live_records() const {
  size_t n = 0;
  records_.for_each([&](const TrackedRecordBase*) { ++n; });
  return n;
}

bool TrackedTable::remove(Id id) {
  if (id.is_none() || id.index() >= records_.slots_handed_out()) return false;
  TrackedRecordBase* r = records_.get(static_cast<uint32_t>(id.index()));
  if (r == nullptr || r->removed.exchange(true)) return false;
  {
    std::lock_guard lock(removed_lock_);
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

size_t TrackedTable::release_removed() {
  std::lock_guard lock(removed_lock_);
  for (uint32_t slot : removed_) delete records_.exchange(slot, nullptr);
  const size_t n = removed_.size();
  removed_.clear();
  return n;
}

}  // namespace korvex::engine
