#include "korvex/engine/query_table.h"

#include <mutex>
#include <shared_mutex>

#include <absl/container/flat_hash_map.h>

#include "korvex/engine/shard.h"
#include "support/error/panic.h"

namespace korvex::engine {

struct alignas(64) MemoMap::Shard {
  mutable std::shared_mutex lock;
  absl::flat_hash_map<uint32_t, MemoBase*> map;
};

MemoMap::MemoMap() {
  size_t n = shard_count();
  shards_ = std::make_unique<Shard[]>(n);
  mask_ = n - 1;
}

MemoMap::~MemoMap() {
  for (size_t i = 0; i <= mask_; ++i)
    for (auto& [key, memo] : shards_[i].map) delete memo;
}

MemoMap::Shard& MemoMap::shard_for(Id key) const {
  // Keys are dense small ids: spread them with a multiplicative hash.
  uint64_t h = uint64_t{key.value} * 0x9E3779B97F4A7C15ull;
  return shards_[(h >> 32) & mask_];
}

const MemoBase* MemoMap::get(Id key) const {
  Shard& s = shard_for(key);
  std::shared_lock lock(s.lock);
  auto it = s.map.find(key.value);
  return it == s.map.end() ? nullptr : it->second;
}

std::unique_ptr<MemoBase> MemoMap::insert(Id key, std::unique_ptr<MemoBase> memo) {
  Shard& s = shard_for(key);
  std::unique_lock lock(s.lock);
  MemoBase*& slot = s.map[key.value];
  MemoBase* old = slot;
  slot = memo.release();
  return std::unique_ptr<MemoBase>(old);
}

std::unique_ptr<MemoBase> MemoMap::remove(Id key) {
  Shard& s = shard_for(key);
  std::unique_lock lock(s.lock);
  auto it = s.map.find(key.value);
  if (it == s.map.end()) return nullptr;
  MemoBase* old = it->second;
  s.map.erase(it);
  return std::unique_ptr<MemoBase>(old);
}

size_t MemoMap::size() const {
  size_t n = 0;
  for (size_t i = 0; i <= mask_; ++i) {
    std::shared_lock lock(shards_[i].lock);
    n += shards_[i].map.size();
  }
  return n;
}

void QueryTable::install_ops(const QueryOps& ops) {
  const QueryOps* have = nullptr;
  if (ops_.compare_exchange_strong(have, &ops, std::memory_order_acq_rel) || have == &ops) return;
  support::panic(fmt::format("{} already has other storage operations", IngredientKind::decode(ingredient_index_)));
}

}  // namespace korvex::engine
