// WispText construction, copying and formatting, and NameSet look-ups, over
// the identifiers of the Free Pascal RTL sources (read in place).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fpc_corpus.h"
#include "wisp-text/name_set.h"
#include "wisp-text/to_wisp_text.h"
#include "wisp-text/wisp_text.h"

namespace {

const std::vector<std::string>& identifiers() { return bench::rtl_identifiers(); }

void BM_WispTextFromIdentifiers(benchmark::State& state) {
  const auto& ids = identifiers();
  for (auto _ : state) {
    // The temporary dies at the end of the statement, so the time covers destruction as well as
    // construction.
    for (const std::string& id : ids) benchmark::DoNotOptimize(wisp::WispText(id));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
  bench::record_peak_memory(state);
}
BENCHMARK(BM_WispTextFromIdentifiers);

void BM_WispTextCopy(benchmark::State& state) {
  std::vector<wisp::WispText> texts;
  // Built before the timed loop, so that only copying is measured and not the conversion from
  // std::string.
  for (const std::string& id : identifiers()) texts.emplace_back(id);
  for (auto _ : state) {
    // The copy is destroyed at the end of each iteration, inside the timing. Passing its data
    // pointer on keeps the compiler from dropping the unused vector.
    std::vector<wisp::WispText> copy = texts;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
  bench::record_peak_memory(state);
}
BENCHMARK(BM_WispTextCopy);

void BM_ToWispTextInteger(benchmark::State& state) {
  int64_t i = 0;
  // The multiplier makes the values 0, 7919, 15838 and so on, so the number of digits soon varies
  // instead of staying at one or two.
  for (auto _ : state) benchmark::DoNotOptimize(wisp::to_wisp_text(i++ * 7919));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ToWispTextInteger);

void BM_NameSetInsertContains(benchmark::State& state) {
  const auto& ids = identifiers();
  for (auto _ : state) {
    // A new set for each iteration, so growth from empty is measured every time.
    wisp::NameSet set;
    size_t hits = 0;
    for (const std::string& id : ids) hits += set.insert(wisp::WispText(id)) ? 1 : 0;
    // Looks up with the std::string itself, whereas the insertion above is given a WispText.
    for (const std::string& id : ids) hits += set.contains(id) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  // Two operations per identifier: one insertion and one look-up.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size() * 2));
  bench::record_peak_memory(state);
}
BENCHMARK(BM_NameSetInsertContains);

}  // namespace

BENCHMARK_MAIN();
