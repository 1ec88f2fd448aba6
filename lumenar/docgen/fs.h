#pragma once
// Every file a documentation build creates goes through a FileSystem, so
// that a dry run can swap the real operations for checks and trace lines.
// One shared instance serves every thread of a build.

#include <cstdint>
#include <memory>
#include <string_view>

#include "support/error/error.h"

namespace lumenar::docgen {

// A file create() made, for fill() to write.
class PendingFile {
 public:
  virtual ~PendingFile() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual support::Status create_dir_all(std::string_view path) const = 0;
  // Returns the number of bytes copied.
  virtual support::Result<uint64_t> copy(std::string_view from, std::string_view to) const = 0;
  virtual support::Status write(std::string_view path, std::string_view bytes) const = 0;
  // write() in two steps, which may run on different threads: one thread
  // can create a folder's files while others fill them. Failures are
  // write()'s. By default create() makes nothing and fill() is write().
  virtual support::Result<std::unique_ptr<PendingFile>> create(std::string_view path) const;
  virtual support::Status fill(std::unique_ptr<PendingFile> file, std::string_view path,
                               std::string_view bytes) const;
};

// The real operations; failures are "Failed to create directories {}.",
// "Failed to copy file from {} to {}." and "Failed to write to file {}."
// caused by the system's error. A copy replaces the destination.
class DiskFileSystem final : public FileSystem {
 public:
  support::Status create_dir_all(std::string_view path) const override;
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override;
  support::Status write(std::string_view path, std::string_view bytes) const override;
  support::Result<std::unique_ptr<PendingFile>> create(std::string_view path) const override;
  support::Status fill(std::unique_ptr<PendingFile> file, std::string_view path,
                       std::string_view bytes) const override;
};

// Touches nothing: checks each path with validate_dry_run_path (a copy its
// source, then its destination), logs one trace line and succeeds; a copy
// reports 0 bytes.
class DryRunFileSystem final : public FileSystem {
 public:
  support::Status create_dir_all(std::string_view path) const override;
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override;
  support::Status write(std::string_view path, std::string_view bytes) const override;
};

// The limits a real Windows write would meet: "Path too long ({bytes}):
// {path}" beyond 260 bytes, "Invalid path: {path} ({name})" when the last
// component holds one of < > : " / \ | ? * or a control character. Folder
// names are not examined; a last component that is not UTF-8 passes.
support::Status validate_dry_run_path(std::string_view path);

}  // namespace lumenar::docgen
