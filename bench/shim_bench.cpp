// The launcher's cost on top of the program it forwards to: /bin/true
// started directly and through lumenar-shim (a toolchain whose program is
// /bin/true), measured in one run with their repetitions interleaved so
// that both see the same machine load. After the table it prints both
// medians and their difference, the shim's overhead per run (goal: at most
// 2 ms), and the shim's own part alone (`which`). Also `delphi resolve` end
// to end (goal: under 10 ms).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/temp_dir.h"
#include "platform/process/spawn.h"

namespace {

namespace stdfs = std::filesystem;
using platform::process::Command;

constexpr const char* kTrue = "/bin/true";

// A temporary install root: bin/lumenar-shim and toolchains.json, whose
// default toolchain runs /bin/true.
struct ShimBenchRoot {
  platform::fs::TempDir dir{"lumenar-bench"};
  const std::string& root = dir.path();
  ShimBenchRoot() {
    stdfs::create_directories(root + "/bin");
    stdfs::copy_file(LUMENAR_SHIM_EXE, shim());
    std::ofstream(root + "/toolchains.json") << R"({
  "default_toolchain": "dev",
  "toolchains": {
    "true": {"type": "local", "path": ")" + root + R"(", "command": "/bin/true", "env": {"A": "1"}},
    "dev": {"type": "alias", "target": "true"}
  }
})";
  }
  std::string shim() const { return root + "/bin/lumenar-shim"; }
};

const ShimBenchRoot& shim_bench_root() {
  static const ShimBenchRoot r;
  return r;
}

void shim_bench_run(benchmark::State& state, Command command) {
  command.redirects = {{0, "/dev/null"}, {1, "/dev/null"}};
  for (auto _ : state) {
    auto status = platform::process::run_to_end(command);
    if (!status.ok() || status->code != 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
}

void BM_TrueAlone(benchmark::State& state) {
  shim_bench_run(state, Command{kTrue, {kTrue, "build", "--manifest-path", "a b.lmproj"}, std::nullopt, {}});
}

void BM_ShimThenTrue(benchmark::State& state) {
  const std::string& shim = shim_bench_root().shim();
  shim_bench_run(state, Command{shim, {shim, "+dev", "build", "--manifest-path", "a b.lmproj"}, std::nullopt, {}});
}

// The launcher's own part: start, load toolchains.json, resolve, print the
// path; no program runs. Where the shim's overhead goes.
void BM_ShimWhich(benchmark::State& state) {
  const std::string& shim = shim_bench_root().shim();
  shim_bench_run(state, Command{shim, {shim, "which", "dev"}, std::nullopt, {}});
}

// What the IDE loader runs at every IDE start.
void BM_DelphiResolve(benchmark::State& state) {
  const std::string& shim = shim_bench_root().shim();
  shim_bench_run(state, Command{shim, {shim, "delphi", "resolve", "--version", "29.0.52631.8427", "--arch", "x64"},
                                std::nullopt, {}});
}

BENCHMARK(BM_TrueAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2)->Repetitions(25);
BENCHMARK(BM_ShimThenTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2)->Repetitions(25);
BENCHMARK(BM_ShimWhich)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2)->Repetitions(25);
BENCHMARK(BM_DelphiResolve)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2)->Repetitions(25);

// The console table, keeping each benchmark's median real time (ms).
class ShimBenchReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaved unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool interleaving_given = false;
  for (int i = 1; i < argc; ++i)
    interleaving_given |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleaving_given) args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  ShimBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto alone = reporter.medians.find("BM_TrueAlone");
  const auto shim = reporter.medians.find("BM_ShimThenTrue");
  if (alone != reporter.medians.end() && shim != reporter.medians.end())
    std::printf("\nmedian per run: /bin/true %.3f ms, lumenar-shim then /bin/true %.3f ms: the shim adds %.3f ms "
                "(goal: at most 2 ms)\n",
                alone->second, shim->second, shim->second - alone->second);
  const auto which = reporter.medians.find("BM_ShimWhich");
  if (which != reporter.medians.end())
    std::printf("median per run: lumenar-shim which (its own start and resolution) %.3f ms\n", which->second);
  const auto resolve = reporter.medians.find("BM_DelphiResolve");
  if (resolve != reporter.medians.end())
    std::printf("median per run: delphi resolve %.3f ms (goal: under 10 ms)\n", resolve->second);
  return 0;
}
