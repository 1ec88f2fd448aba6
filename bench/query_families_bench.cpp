// Query families: fetching a value whose memo is verified in the current
// revision (at 1, 2 and 8 threads, each on its own snapshot), and bringing
// a chain of queries up to date after an input edit that leaves the first
// query's value equal (it runs again, everything above is verified edge by
// edge).

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/fpc_corpus.h"
#include "korvex/engine/database.h"
#include "korvex/engine/derived_query.h"
#include "korvex/engine/input_ops.h"

namespace {

using namespace korvex::engine;

class BenchDb final : public EngineDatabase {
 public:
  explicit BenchDb(Database handle) : handle_(std::move(handle)) {}
  Database& engine_handle() override { return handle_; }
  Id input;

 private:
  Database handle_;
};

// The input's value modulo 2.
struct Leaf {
  static constexpr Query kQuery = Query::SourceFile_text;
  using Key = Id;
  using Value = int;
  using Database = BenchDb;
  static int body(BenchDb& db, const Id&) { return input_fields<int>(db.engine_handle(), Input::Project, db.input).fields % 2; }
  static bool equal(const int& a, const int& b) { return a == b; }
  static constexpr bool kAssignable = false;
};

// Link k of the chain: link k - 1 plus one; link 1 reads the leaf.
struct Link {
  static constexpr Query kQuery = Query::unit;
  using Key = Id;
  using Value = int;
  using Database = BenchDb;
  static int body(BenchDb& db, const Id& key);
  static bool equal(const int& a, const int& b) { return a == b; }
  static constexpr bool kAssignable = false;
};

const int& fetch_link(BenchDb& db, uint32_t k) {
  return DerivedQuery<Link>::fetch(db.engine_handle().storage().query(Query::unit), db, Id(k));
}

int Link::body(BenchDb& db, const Id& key) {
  if (key.value == 1) return DerivedQuery<Leaf>::fetch(db.engine_handle().storage().query(Query::SourceFile_text), db, Id(1));
  return fetch_link(db, key.value - 1) + 1;
}

constexpr uint32_t kLinks = 4096;

BenchDb& shared_database() {
  static BenchDb db = [] {
    BenchDb d(Database::open_database());
    d.input = new_input(d.engine_handle(), Input::Project, 1);
    for (uint32_t k = 1; k <= kLinks; ++k) (void)fetch_link(d, k);
    return d;
  }();
  return db;
}

void BM_FetchWarm(benchmark::State& state) {
  BenchDb& db = shared_database();
  BenchDb snap(db.engine_handle().snapshot());
  snap.input = db.input;
  uint32_t k = static_cast<uint32_t>(state.thread_index()) * 7919;
  for (auto _ : state) benchmark::DoNotOptimize(fetch_link(snap, 1 + (k++ % kLinks)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchWarm)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_RevalidateAfterEdit(benchmark::State& state) {
  const uint32_t links = static_cast<uint32_t>(state.range(0));
  BenchDb db(Database::open_database());
  db.input = new_input(db.engine_handle(), Input::Project, 1);
  for (uint32_t k = 1; k <= links; ++k) (void)fetch_link(db, k);
  int value = 1;
  for (auto _ : state) {
    value += 2;  // same parity: the leaf's value stays equal
    input_setter(db.engine_handle(), Input::Project, db.input).set<int>([&](int& v) { v = value; });
    benchmark::DoNotOptimize(fetch_link(db, links));
  }
  state.SetItemsProcessed(state.iterations() * links);
  bench::record_peak_memory(state);
}
BENCHMARK(BM_RevalidateAfterEdit)->Arg(16)->Arg(256)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
