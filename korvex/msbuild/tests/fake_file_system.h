#pragma once
// In-memory ProjectFileSystem: paths compare exactly as written after
// backslashes become slashes.

#include <map>
#include <set>
#include <string>

#include "korvex/msbuild/project_file_system.h"
#include "korvex/msbuild/project_path.h"

namespace korvex::msbuild::testing {

class FakeFileSystem final : public ProjectFileSystem {
 public:
  static std::string key(std::string_view path) {
    std::string k(path);
    for (char& c : k)
      if (c == '\\') c = '/';
    return k;
  }
  void add(std::string_view path, std::string text) { files_[key(path)] = std::move(text); }

  bool exists(std::string_view path) override {
    exists_calls.insert(key(path));
    return files_.contains(key(path));
  }
  std::string join(std::string_view base, std::string_view relative) override { return join_path(base, relative); }
  support::Result<std::string> read_to_string(std::string_view path) override {
    reads.push_back(key(path));
    auto it = files_.find(key(path));
    if (it == files_.end()) return support::Error("No such file or directory (os error 2)");
    return it->second;
  }

  std::set<std::string> exists_calls;
  std::vector<std::string> reads;

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace korvex::msbuild::testing
