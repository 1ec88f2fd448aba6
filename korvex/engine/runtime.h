#pragma once
// A runtime: one per database handle, used by one thread at a time. It owns
// the query stack of that thread's queries and reaches the state shared by
// the database and all its snapshots (revisions, cancellation flag, the
// graph of runtimes waiting for each other's claims).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "korvex/engine/active_query.h"
#include "korvex/engine/dependency_graph.h"
#include "korvex/engine/keys.h"
#include "korvex/engine/revision.h"
#include "korvex/engine/runtime_id.h"
#include "korvex/engine/shard_lock.h"

namespace korvex::engine {

struct SharedState {
  // Slot 0: the current revision; slot d: the last revision in which a value
  // of durability d or higher was written.
  std::array<AtomicRevision, kDurabilityLevels> revisions;
  QueryEdges empty_dependencies{std::make_shared<const std::vector<Edge>>()};
  std::atomic<uint64_t> next_id{1};
  // Raised while a writer waits for the snapshots; cleared by the new revision.
  std::atomic<bool> revision_canceled{false};
  // While set, nothing may change (Database::freeze): reads record no
  // dependencies, and a query run meanwhile keeps its value as read from
  // outside, so that it is computed again once a write follows a thaw.
  std::atomic<bool> frozen{false};
  // Who waits for whom. Lock order: a claim's shard lock, then this one.
  std::mutex dependency_graph_lock;
  DependencyGraph dependency_graph;

  // Wakes every runtime waiting for `key` with `result`.
  void unblock_queries_blocked_on(DatabaseKeyIndex key, WaitResult result);

  // The tracked structs created by executions that unwound: no memo keeps
  // them, so the next write drops those that no later execution took up.
  void note_abandoned(const std::vector<Edge>& edges);
  std::vector<DependencyIndex> take_abandoned();
  std::mutex abandoned_lock;
  std::vector<DependencyIndex> abandoned;
};

class LocalState;

// Returned by a push; popping consumes it. A guard dropped unconsumed (the
// body unwound) pops its frame and discards it.
class ActiveQueryGuard {
 public:
  ActiveQueryGuard(LocalState& state, DatabaseKeyIndex key, size_t push_len)
      : state_(&state), key_(key), push_len_(push_len) {}
  ActiveQueryGuard(ActiveQueryGuard&& o) noexcept
      : state_(std::exchange(o.state_, nullptr)), key_(o.key_), push_len_(o.push_len_) {}
  ActiveQueryGuard& operator=(ActiveQueryGuard&&) = delete;
  ~ActiveQueryGuard();

  DatabaseKeyIndex database_key_index() const { return key_; }
  size_t push_len() const { return push_len_; }
  // Pops the frame (normal path).
  ActiveQuery pop();

 private:
  LocalState* state_;
  DatabaseKeyIndex key_;
  size_t push_len_;
};

struct ActiveQueryView {
  DatabaseKeyIndex database_key_index;
  Revision changed_at;
  Durability durability;
};

class LocalState {
 public:
  explicit LocalState(SharedState* shared = nullptr) : shared_(shared), stack_(std::in_place) {}

  ActiveQueryGuard push_query(DatabaseKeyIndex key);
  ActiveQuery pop_query(size_t push_len);
  // Pops a frame whose body unwound; what it created is noted as abandoned.
  void discard_query(size_t push_len);

  bool query_in_progress() const;
  size_t depth() const;
  // The frames, outermost first ("query stack taken" while lent out).
  const std::vector<ActiveQuery>& frames() const { return stack(); }
  std::optional<ActiveQueryView> active_query() const;
  bool is_output(DatabaseKeyIndex key) const;
  void add_output(DatabaseKeyIndex key);
  // The innermost query created a struct in `slot` of tracked `table`, or
  // copied the struct `key` to change it, in its current execution.
  void note_created(IngredientIndex table, uint32_t slot);
  void note_copied(DatabaseKeyIndex key);
  // Whether the innermost query created or copied the struct `key` in its
  // current execution (then nobody else can have read that record yet).
  bool allocated_here(DatabaseKeyIndex key) const;

  void report_tracked_read(DependencyIndex input, Durability d, Revision changed_at);
  void report_untracked_read(Revision current);
  // Innermost frame's key and its next disambiguator for `data_hash`.
  std::pair<DatabaseKeyIndex, uint32_t> disambiguate(uint64_t data_hash);

  // Lending the whole stack out while the runtime blocks.
  std::vector<ActiveQuery> take_query_stack();
  void restore_query_stack(std::vector<ActiveQuery> stack);

 private:
  std::vector<ActiveQuery>& stack(const char* taken_message = "query stack taken");
  const std::vector<ActiveQuery>& stack() const;
  ActiveQuery* innermost();

  SharedState* shared_;
  std::optional<std::vector<ActiveQuery>> stack_;
};

class Runtime {
 public:
  Runtime(SharedState& shared, RuntimeId id)
      : shared_(&shared), id_(id), local_(std::make_unique<LocalState>(&shared)) {}
  Runtime(Runtime&&) noexcept = default;
  Runtime& operator=(Runtime&&) = delete;

  RuntimeId id() const { return id_; }
  SharedState& shared_state() const { return *shared_; }
  LocalState& local_state() { return *local_; }
  const LocalState& local_state() const { return *local_; }

  Revision current_revision() const { return shared_->revisions[0].load(); }
  Revision last_changed(Durability d) const;
  // Only under exclusive write access.
  Revision new_revision();
  void report_tracked_write(Durability d);

  // Whether the database is frozen for reading (Database::freeze).
  bool frozen() const { return shared_->frozen.load(std::memory_order_relaxed); }

  // No edge is recorded while frozen: nothing can change that it would name.
  void report_tracked_read(DependencyIndex input, Durability d, Revision changed_at) {
    if (!frozen()) local_->report_tracked_read(input, d, changed_at);
  }
  void report_untracked_read();
  std::pair<DatabaseKeyIndex, uint32_t> disambiguate_entity(IngredientIndex table, Revision reset_revision,
                                                            uint64_t data_hash);

  void request_cancellation();
  bool cancellation_requested() const { return shared_->revision_canceled.load(); }
  void unwind_if_cancelled() {
    if (cancellation_requested()) unwind_cancelled();
  }
  [[noreturn]] void unwind_cancelled();

  // A new runtime on the same shared state; refused inside a query.
  Runtime take_snapshot();

  // Called by a claim that found `key` owned by `owner`, with the key's
  // shard still locked. Returns once the owner finished normally (the
  // caller then looks the key up again); unwinds with the cycle when this
  // wait would close one, and with PropagatedPanic when the owner failed.
  void block_on_or_unwind(DatabaseKeyIndex key, RuntimeId owner, std::unique_lock<ShardLock> shard_guard);
  // Raises `cycle` on this thread as a failure of its own.
  [[noreturn]] void panic_cycle(std::shared_ptr<const Cycle> cycle);

  // From now on a wait for a key of these ingredients, which another
  // runtime computes, is not made: the runtime unwinds with Yielded, so
  // that its thread can take other work first. Empty: every wait is made.
  void defer_waits_on(std::vector<IngredientIndex> ingredients) { defer_on_ = std::move(ingredients); }

 private:
  [[noreturn]] void unblock_cycle_and_maybe_throw(std::unique_lock<std::mutex>& graph_lock, DatabaseKeyIndex key,
                                                  RuntimeId owner);

  SharedState* shared_;
  RuntimeId id_;
  // Boxed so that frame guards stay valid when the handle moves.
  std::unique_ptr<LocalState> local_;
  std::vector<IngredientIndex> defer_on_;
};

}  // namespace korvex::engine
