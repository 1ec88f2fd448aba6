// Line-map construction and line/column lookup over the Free Pascal RTL
// sources (read in place).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fpc_corpus.h"
#include "korvex/source/line_map.h"

namespace {

// Read on the first call and kept for the process. Both benchmarks make that call before their
// timed loops, so file reading is not measured.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = bench::read_pascal_texts("/usr/share/fpcsrc/3.2.2/rtl");
  return all;
}

void BM_LineMapBuild(benchmark::State& state) {
  const auto& all = texts();
  size_t bytes = 0;
  for (const auto& t : all) bytes += t.size();
  for (auto _ : state) {
    for (const auto& t : all) benchmark::DoNotOptimize(korvex::source::LineMap::build(t));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  bench::record_peak_memory(state);
}
BENCHMARK(BM_LineMapBuild)->Unit(benchmark::kMillisecond);

void BM_LineColLookup(benchmark::State& state) {
  std::string big;
  // Joined into one text so that a single map covers the whole corpus.
  for (const auto& t : texts()) big += t;
  auto map = korvex::source::LineMap::build(big);
  if (!map.ok()) {
    state.SkipWithError("text too long");
    return;
  }
  uint32_t offset = 0;
  // One more than the length, because the end of the text is looked up too. It also keeps the
  // modulus above zero for an empty corpus.
  const uint32_t size = static_cast<uint32_t>(big.size()) + 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map->line_col(offset));
    // The long stride scatters the lookups instead of walking line by line: with a size of 10000
    // the offsets run 0, 7919, 5838.
    offset = (offset + 7919) % size;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  bench::record_peak_memory(state);
}
BENCHMARK(BM_LineColLookup);

}  // namespace

BENCHMARK_MAIN();
