#pragma once
// A temporary install root holding a copy of the built lumenar-shim, run as
// a user runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

  ShimRun run(std::vector<std::string> args, std::vector<std::pair<std::string_view, std::string_view>> env = {},
              std::string_view input = "") {
    write(root_ + "/io/in", input);
    platform::process::Command c;
    c.program = shim();
    c.args = {shim()};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = platform::process::environment_with(env);
    c.redirects = {{0, root_ + "/io/in"}, {1, root_ + "/io/out"}, {2, root_ + "/io/err"}};
    auto status = platform::process::run_to_end(c);
    EXPECT_TRUE(status.ok()) << status.error().message();
    return ShimRun{status.ok() ? *status : platform::process::ExitStatus{-1, 0}, slurp(root_ + "/io/out"),
                   slurp(root_ + "/io/err")};
  }

  platform::fs::TempDir dir_{"lumenar-shim"};
  const std::string& root_ = dir_.path();
};

}  // namespace lumenar::shim
