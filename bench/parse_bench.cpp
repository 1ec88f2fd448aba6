// Parsing throughput in lines per second (head and body pass with the full
// declaration grammar, bodies skimmed as the database parses them) over a
// directory of Object Pascal sources, read in place:
//   parse_bench [benchmark flags] [directory]
// The default directory is the Free Pascal RTL from the fpc-source package.
// Only parsing is timed: before each unit's parse, untimed, the files it
// reads are read into a table of its own (as an untimed first pass found
// them), which goes with the parse, so that no more than one unit's files
// are held at a time.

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
  struct Unit {
    std::string path;
    // What its parse reads: its own file first, then the files it includes,
    // and which of them it locates positions in.
    std::vector<std::string> files;
    std::vector<bool> located;
  };
  std::vector<Unit> units;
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

void parse(Parser& p) {
  benchmark::DoNotOptimize(korvex::parser::parse_catching_panics(p, SourceKind::Unit));
  benchmark::DoNotOptimize(korvex::parser::parse_implementation_catching_panics(p, SourceKind::Unit));
}

// The files `unit` reads, read as its parse reads them (its own file as it
// is, included files as UTF-8; one that cannot be read is left for the
// parse), with the line maps it builds.
std::shared_ptr<korvex::parser::FileTable> read_files(const Corpus& c, const Corpus::Unit& unit) {
  auto table = std::make_shared<korvex::parser::FileTable>();
  for (size_t i = 0; i < unit.files.size(); ++i) {
    korvex::parser::FileTable::Entry& e = table->files.emplace_back();
    e.path = unit.files[i];
    auto text = i == 0 ? c.fs.read_bytes(e.path) : c.fs.read_utf8(e.path);
    if (!text) continue;
    e.text = std::move(*text);
    if (unit.located[i]) {
      auto map = korvex::source::LineMap::build(*e.text);
      if (map) e.lines = std::move(*map);
    }
  }
  return table;
}

void load(const std::filesystem::path& root) {
  Corpus& c = corpus();
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto ext = it->path().extension();
    if (ext == ".pp" || ext == ".pas") c.units.push_back({it->path().string(), {}, {}});
  }
  std::erase_if(c.units, [&](const Corpus::Unit& unit) { return !c.fs.read_bytes(unit.path); });
  // One untimed pass finds what each unit reads, each in a table of its own.
  for (Corpus::Unit& unit : c.units) {
    auto text = c.fs.read_bytes(unit.path);
    c.bytes += text->size();
    c.lines += static_cast<size_t>(std::count(text->begin(), text->end(), '\n'));
    auto table = std::make_shared<korvex::parser::FileTable>();
    {
      Parser p(std::make_unique<RecordingSema>(c.fs, unit.path, korvex::parser::CompilerOptions{}, table),
               ParseMode::normal(false));
      parse(p);
    }
    for (const korvex::parser::FileTable::Entry& e : table->files) {
      unit.files.push_back(e.path);
      unit.located.push_back(e.lines.has_value());
    }
  }
}

void parse_all(benchmark::State& state, bool with_tree) {
  Corpus& c = corpus();
  size_t parsed = 0;
  for (auto _ : state) {
    for (const Corpus::Unit& unit : c.units) {
      state.PauseTiming();
      std::shared_ptr<korvex::parser::FileTable> table = read_files(c, unit);
      state.ResumeTiming();
      {
        Parser p(std::make_unique<RecordingSema>(c.fs, unit.path, korvex::parser::CompilerOptions{}, table),
                 ParseMode::normal(with_tree));
        parse(p);
      }
      ++parsed;
      // The table goes untimed.
      state.PauseTiming();
      table.reset();
      state.ResumeTiming();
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
  if (corpus().units.empty()) {
    std::fprintf(stderr, "no Object Pascal sources found\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
