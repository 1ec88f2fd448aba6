#pragma once
// A small database for the engine's scenario tests: counting queries of
// `int` values, each run by the real query families over the engine's
// tables with a body given at run time.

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
#include "korvex/engine/derived_query.h"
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

// Every query of the list as an int query keyed by a plain id; any of them
// may be assigned, keyed by a unit record.
template <Query Q>
struct IntRow {
  static constexpr Query kQuery = Q;
  using Key = Id;
  using Value = int;
  using Database = TestDb;
  static int body(TestDb& db, const Id& key);
  static bool equal(const int& a, const int& b) { return a == b; }
  static constexpr bool kAssignable = true;
  static constexpr Tracked kRecord = Tracked::Unit;
};

template <Query Q>
using IntQuery = DerivedQuery<IntRow<Q>>;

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

  // The members of `q`'s table (fetch installs them too), for tests that
  // plant memos by hand.
  void install(Query q);

  const int& fetch(Query q, uint32_t key) { return fetch(q, Id(key)); }
  const int& fetch(Query q, Id key);

  int run(Query q, Id key) {
    const Body& body = queries_->bodies[static_cast<size_t>(q)];
    if (!body) support::panic(fmt::format("no body for {}", IngredientKind::decode(ingredient_index(q))));
    queries_->runs[static_cast<size_t>(q)]++;
    return body(*this, key);
  }

 private:
  TestDb(Database handle, std::shared_ptr<Queries> queries)
      : handle_(std::move(handle)), queries_(std::move(queries)) {}

  Database handle_;
  std::shared_ptr<Queries> queries_;
};

template <Query Q>
int IntRow<Q>::body(TestDb& db, const Id& key) {
  return db.run(Q, key);
}

namespace detail {
using FetchFn = const int& (*)(QueryTable&, TestDb&, const Id&);
template <size_t... I>
std::array<FetchFn, kQueryCount> fetchers(std::index_sequence<I...>) {
  return {&IntQuery<static_cast<Query>(I)>::fetch...};
}
template <size_t... I>
std::array<const QueryOps*, kQueryCount> all_ops(std::index_sequence<I...>) {
  return {&IntQuery<static_cast<Query>(I)>::ops()...};
}
}  // namespace detail

inline void TestDb::install(Query q) {
  static const auto ops = detail::all_ops(std::make_index_sequence<kQueryCount>{});
  storage().query(q).install_ops(*ops[static_cast<size_t>(q)]);
}

inline const int& TestDb::fetch(Query q, Id key) {
  static const auto fetch = detail::fetchers(std::make_index_sequence<kQueryCount>{});
  return fetch[static_cast<size_t>(q)](storage().query(q), *this, key);
}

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
