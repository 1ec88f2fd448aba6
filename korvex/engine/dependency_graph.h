#pragma once
// The wait graph: which runtime waits for which key, and which runtime owns
// that key. A blocked runtime's whole query stack is parked here while it
// waits, so a thread about to close a cycle can read the frames of every
// runtime on the chain. Every member runs under the shared state's graph
// lock.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "korvex/engine/active_query.h"
#include "korvex/engine/keys.h"
#include "korvex/engine/runtime_id.h"
#include "korvex/engine/shard_lock.h"

namespace korvex::engine {

// What a woken runtime learns of the owner it waited for.
enum class WaitResult : uint8_t {
  Completed = 0,  // the owner finished normally
  Panicked = 1,   // the owner's thread was unwinding when it released the key
};

struct WaitEdge {
  RuntimeId blocked_on_id;
  DatabaseKeyIndex blocked_on_key;
  std::vector<ActiveQuery> stack;
  std::shared_ptr<std::condition_variable> condvar;  // this wait's own
};

using RuntimeIds = absl::InlinedVector<RuntimeId, 4>;

class YieldListener;
using YieldListeners = absl::InlinedVector<YieldListener*, 2>;

class DependencyGraph {
 public:
  // Whether `from` waits, directly or through others, for `to`; a runtime
  // depends on itself.
  bool depends_on(RuntimeId from, RuntimeId to) const;

  // Records that `from` waits for `key`, owned by `to`; its stack moves in.
  // Returns the condition variable the waiter sleeps on.
  std::shared_ptr<std::condition_variable> add_edge(RuntimeId from, DatabaseKeyIndex key, RuntimeId to,
                                                    std::vector<ActiveQuery> stack);

  // Parks `from` until a waker leaves its result: adds the edge, lets go of
  // the claim's shard (from then on the owner's release finds the waiter),
  // and sleeps on `graph_lock`, which must hold the graph lock. Hands back
  // the stack and the result.
  std::pair<std::vector<ActiveQuery>, WaitResult> block_on(std::unique_lock<std::mutex>& graph_lock, RuntimeId from,
                                                           DatabaseKeyIndex key, RuntimeId to,
                                                           std::vector<ActiveQuery> stack,
                                                           std::unique_lock<ShardLock> shard_guard);

  // Wakes every runtime waiting for `key` with `result`, in the order they
  // started to wait, and returns them in that order.
  RuntimeIds unblock_runtimes_blocked_on(DatabaseKeyIndex key, WaitResult result);

  // Moves `id`'s edge into the results and wakes it; "not blocked" when `id`
  // waits for nothing.
  void unblock_runtime(RuntimeId id, WaitResult result);

  // The result left for `id`, removed; none while it still waits.
  std::optional<std::pair<std::vector<ActiveQuery>, WaitResult>> take_wait_result(RuntimeId id);

  // The keys of the cycle that `self` would close by waiting for `key`,
  // owned by `owner`: walking from the owner along the wait edges back to
  // `self`, each runtime's frames from the awaited key on, then `self`'s own
  // frames from the last awaited key on. Not yet rotated.
  std::vector<DatabaseKeyIndex> collect_cycle_participants(RuntimeId self, const std::vector<ActiveQuery>& own_stack,
                                                           RuntimeId owner, DatabaseKeyIndex key) const;

  // `listener` is to hear of `key`'s release (a runtime yielded on it);
  // told once, however often it asked.
  void watch(DatabaseKeyIndex key, YieldListener* listener);
  // The listeners of `key`'s release, removed.
  YieldListeners take_watchers(DatabaseKeyIndex key);

  // How many runtimes wait for `key` now.
  size_t waiting_for(DatabaseKeyIndex key) const;
  // No edge, no waiter, no unclaimed result and no listener.
  bool empty() const {
    return edges_.empty() && query_dependents_.empty() && wait_results_.empty() && watchers_.empty();
  }

 private:
  static uint64_t pack(DatabaseKeyIndex k) {
    return (uint64_t{k.ingredient_index.value} << 32) | k.key_index.value;
  }

  absl::flat_hash_map<uint64_t, WaitEdge> edges_;                // by waiting runtime
  absl::flat_hash_map<uint64_t, RuntimeIds> query_dependents_;   // by awaited key
  absl::flat_hash_map<uint64_t, std::pair<std::vector<ActiveQuery>, WaitResult>> wait_results_;
  absl::flat_hash_map<uint64_t, YieldListeners> watchers_;  // by awaited key
};

}  // namespace korvex::engine
