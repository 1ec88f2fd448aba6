#pragma once
// A temporary install root holding a copy of the built lumenar-shim, run as
// a user runs it.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/local_file.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/environment.h"
#include "platform/process/spawn.h"

namespace lumenar::shim {

inline std::string slurp(const std::string& path) { return platform::fs::read_local_file(path).value_or(""); }

inline void write(const std::string& path, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct ShimRun {
  platform::process::ExitStatus status;
  std::string out;
  std::string err;
};

class ShimInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ + "/bin");
    std::filesystem::copy_file(LUMENAR_SHIM_EXE, shim());
  }
  std::string shim() const { return root_ + "/bin/lumenar-shim"; }

  // The shim with `args`, this process's environment with `env` set, and
  // its streams on files below io/ (named after `io`).
  platform::process::Command command(std::vector<std::string> args,
                                     std::vector<std::pair<std::string_view, std::string_view>> env = {},
                                     std::string_view input = "", const std::string& io = "") {
    write(root_ + "/io/in" + io, input);
    platform::process::Command c;
    c.program = shim();
    c.args = {shim()};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = platform::process::environment_with(env);
    c.redirects = {{0, root_ + "/io/in" + io}, {1, root_ + "/io/out" + io}, {2, root_ + "/io/err" + io}};
    return c;
  }
  ShimRun outcome(const support::Result<platform::process::ExitStatus>& status, const std::string& io = "") {
    EXPECT_TRUE(status.ok()) << status.error().message();
    return ShimRun{status.ok() ? *status : platform::process::ExitStatus{-1, 0}, slurp(root_ + "/io/out" + io),
                   slurp(root_ + "/io/err" + io)};
  }

  ShimRun run(std::vector<std::string> args, std::vector<std::pair<std::string_view, std::string_view>> env = {},
              std::string_view input = "") {
    return outcome(platform::process::run_to_end(command(std::move(args), std::move(env), input)));
  }

  // Runs the shim in a process group of its own and ends the whole group
  // after `seconds`: a run that does not stop on its own (a launcher
  // starting itself again) gives none, not a hung test.
  std::optional<ShimRun> run_bounded(std::vector<std::string> args, int seconds) {
    platform::process::Command c = command(std::move(args));
    c.redirects = {{0, root_ + "/io/in"}, {2, root_ + "/io/err"}};
    auto piped = platform::process::spawn_with_output_pipe(c);
    EXPECT_TRUE(piped.ok()) << piped.error().message();
    if (!piped.ok()) return std::nullopt;
    std::string out;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      auto chunk = piped->output.read(buffer, sizeof buffer, 100);
      if (!chunk.ok() || chunk->state == platform::process::OutputPipe::ReadState::End) ended = true;
      else if (chunk->state == platform::process::OutputPipe::ReadState::Data) out.append(buffer, chunk->size);
    }
    if (!ended) (void)platform::process::signal_group(piped->child, SIGKILL);
    auto status = piped->child.wait();
    if (!ended) return std::nullopt;
    ShimRun r = outcome(status);
    r.out = std::move(out);
    return r;
  }

  platform::fs::TempDir dir_{"lumenar-shim"};
  const std::string& root_ = dir_.path();
};

}  // namespace lumenar::shim
