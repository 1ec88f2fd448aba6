// Line-map construction and line/column lookup over the Free Pascal RTL
// sources (read in place).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvex/source/line_map.h"

namespace {

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    std::error_code ec;
    const std::filesystem::path root = "/usr/share/fpcsrc/3.2.2/rtl";
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      auto ext = it->path().extension();
      if (ext != ".pp" && ext != ".pas" && ext != ".inc") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out.push_back(ss.str());
    }
    return out;
  }();
  return all;
}

void peak_memory(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_kb"] = static_cast<double>(ru.ru_maxrss);
}

void BM_LineMapBuild(benchmark::State& state) {
  const auto& all = texts();
  size_t bytes = 0;
  for (const auto& t : all) bytes += t.size();
  for (auto _ : state) {
    for (const auto& t : all) benchmark::DoNotOptimize(korvex::source::LineMap::build(t));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  peak_memory(state);
}
BENCHMARK(BM_LineMapBuild)->Unit(benchmark::kMillisecond);

void BM_LineColLookup(benchmark::State& state) {
  std::string big;
  for (const auto& t : texts()) big += t;
  auto map = korvex::source::LineMap::build(big);
  if (!map.ok()) {
    state.SkipWithError("text too long");
    return;
  }
  uint32_t offset = 0;
  const uint32_t size = static_cast<uint32_t>(big.size()) + 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map->line_col(offset));
    offset = (offset + 7919) % size;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  peak_memory(state);
}
BENCHMARK(BM_LineColLookup);

}  // namespace

BENCHMARK_MAIN();
