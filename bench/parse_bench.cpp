// Parsing throughput in lines per second (head and body pass with the full
// declaration grammar, bodies skimmed as the database parses them) over a
// directory of Object Pascal sources, read in place:
//   parse_bench [benchmark flags] [directory]
// The default directory is the Free Pascal RTL from the fpc-source package.
// Include files are read from disk once, before the benchmarks, and then
// served from memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fpc_corpus.h"
#include "korvex/parser/entry.h"
#include "korvex/parser/testing/recording_sema.h"
#include "platform/fs/linux_file_system.h"
#include "platform/fs/memory_file_system.h"

namespace {

using korvex::parser::ParseMode;
using korvex::parser::Parser;
using korvex::parser::RecordingSema;
using korvex::parser::SourceKind;

struct Corpus {
  platform::fs::LinuxFileSystem fs;
  std::shared_ptr<korvex::parser::FileTable> files = std::make_shared<korvex::parser::FileTable>();
  std::vector<std::string> mains;
  size_t bytes = 0;
  size_t lines = 0;
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

std::filesystem::path default_directory() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/fpcsrc", ec)) {
    if (std::filesystem::is_directory(entry.path() / "rtl", ec)) return entry.path() / "rtl";
  }
  return "/usr/share/fpcsrc";
}

void load(const std::filesystem::path& root) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto ext = it->path().extension();
    if (ext == ".pp" || ext == ".pas") corpus().mains.push_back(it->path().string());
  }
  for (const auto& m : corpus().mains) {
    auto text = corpus().fs.read_bytes(m);
    if (!text) continue;
    corpus().bytes += text->size();
    corpus().lines += static_cast<size_t>(std::count(text->begin(), text->end(), '\n'));
  }
  // One untimed pass reads every include file into the table, so that the
  // first benchmark does not pay for reading them from disk.
  for (const auto& path : corpus().mains) {
    Parser p(std::make_unique<RecordingSema>(corpus().fs, path, korvex::parser::CompilerOptions{}, corpus().files),
             ParseMode::normal(false));
    (void)korvex::parser::parse_catching_panics(p, SourceKind::Unit);
    (void)korvex::parser::parse_implementation_catching_panics(p, SourceKind::Unit);
  }
}

void parse_all(benchmark::State& state, bool with_tree) {
  Corpus& c = corpus();
  size_t parsed = 0;
  for (auto _ : state) {
    for (const auto& path : c.mains) {
      Parser p(std::make_unique<RecordingSema>(c.fs, path, korvex::parser::CompilerOptions{}, c.files),
               ParseMode::normal(with_tree));
      benchmark::DoNotOptimize(korvex::parser::parse_catching_panics(p, SourceKind::Unit));
      benchmark::DoNotOptimize(korvex::parser::parse_implementation_catching_panics(p, SourceKind::Unit));
      ++parsed;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(parsed), benchmark::Counter::kIsRate);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * c.lines),
                                                 benchmark::Counter::kIsRate);
  bench::record_peak_memory(state);
}

void BM_ParseWithoutTree(benchmark::State& state) { parse_all(state, false); }
void BM_ParseWithTree(benchmark::State& state) { parse_all(state, true); }
BENCHMARK(BM_ParseWithoutTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWithTree)->Unit(benchmark::kMillisecond);

// One long left-associative chain: 80,000 terms of `1+1+...` in a constant,
// or `A.B.B...` as a statement. Building the tree should cost a small
// constant factor over parsing without one.
void BM_LongChain(benchmark::State& state) {
  const bool with_tree = state.range(0) != 0;
  const bool selectors = state.range(1) != 0;
  constexpr int kTerms = 80'000;
  std::string chain = selectors ? "A" : "1";
  for (int i = 1; i < kTerms; ++i) chain += selectors ? ".B" : "+1";
  const std::string text = selectors
                               ? "program P; begin " + chain + "; end."
                               : "unit U; interface const X = " + chain + "; implementation end.";
  platform::fs::MemoryFileSystem fs;
  fs.add_file("/m/U.pas", text);
  const SourceKind kind = selectors ? SourceKind::Program : SourceKind::Unit;
  for (auto _ : state) {
    Parser p(std::make_unique<RecordingSema>(fs, "/m/U.pas", korvex::parser::CompilerOptions{}),
             ParseMode::normal(with_tree));
    benchmark::DoNotOptimize(korvex::parser::parse_catching_panics(p, kind));
    benchmark::DoNotOptimize(korvex::parser::parse_implementation_catching_panics(p, kind));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LongChain)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"tree", "selectors"})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  load(argc > 1 ? std::filesystem::path(argv[1]) : default_directory());
  if (corpus().mains.empty()) {
    std::fprintf(stderr, "no Object Pascal sources found\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
