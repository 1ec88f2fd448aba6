#include "korvex/engine/sync_map.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include "korvex/engine/runtime.h"
#include "korvex/engine/shard.h"
#include "korvex/engine/unwind.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::engine {

namespace {
struct SyncState {
  RuntimeId id;
  // Only read and written under the shard lock; it decides whether the
  // releaser needs the graph lock at all.
  bool anyone_waiting = false;
};
}  // namespace

struct alignas(64) SyncMap::Shard {
  ShardLock lock;
  absl::flat_hash_map<uint32_t, SyncState> map;
};

SyncMap::SyncMap() {
  size_t n = shard_count();
  shards_ = std::make_unique<Shard[]>(n);
  mask_ = n - 1;
}

SyncMap::~SyncMap() = default;

SyncMap::Shard& SyncMap::shard_for(Id key) const {
  uint64_t h = uint64_t{key.value} * 0x9E3779B97F4A7C15ull;
  return shards_[(h >> 32) & mask_];
}

std::optional<ClaimGuard> SyncMap::claim(Runtime& rt, DatabaseKeyIndex key) {
  Shard& s = shard_for(key.key_index);
  std::unique_lock<ShardLock> lock(s.lock);
  auto [it, inserted] = s.map.try_emplace(key.key_index.value, SyncState{rt.id(), false});
  if (inserted) {
    lock.unlock();
    return ClaimGuard(*this, rt.shared_state(), key);
  }
  it->second.anyone_waiting = true;
  const RuntimeId owner = it->second.id;
  // The shard stays locked until the wait edge is in the graph, so the
  // owner's release cannot slip in between and miss this waiter.
  rt.block_on_or_unwind(key, owner, std::move(lock));
  return std::nullopt;
}

void SyncMap::release(DatabaseKeyIndex key, SharedState& shared, WaitResult result) {
  bool anyone_waiting = false;
  {
    Shard& s = shard_for(key.key_index);
    std::lock_guard<ShardLock> lock(s.lock);
    auto it = s.map.find(key.key_index.value);
    if (it == s.map.end()) support::panic(fmt::format("released {}, which is not claimed", key));
    anyone_waiting = it->second.anyone_waiting;
    s.map.erase(it);
  }
  if (anyone_waiting) shared.unblock_queries_blocked_on(key, result);
}

size_t SyncMap::size() const {
  size_t n = 0;
  for (size_t i = 0; i <= mask_; ++i) {
    std::lock_guard<ShardLock> lock(shards_[i].lock);
    n += shards_[i].map.size();
  }
  return n;
}

ClaimGuard::ClaimGuard(SyncMap& map, SharedState& shared, DatabaseKeyIndex key)
    : sync_map_(&map), shared_(&shared), key_(key), uncaught_at_claim_(std::uncaught_exceptions()) {}

ClaimGuard::ClaimGuard(ClaimGuard&& other) noexcept
    : sync_map_(std::exchange(other.sync_map_, nullptr)),
      shared_(other.shared_),
      key_(other.key_),
      uncaught_at_claim_(other.uncaught_at_claim_) {}

ClaimGuard::~ClaimGuard() {
  if (sync_map_ == nullptr) return;
  // A thread that yields gives its claims back unfinished but not failed.
  const WaitResult result = std::uncaught_exceptions() > uncaught_at_claim_ && !Yielded::unwinding()
                                ? WaitResult::Panicked
                                : WaitResult::Completed;
  // A broken claim map cannot unwind out of a destructor; waiters would
  // hang on it, so the process ends.
  try {
    sync_map_->release(key_, *shared_, result);
  } catch (const support::Panic& p) {
    support::log::error("korvex_engine::runtime", "releasing a claim failed: {}", p.message);
    std::abort();
  }
}

}  // namespace korvex::engine
