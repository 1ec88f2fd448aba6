// Lexing throughput over a directory of Object Pascal sources, read in place:
//   lex_bench [benchmark flags] [directory]
// The default directory is the Free Pascal RTL from the fpc-source package.
// Besides MB/s it reports tokens per second and heap allocations per pass,
// which must stay at zero: the lexer allocates nothing per token.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "bench/fpc_corpus.h"
#include "korvex/lexer/lexer.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

std::vector<std::string>& texts() {
  static std::vector<std::string> all;
  return all;
}

std::filesystem::path default_directory() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/fpcsrc", ec)) {
    if (std::filesystem::is_directory(entry.path() / "rtl", ec)) return entry.path() / "rtl";
  }
  return "/usr/share/fpcsrc";
}

void lex_texts(benchmark::State& state, korvex::lexer::LexMode mode) {
  size_t bytes = 0;
  for (const auto& t : texts()) bytes += t.size();
  uint64_t tokens = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (const auto& t : texts()) {
      korvex::lexer::Lexer lx(t);
      while (lx.lex_token(mode).kind != korvex::lexer::TokenKind::NoToken) ++tokens;
    }
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.counters["allocs_per_pass"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  bench::record_peak_memory(state);
}

void BM_Lex(benchmark::State& state) { lex_texts(state, korvex::lexer::LexMode::Normal); }
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting replacements of the global allocation functions. Kept out of line
// so that the compiler does not pair an inlined free with an unseen new.
[[gnu::noinline]] void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1]) : default_directory();
  texts() = bench::read_pascal_texts(dir);
  if (texts().empty()) {
    std::fprintf(stderr, "lex_bench: no .pas, .pp or .inc files under %s\n", dir.c_str());
    return 1;
  }
  std::fprintf(stderr, "lex_bench: %zu files under %s\n", texts().size(), dir.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
