#pragma once
// In-memory FileSystem for tests. Paths follow the Windows rules: both
// separators, `.` and `..`, names compared ignoring ASCII case, so fixtures
// may use `C:\proj\Unit1.pas` as well as `/proj/unit1.pas`. Missing parent
// folders are created with a file.

#include <map>
#include <mutex>

#include "platform/fs/file_system.h"

namespace platform::fs {

class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(Options options = {});

  void add_file(std::string_view path, std::string contents);
  void add_dir(std::string_view path);
  // Removes a file or a folder with everything under it.
  void remove(std::string_view path);

  support::Result<std::string> read_bytes(std::string_view path) const override;
  std::optional<FileStamp> stamp(std::string_view path) const override;
  bool exists(std::string_view path) const override;
  bool is_file(std::string_view path) const override;
  bool is_dir(std::string_view path) const override;
  support::Result<std::vector<DirEntry>> list_dir(std::string_view path) const override;
  std::optional<std::string> resolve(std::string_view path) const override;

 private:
  struct Node {
    std::string path;  // normalised, as first added
    bool is_dir = false;
    std::string contents;
    int64_t writes = 0;
  };
  struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  const Node* lookup(std::string_view path) const;
  void add_parents(const std::string& path);

  Options options_;
  mutable std::mutex mutex_;
  std::map<std::string, Node, KeyLess> nodes_;
};

}  // namespace platform::fs
