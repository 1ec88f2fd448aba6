// Engine throughput: interning (names already present, and new names) and
// tracked-struct creation, at 1, 2 and 8 threads, each thread on its own
// snapshot of one database.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "bench/fpc_corpus.h"
#include "korvex/engine/database.h"
#include "support/core/name_hash.h"

namespace {

using namespace korvex::engine;

// The key handed to the interning tables. Hash and equality have to agree: two texts that
// names_equal accepts must fold to the same hash, or one name could be interned twice.
struct Name {
  std::string text;
  void hash_into(WordHasher& h) const { h.folded(text); }
  bool operator==(const Name& o) const { return support::names_equal(text, o.text); }
};

struct SymFields {
  uint32_t name;
  uint32_t kind;
  bool operator==(const SymFields&) const = default;
};

// Built on first use and shared by all benchmarks and threads, so what one run interns is still
// there for the next.
Database& database() {
  static Database db = Database::open_database();
  return db;
}

const std::vector<std::string>& known_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    // The count, 65,536, must stay a power of two because BM_InternExisting wraps its index with a
    // mask.
    for (int i = 0; i < (1 << 16); ++i) v.push_back("Identifier" + std::to_string(i));
    return v;
  }();
  return names;
}

void BM_InternExisting(benchmark::State& state) {
  const auto& names = known_names();
  Database snap = database().snapshot();
  InternedTable& table = snap.storage().interned(Interned::SymKey);
  // Every thread interns the full list before its timed loop, so the loop meets only names already
  // present.
  for (const auto& n : names) table.intern(snap.runtime(), Name{n});
  // Threads start 7,919 names apart, so they don't walk the list in step.
  size_t i = static_cast<size_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    // Masking with 65,535 takes index 65,536 back to 0. Copying the string into the key is part of
    // the measured time.
    benchmark::DoNotOptimize(table.intern(snap.runtime(), Name{names[i++ & (names.size() - 1)]}));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternExisting)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

// Never reset, so no thread or later run repeats a name. Relaxed order is enough, as only the
// uniqueness of the number matters.
std::atomic<uint64_t> fresh_counter{0};

void BM_InternNew(benchmark::State& state) {
  Database snap = database().snapshot();
  InternedTable& table = snap.storage().interned(Interned::SymName);
  for (auto _ : state) {
    uint64_t n = fresh_counter.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(table.intern(snap.runtime(), Name{"fresh" + std::to_string(n)}));
  }
  state.SetItemsProcessed(state.iterations());
  // The peak belongs to the whole process and never falls, so it includes benchmarks that ran
  // earlier.
  bench::record_peak_memory(state);
}
BENCHMARK(BM_InternNew)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

std::atomic<uint32_t> query_keys{0};

void BM_CreateTracked(benchmark::State& state) {
  constexpr uint32_t kPerExecution = 1024;  // structs per simulated query run
  Database snap = database().snapshot();
  Runtime& rt = snap.runtime();
  TrackedTable& table = snap.storage().tracked(Tracked::Sym);
  // The shared counter gives each simulated run its own key, starting at Id 1, across all threads.
  auto key = [] { return DatabaseKeyIndex{ingredient_index(Query::unit), Id(query_keys.fetch_add(1) + 1)}; };
  // Structs are created inside an active query; the optional lets the loop replace the guard.
  std::optional<ActiveQueryGuard> frame(rt.local_state().push_query(key()));
  uint32_t made = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.create_tracked(rt, SymFields{made, 1}));
    // After 1,024 structs the old frame is popped before the next is pushed, so frames don't nest.
    // The timer is paused meanwhile.
    if (++made % kPerExecution == 0) {
      state.PauseTiming();
      frame->pop();
      frame.reset();
      frame.emplace(rt.local_state().push_query(key()));
      state.ResumeTiming();
    }
  }
  // Closes the frame still open when the loop ends.
  frame->pop();
  state.SetItemsProcessed(state.iterations());
  bench::record_peak_memory(state);
}
BENCHMARK(BM_CreateTracked)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
