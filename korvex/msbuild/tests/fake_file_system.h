#pragma once
// In-memory ProjectFileSystem: paths are looked up after backslashes
// become slashes and "." and ".." are resolved; the calls are recorded
// with the slashes changed only.

#include <map>
#include <set>
#include <string>
#include <vector>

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
  static std::string lookup_key(std::string_view path) {
    std::vector<std::string> parts;
    std::string k = key(path), part;
    for (size_t i = 0; i <= k.size(); ++i) {
      if (i < k.size() && k[i] != '/') {
        part += k[i];
        continue;
      }
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (part != ".") {
        parts.push_back(part);
      }
      part.clear();
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
  }
  void add(std::string_view path, std::string text) { files_[lookup_key(path)] = std::move(text); }

  bool exists(std::string_view path) override {
    exists_calls.insert(key(path));
    return files_.contains(lookup_key(path));
  }
  std::string join(std::string_view base, std::string_view relative) override { return join_path(base, relative); }
  support::Result<std::string> read_to_string(std::string_view path) override {
    reads.push_back(key(path));
    auto it = files_.find(lookup_key(path));
    if (it == files_.end()) return support::Error("No such file or directory (os error 2)");
    return it->second;
  }

  std::set<std::string> exists_calls;
  std::vector<std::string> reads;

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace korvex::msbuild::testing
