// Every unit of a folder parsed through the semantic database on every
// processor of the affinity mask (taskset -c 0-7: eight threads):
//   corpus_bench [benchmark flags] [folder]
// The default folder is Debian's Free Pascal sources (fpc-source), read in
// place. The folder is one program project whose unit search path is every
// sub-folder, so units and include files are found as a project finds them
// (an include file in a folder without units too); each unit's head and
// body are parsed on a snapshot of its thread.
// Prints units, lines, lines per second, peak memory, diagnostics and every
// internal error with its unit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "korvex/db/corpus.h"
#include "korvex/db/input_ops.h"
#include "korvex/front/database_front_end.h"
#include "support/core/cpu_count.h"
#include "support/log/log.h"

namespace {

std::string& folder() {
  static std::string f = "/usr/share/fpcsrc";
  return f;
}

std::vector<std::string>& internal_errors() {
  static std::vector<std::string> e;
  return e;
}

void BM_CorpusThroughDatabase(benchmark::State& state) {
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  // Diagnostics of the analysed code are counted, not printed.
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  for (auto _ : state) {
    korvex::db::RootDatabase db = korvex::db::RootDatabase::create();
    auto fe = korvex::front::install_front_end(db);
    korvex::db::env_options::set(db, korvex::db::EnvOptions{});
    const auto call_start = std::chrono::steady_clock::now();
    const korvex::db::CorpusReport r =
        korvex::db::parse_corpus(db, folder(), static_cast<unsigned>(std::max<size_t>(1, support::available_cpus())));
    state.SetIterationTime(r.seconds);
    // The whole call: the set-up (finding the units, reading them) too.
    state.counters["call_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - call_start).count();
    state.counters["units"] = static_cast<double>(r.units);
    state.counters["lines"] = static_cast<double>(r.lines);
    state.counters["lines_per_s"] = r.seconds > 0 ? static_cast<double>(r.lines) / r.seconds : 0;
    state.counters["peak_rss_kb"] = static_cast<double>(r.peak_rss_kib);
    state.counters["diagnostics"] = static_cast<double>(fe->diagnostics());
    state.counters["internal_errors"] = static_cast<double>(r.internal_errors.size());
    internal_errors() = r.internal_errors;
  }
}
BENCHMARK(BM_CorpusThroughDatabase)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) folder() = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  for (const std::string& e : internal_errors()) std::printf("internal error: %s\n", e.c_str());
  benchmark::Shutdown();
  return internal_errors().empty() ? 0 : 1;
}
