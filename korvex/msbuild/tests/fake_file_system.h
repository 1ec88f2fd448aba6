/*
 * Serves project files from memory through a real FsProjectFileSystem, so tests run its path
 * handling, and notes each path given to exists and read_to_string.
 */
#pragma once
// ProjectFileSystem over an in-memory file system that records the paths
// asked for (with backslashes turned into slashes).

#include <set>
#include <string>
#include <vector>

#include "korvex/msbuild/fs_project_file_system.h"
#include "platform/fs/memory_file_system.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild::testing {

class FakeFileSystem final : public ProjectFileSystem {
 public:
  void add(std::string_view path, std::string text) { memory_.add_file(path, std::move(text)); }

  bool exists(std::string_view path) override {
    exists_calls.insert(support::winpath::to_slashes(path));
    return inner_.exists(path);
  }
  std::string join(std::string_view base, std::string_view relative) override { return inner_.join(base, relative); }
  support::Result<std::string> read_to_string(std::string_view path) override {
    reads.push_back(support::winpath::to_slashes(path));
    return inner_.read_to_string(path);
  }

  // A set, so repeated checks of one path leave one entry; reads keeps both order and repeats.
  std::set<std::string> exists_calls;
  std::vector<std::string> reads;

 private:
  platform::fs::MemoryFileSystem memory_;
  // Takes memory_, which must stay declared first because members are initialised in declaration
  // order.
  FsProjectFileSystem inner_{memory_};
};

}  // namespace korvex::msbuild::testing
