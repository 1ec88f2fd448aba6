#pragma once
// ProjectFileSystem over a platform file system (the machine's own files,
// or an in-memory one in tests). The language server reads through the
// database instead, so that every file read becomes one of its inputs.

#include "korvex/msbuild/project_file_system.h"
#include "platform/fs/file_system.h"

namespace korvex::msbuild {

class FsProjectFileSystem final : public ProjectFileSystem {
 public:
  explicit FsProjectFileSystem(const platform::fs::FileSystem& fs) : fs_(fs) {}

  bool exists(std::string_view path) override;
  std::string join(std::string_view base, std::string_view relative) override;
  // Fails with the file system's error, with "Failed to read directory as
  // file: " and the path for a folder, and with "Failed to convert text to
  // utf8" for text that is not UTF-8.
  support::Result<std::string> read_to_string(std::string_view path) override;

 private:
  const platform::fs::FileSystem& fs_;
};

}  // namespace korvex::msbuild
