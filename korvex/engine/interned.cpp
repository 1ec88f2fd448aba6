/*
 * Frees interned values, either all of them with the table or, in drop_naming, those that name
 * records now gone. The drop goes from the gone targets through named_by_ to value ids, then
 * clears each value's slot, its other reverse entries and its key map entry before the block is
 * deleted.
 */
#include "korvex/engine/interned.h"

#include <algorithm>

namespace korvex::engine {

InternedTable::~InternedTable() {
  values_.for_each([](InternedBlock* b) { delete b; });
}

const InternedBlock* InternedTable::checked(Id id) const { return checked_slot(values_, ingredient_index_, id); }

void InternedTable::drop_naming(const std::vector<DependencyIndex>& gone, std::vector<Id>& dropped) {
  uint64_t (*hash_of)(const InternedBlock*) = hash_of_.load();
  auto names_of = names_of_.load();
  std::lock_guard named(named_lock_);
  if (hash_of == nullptr || named_by_.empty()) return;
  std::vector<uint32_t> ids;
  for (const DependencyIndex& d : gone) {
    auto it = named_by_.find(pack_target(d));
    if (it == named_by_.end()) continue;
    ids.insert(ids.end(), it->second.begin(), it->second.end());
    // With this entry gone, the callback below finds nothing for the target and returns early.
    named_by_.erase(it);
  }
  std::sort(ids.begin(), ids.end());
  // A value that names two of the gone targets is listed twice: ids 7, 3, 7 become 3, 7.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<uint32_t> freed_slots;
  for (uint32_t id : ids) {
    InternedBlock* block = values_.exchange(id - 1, nullptr);
    if (block == nullptr) continue;
    // Its other names no longer lead to it.
    struct Unname {
      InternedTable* table;
      uint32_t id;
    } unname{this, id};
    names_of(block, +[](void* ctx, DependencyIndex d) {
      auto* u = static_cast<Unname*>(ctx);
      auto it = u->table->named_by_.find(pack_target(d));
      if (it == u->table->named_by_.end()) return;
      it->second.erase(u->id);
      if (it->second.empty()) u->table->named_by_.erase(it);
    }, &unname);
    // Recomputed from the value, so it has to come before the delete; it leads to the shard intern
    // used.
    const uint64_t hash = hash_of(block);
    auto& shard = key_map_.shard_for(hash);
    {
      std::lock_guard lock(shard.lock);
      shard.table.erase(hash, id);
    }
    delete block;
    ++dropped_count_;
    dropped.push_back(Id(id));
    freed_slots.push_back(id - 1);
  }
  values_.release_empty_pages(freed_slots);
}

}  // namespace korvex::engine
