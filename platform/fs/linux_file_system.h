#pragma once
// FileSystem on the local (POSIX) file system.

#include <sys/stat.h>

#include <memory>

#include "platform/fs/file_system.h"

namespace platform::fs {

class LinuxFileSystem final : public FileSystem {
 public:
  explicit LinuxFileSystem(Options options = {});
  ~LinuxFileSystem() override;

  support::Result<std::string> read_bytes(std::string_view path) const override;
  std::optional<FileStamp> stamp(std::string_view path) const override;
  bool exists(std::string_view path) const override;
  bool is_file(std::string_view path) const override;
  bool is_dir(std::string_view path) const override;
  support::Result<std::vector<DirEntry>> list_dir(std::string_view path) const override;
  std::optional<std::string> resolve(std::string_view path) const override;

 private:
  struct State;
  // The on-disk path, with its stat in `st`; when missing, `error` holds the
  // errno value.
  std::optional<std::string> find(std::string_view path, int& error, struct stat& st) const;
  // `name` in the folder `dir`, whose stat is `st`, as spelled there.
  std::optional<std::string> match_in_directory(const std::string& dir, const struct stat& st,
                                                std::string_view name) const;

  Options options_;
  std::unique_ptr<State> state_;
};

}  // namespace platform::fs
