#pragma once
// A small database for the engine's scenario tests: counting queries of
// `int` values over the engine's tables, with a fetch path built the way a
// query's storage uses the engine (probe, claim, verify, execute under
// run_body, store), and the two members the engine dispatches to.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "korvex/engine/database.h"
#include "korvex/engine/engine_database.h"
#include "korvex/engine/memo.h"
#include "korvex/engine/query_info.h"
#include "korvex/engine/run_body.h"
#include "korvex/engine/sync_map.h"
#include "support/error/panic.h"

namespace korvex::engine::testing {

class TestDb;
using Body = std::function<int(TestDb&, Id)>;

struct Queries {
  std::array<Body, kQueryCount> bodies;
  std::array<std::atomic<int>, kQueryCount> runs{};
};

inline DatabaseKeyIndex key_of(Query q, uint32_t key) {
  return DatabaseKeyIndex::make(Id(key), ingredient_index(q));
}

class TestDb final : public EngineDatabase {
 public:
  TestDb() : handle_(Database::open_database()), queries_(std::make_shared<Queries>()) {}

  Database& engine_handle() override { return handle_; }
  DatabaseStorage& storage() { return handle_.storage(); }

  // A snapshot sharing the bodies; refused inside a query.
  TestDb snapshot() { return TestDb(handle_.snapshot(), queries_); }

  // Set before any thread runs a query.
  void define(Query q, Body body) { queries_->bodies[static_cast<size_t>(q)] = std::move(body); }
  int runs(Query q) const { return queries_->runs[static_cast<size_t>(q)].load(); }

  // The harness's members on `q`'s table (fetch installs them too), for
  // tests that plant memos by hand.
  void install(Query q) { storage().query(q).install_ops(kOps); }

  const int& fetch(Query q, uint32_t key) { return fetch(q, Id(key)); }

  const int& fetch(Query q, Id key) {
    install(q);
    QueryTable& table = storage().query(q);
    const DatabaseKeyIndex dki = DatabaseKeyIndex::make(key, table.ingredient_index());
    Runtime& rt = runtime();
    for (;;) {
      unwind_if_cancelled();
      const Memo<int>* memo = table.get_memo<int>(key);
      if (memo != nullptr && memo->has_value() && verified_shallow(*memo, *this, rt, dki)) return read(dki, *memo);
      std::optional<ClaimGuard> claim = table.sync_map().claim(rt, dki);
      if (!claim) continue;  // another runtime had it: look again
      // The owner we may have raced with could have finished before we claimed.
      memo = table.get_memo<int>(key);
      if (memo != nullptr && memo->has_value() && verified_shallow(*memo, *this, rt, dki)) return read(dki, *memo);
      ActiveQueryGuard frame = rt.local_state().push_query(dki);
      if (memo != nullptr && memo->has_value() && deep_verify(*memo, dki)) {
        frame.pop();
        return read(dki, *memo);
      }
      return read(dki, execute(std::move(frame), table, key, memo));
    }
  }

 private:
  TestDb(Database handle, std::shared_ptr<Queries> queries)
      : handle_(std::move(handle)), queries_(std::move(queries)) {}

  const int& read(DatabaseKeyIndex dki, const Memo<int>& memo) {
    runtime().report_tracked_read(DependencyIndex::from(dki), memo.revisions.durability, memo.revisions.changed_at);
    return *memo.value;
  }

  bool deep_verify(const MemoBase& memo, DatabaseKeyIndex dki) {
    Runtime& rt = runtime();
    if (verified_shallow(memo, *this, rt, dki)) return true;
    const QueryOrigin& origin = memo.revisions.origin;
    if (std::holds_alternative<BaseInput>(origin)) return true;
    if (!std::holds_alternative<Derived>(origin)) return false;
    const Revision verified = memo.verified_at.load();
    for (const Edge& e : origin_edges(origin)) {
      if (e.kind == EdgeKind::Input) {
        if (maybe_changed_after(e.target(), verified)) return false;
      } else {
        mark_validated_output(dki, e.target());
      }
    }
    mark_as_verified(memo, *this, rt, dki);
    return true;
  }

  const Memo<int>& execute(ActiveQueryGuard frame, QueryTable& table, Id key, const Memo<int>* old) {
    Runtime& rt = runtime();
    const Query q = static_cast<Query>(table.ingredient_index().local());
    const Body& body = queries_->bodies[static_cast<size_t>(q)];
    if (!body) support::panic(fmt::format("no body for {}", IngredientKind::decode(table.ingredient_index())));
    queries_->runs[static_cast<size_t>(q)]++;
    BodyResult<int> result = run_body(body, *this, key);
    if (result.is_cycle()) throw_cycle(result.cycle());
    ActiveQuery done = frame.pop();
    if (done.cycle) support::panic("assertion failed: popped_query.cycle.is_none()");
    QueryRevisions revisions = done.into_revisions(rt.shared_state());
    if (old != nullptr && old->has_value() && *old->value == result.value() &&
        revisions.durability >= old->revisions.durability) {
      revisions.changed_at = old->revisions.changed_at;
    }
    auto memo = std::make_unique<Memo<int>>(result.value(), std::move(revisions), rt.current_revision());
    const Memo<int>& stored = *memo;
    table.store_memo<int>(key, std::move(memo));
    return stored;
  }

  static bool maybe_changed_after_member(EngineDatabase& edb, QueryTable& table, Id key, Revision revision) {
    auto& db = static_cast<TestDb&>(edb);
    Runtime& rt = db.runtime();
    const DatabaseKeyIndex dki = DatabaseKeyIndex::make(key, table.ingredient_index());
    for (;;) {
      db.unwind_if_cancelled();
      const Memo<int>* memo = table.get_memo<int>(key);
      if (memo == nullptr) return true;
      if (verified_shallow(*memo, db, rt, dki)) return revision < memo->revisions.changed_at;
      std::optional<ClaimGuard> claim = table.sync_map().claim(rt, dki);
      if (!claim) continue;
      ActiveQueryGuard frame = rt.local_state().push_query(dki);
      if (db.deep_verify(*memo, dki)) return revision < memo->revisions.changed_at;
      if (!memo->has_value()) return true;
      return revision < db.execute(std::move(frame), table, key, memo).revisions.changed_at;
    }
  }

  static void validate_specified_value_member(EngineDatabase& edb, QueryTable& table, DatabaseKeyIndex executor,
                                              Id key) {
    auto& db = static_cast<TestDb&>(edb);
    const Memo<int>* memo = table.get_memo<int>(key);
    if (memo == nullptr) support::panic("validating a value that was never assigned");
    const auto* assigned = std::get_if<Assigned>(&memo->revisions.origin);
    if (assigned == nullptr || !(assigned->by == executor)) {
      support::panic(fmt::format("expected a query assigned by `{}`, not `{}`", executor, memo->revisions.origin));
    }
    mark_as_verified(*memo, db, db.runtime(), DatabaseKeyIndex::make(key, table.ingredient_index()));
  }

  static constexpr QueryOps kOps{&maybe_changed_after_member, &validate_specified_value_member};

  Database handle_;
  std::shared_ptr<Queries> queries_;
};

// Waits for a condition another thread brings about. A scenario that
// deadlocks would hang the whole run, so after a generous bound the
// process stops with the condition's name instead.
template <class Pred>
void wait_until(const char* what, Pred&& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "stuck waiting until %s\n", what);
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

inline size_t waiting_for(Runtime& rt, DatabaseKeyIndex key) {
  SharedState& s = rt.shared_state();
  std::lock_guard lock(s.dependency_graph_lock);
  return s.dependency_graph.waiting_for(key);
}

inline bool graph_empty(Runtime& rt) {
  SharedState& s = rt.shared_state();
  std::lock_guard lock(s.dependency_graph_lock);
  return s.dependency_graph.empty();
}

}  // namespace korvex::engine::testing
