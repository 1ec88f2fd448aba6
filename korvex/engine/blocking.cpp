// Blocking on a key another runtime computes, and the cycles such waits
// would close.

#include <algorithm>
#include <string>

#include "korvex/engine/runtime.h"
#include "korvex/engine/unwind.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::engine {

// Hands `result` to every runtime waiting on `key`. The woken ids are copied out so that
// formatting and logging run after the graph lock is released.
void SharedState::unblock_queries_blocked_on(DatabaseKeyIndex key, WaitResult result) {
  RuntimeIds woken;
  {
    std::lock_guard lock(dependency_graph_lock);
    woken = dependency_graph.unblock_runtimes_blocked_on(key, result);
  }
  constexpr std::string_view kTarget = "korvex_engine::runtime";
  if (!woken.empty() && support::log::enabled(kTarget, support::log::Level::Debug)) {
    std::string ids;
    for (RuntimeId id : woken) ids += fmt::format("{}{}", ids.empty() ? "" : ", ", id.counter);
    support::log::write(kTarget, support::log::Level::Debug,
                        fmt::format("{} released ({}), woke runtimes [{}]", key,
                                    result == WaitResult::Completed ? "Completed" : "Panicked", ids));
  }
}

void Runtime::block_on_or_unwind(DatabaseKeyIndex key, RuntimeId owner, std::unique_lock<ShardLock> shard_guard) {
  if (std::find(defer_on_.begin(), defer_on_.end(), key.ingredient_index) != defer_on_.end()) {
    // Unlocked before the throw, so the shard is already free while the query's frames unwind.
    shard_guard.unlock();
    Yielded::raise(key);
  }
  // The cycle test and the wait share this one lock. Otherwise runtimes A and B could both pass
  // the test and then wait on each other for ever.
  std::unique_lock graph_lock(shared_->dependency_graph_lock);
  if (shared_->dependency_graph.depends_on(owner, id_)) unblock_cycle_and_maybe_throw(graph_lock, key, owner);

  std::vector<ActiveQuery> stack = local_->take_query_stack();
  auto [back, result] =
      shared_->dependency_graph.block_on(graph_lock, id_, key, owner, std::move(stack), std::move(shard_guard));
  graph_lock.unlock();
  // The frames lived in the graph during the wait; they must be back before the raise below, so
  // that unwinding finds this runtime's stack whole.
  local_->restore_query_stack(std::move(back));
  if (result == WaitResult::Panicked) Cancelled::raise(Cancelled::PropagatedPanic);
}

// Does not return: it throws the cycle, or panics if none can be collected. The participants are
// rotated, not sorted, so their order round the cycle survives: keys 5, 2, 9 become 2, 9, 5, and
// entering at 9 gives the same list.
void Runtime::unblock_cycle_and_maybe_throw(std::unique_lock<std::mutex>& graph_lock, DatabaseKeyIndex key,
                                            RuntimeId owner) {
  std::vector<DatabaseKeyIndex> participants =
      shared_->dependency_graph.collect_cycle_participants(id_, local_->frames(), owner, key);
  if (participants.empty()) support::panic(fmt::format("a cycle through {} without participants", key));
  // The same cycle reads the same from whichever key it was entered.
  std::rotate(participants.begin(), std::min_element(participants.begin(), participants.end()), participants.end());
  participants.shrink_to_fit();
  auto cycle = std::make_shared<const Cycle>(Cycle{std::move(participants)});
  // No ingredient recovers, so no frame is marked and no other runtime is
  // woken here: they wake as this thread's unwinding releases its claims.
  for (const DatabaseKeyIndex& p : cycle->participants) (void)cycle_recovery_strategy(p.ingredient_index);
  // This releases the caller's lock through the reference, so the throw starts with the graph free
  // for other runtimes.
  graph_lock.unlock();
  panic_cycle(std::move(cycle));
}

void Runtime::panic_cycle(std::shared_ptr<const Cycle> cycle) { throw CycleError{std::move(cycle)}; }

}  // namespace korvex::engine
