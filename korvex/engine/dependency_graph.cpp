/*
 * Lets a thread sleep until another runtime finishes a key, and tells whether such a sleep would
 * close a cycle. A waiter adds its edge, joins the key's waiter list and sleeps; the releasing
 * side turns each listed edge into a stored result and signals, and the waiter then takes its
 * stack and result back out. Cycle checks follow the edges from runtime to runtime, so an edge
 * must stay in place exactly as long as its runtime is blocked.
 */
#include "korvex/engine/dependency_graph.h"

#include <algorithm>

#include "support/error/panic.h"

namespace korvex::engine {

bool DependencyGraph::depends_on(RuntimeId from, RuntimeId to) const {
  RuntimeId p = from;
  // Every chain ends (a cycle is refused before its last edge is added), so
  // a walk longer than the edge count is a broken graph, not a long wait.
  for (size_t steps = 0; steps <= edges_.size(); ++steps) {
    auto it = edges_.find(p.counter);
    // Later stops were already compared below, so this is true only when `from` equals `to`. With
    // edges 1 to 2 and 2 to 3, asking whether 1 depends on 3 moves p to 2, then to 3, and answers
    // true.
    if (it == edges_.end()) return p == to;
    p = it->second.blocked_on_id;
    if (p == to) return true;
  }
  support::panic(fmt::format("the wait graph loops without reaching {}", to));
}

std::shared_ptr<std::condition_variable> DependencyGraph::add_edge(RuntimeId from, DatabaseKeyIndex key, RuntimeId to,
                                                                   std::vector<ActiveQuery> stack) {
  // Shared by the edge and the sleeper, because the waker erases the edge while the waiter may
  // still be inside wait().
  auto condvar = std::make_shared<std::condition_variable>();
  edges_.insert_or_assign(from.counter, WaitEdge{to, key, std::move(stack), condvar});
  query_dependents_[pack(key)].push_back(from);
  return condvar;
}

std::pair<std::vector<ActiveQuery>, WaitResult> DependencyGraph::block_on(std::unique_lock<std::mutex>& graph_lock,
                                                                          RuntimeId from, DatabaseKeyIndex key,
                                                                          RuntimeId to, std::vector<ActiveQuery> stack,
                                                                          std::unique_lock<ShardLock> shard_guard) {
  std::shared_ptr<std::condition_variable> condvar = add_edge(from, key, to, std::move(stack));
  // The edge must exist before the shard is let go; otherwise the owner could release the key in
  // between, find nobody to wake, and leave this runtime asleep forever.
  shard_guard.unlock();
  for (;;) {
    // Checked before the first sleep and after each wake, so a spurious wake without a stored
    // result goes back to sleep.
    if (auto result = take_wait_result(from)) return std::move(*result);
    condvar->wait(graph_lock);
  }
}

RuntimeIds DependencyGraph::unblock_runtimes_blocked_on(DatabaseKeyIndex key, WaitResult result) {
  auto it = query_dependents_.find(pack(key));
  if (it == query_dependents_.end()) return {};
  RuntimeIds waiting = std::move(it->second);
  query_dependents_.erase(it);
  for (RuntimeId id : waiting) unblock_runtime(id, result);
  return waiting;
}

void DependencyGraph::unblock_runtime(RuntimeId id, WaitResult result) {
  auto it = edges_.find(id.counter);
  if (it == edges_.end()) support::panic("not blocked");
  // Moved out before the erase destroys it: the stack goes into the result, and the condition
  // variable is still needed for the signal.
  WaitEdge edge = std::move(it->second);
  edges_.erase(it);
  wait_results_.insert_or_assign(id.counter, std::make_pair(std::move(edge.stack), result));
  edge.condvar->notify_one();
}

std::optional<std::pair<std::vector<ActiveQuery>, WaitResult>> DependencyGraph::take_wait_result(RuntimeId id) {
  auto it = wait_results_.find(id.counter);
  if (it == wait_results_.end()) return std::nullopt;
  auto result = std::move(it->second);
  // A result left behind would end this runtime's next wait at once, with an outdated stack.
  wait_results_.erase(it);
  return result;
}

std::vector<DatabaseKeyIndex> DependencyGraph::collect_cycle_participants(RuntimeId self,
                                                                          const std::vector<ActiveQuery>& own_stack,
                                                                          RuntimeId owner,
                                                                          DatabaseKeyIndex key) const {
  std::vector<DatabaseKeyIndex> participants;
  auto frames_from = [&](const std::vector<ActiveQuery>& stack, DatabaseKeyIndex first) {
    // Frames below the awaited key only led up to the cycle and are left out: from a stack A, B, C
    // with B awaited, B and C are added.
    auto it = std::find_if(stack.begin(), stack.end(),
                           [&](const ActiveQuery& q) { return q.database_key_index == first; });
    for (; it != stack.end(); ++it) participants.push_back(it->database_key_index);
  };
  RuntimeId id = owner;
  DatabaseKeyIndex awaited = key;
  // Suppose `self` has the stack V, Z, U and wants X, while the owner has W, X, Y and waits for Z.
  // The loop adds X and Y and arrives at `self`; the last step adds Z and U from `own_stack`,
  // since `self` has no edge yet to read a stack from.
  for (size_t steps = 0; !(id == self); ++steps) {
    auto it = edges_.find(id.counter);
    if (it == edges_.end() || steps > edges_.size()) {
      support::panic(fmt::format("{} on the cycle through {} is not blocked", id, awaited));
    }
    frames_from(it->second.stack, awaited);
    id = it->second.blocked_on_id;
    awaited = it->second.blocked_on_key;
  }
  frames_from(own_stack, awaited);
  return participants;
}

void DependencyGraph::watch(DatabaseKeyIndex key, YieldListener* listener) {
  YieldListeners& listeners = watchers_[pack(key)];
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

YieldListeners DependencyGraph::take_watchers(DatabaseKeyIndex key) {
  auto it = watchers_.find(pack(key));
  if (it == watchers_.end()) return {};
  YieldListeners listeners = std::move(it->second);
  // Watching lasts for one release; a listener interested in a later one has to register again.
  watchers_.erase(it);
  return listeners;
}

size_t DependencyGraph::waiting_for(DatabaseKeyIndex key) const {
  auto it = query_dependents_.find(pack(key));
  return it == query_dependents_.end() ? 0 : it->second.size();
}

}  // namespace korvex::engine
