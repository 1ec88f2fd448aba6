// The registry-export reader on wide and deep files: many sibling keys under
// one key, many values in one key, and keys nested as deep as allowed.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry/reg_file.h"

namespace {

using platform::registry::parse_registry_export;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\n\n";

// Wide never gets a section of its own; a count of 2 writes just Wide\Key0 and Wide\Key1, each
// with one value.
std::string wide_keys(int count) {
  std::string text(kHeader);
  for (int i = 0; i < count; ++i) text += "[HKEY_CURRENT_USER\\Wide\\Key" + std::to_string(i) + "]\n\"V\"=dword:1\n";
  return text;
}

std::string wide_values(int count) {
  std::string text(kHeader);
  text += "[HKEY_CURRENT_USER\\Values]\n";
  for (int i = 0; i < count; ++i) text += "\"V" + std::to_string(i) + "\"=\"text\"\n";
  return text;
}

// The path grows by one K per step, but a section is written only every kMaxKeyDepth / sections
// steps. Were the limit 512, 64 sections would give a step of 8 and headers at i = 0, 8, ... 504,
// the last one 505 K's deep. sections must lie between 1 and kMaxKeyDepth, or one of the two
// divisions is by zero.
std::string deep_keys(size_t sections) {
  std::string text(kHeader);
  std::string path = "HKEY_CURRENT_USER";
  for (size_t i = 0; i < platform::registry::kMaxKeyDepth; ++i) {
    path += "\\K";
    if (i % (platform::registry::kMaxKeyDepth / sections) == 0) text += "[" + path + "]\n";
  }
  return text;
}

// The caller builds the text before the timing loop starts, so only parsing, and freeing the
// result, is measured.
void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = parse_registry_export(text, "bench.reg");
    if (!parsed) state.SkipWithError(parsed.error().message().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SiblingKeys(benchmark::State& state) { run(state, wide_keys(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_SiblingKeys)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ValuesOfOneKey(benchmark::State& state) { run(state, wide_values(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ValuesOfOneKey)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DeepestKeys(benchmark::State& state) { run(state, deep_keys(64)); }
BENCHMARK(BM_DeepestKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
