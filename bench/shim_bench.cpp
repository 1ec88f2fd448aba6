// The launcher's cost on top of the program it forwards to: the same
// toolchain program started directly and through lumenar-shim. The
// difference of the two medians is the shim's overhead per run. Also
// `delphi resolve` end to end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fs/temp_dir.h"
#include "platform/process/spawn.h"

namespace {

namespace stdfs = std::filesystem;
using platform::process::Command;

// A temporary install root: bin/lumenar-shim, toolchains.json and the
// toolchain's program at toolchains/1.0.0/bin/lumenar.
struct InstallRoot {
  platform::fs::TempDir dir{"lumenar-bench"};
  const std::string& root = dir.path();
  InstallRoot() {
    stdfs::create_directories(root + "/bin");
    stdfs::create_directories(root + "/toolchains/1.0.0/bin");
    stdfs::copy_file(LUMENAR_SHIM_EXE, shim());
    stdfs::copy_file(LUMENAR_RECORD_CHILD_EXE, cli());
    std::ofstream(root + "/toolchains.json") << R"({
  "default_toolchain": "stable",
  "toolchains": {
    "stable": {"type": "managed", "channel": "stable", "version": "1.0.0", "env": {"A": "1"}},
    "dev": {"type": "alias", "target": "stable"}
  }
})";
  }
  std::string shim() const { return root + "/bin/lumenar-shim"; }
  std::string cli() const { return root + "/toolchains/1.0.0/bin/lumenar"; }
};

const InstallRoot& install() {
  static const InstallRoot r;
  return r;
}

void run(benchmark::State& state, Command command) {
  command.redirects = {{0, "/dev/null"}, {1, "/dev/null"}};
  for (auto _ : state) {
    auto status = platform::process::run_to_end(command);
    if (!status.ok() || status->code != 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
}

void BM_ChildAlone(benchmark::State& state) {
  run(state, Command{install().cli(), {install().cli(), "build", "--manifest-path", "a b.lmproj"}, std::nullopt, {}});
}

void BM_ShimAndChild(benchmark::State& state) {
  run(state, Command{install().shim(), {install().shim(), "+dev", "build", "--manifest-path", "a b.lmproj"},
                     std::nullopt, {}});
}

// What the IDE loader runs at every IDE start; meant to stay under 10 ms.
void BM_DelphiResolve(benchmark::State& state) {
  run(state, Command{install().shim(), {install().shim(), "delphi", "resolve", "--version", "29.0.52631.8427", "--arch", "x64"},
                     std::nullopt, {}});
}

BENCHMARK(BM_ChildAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ShimAndChild)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_DelphiResolve)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
