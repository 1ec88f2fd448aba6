#pragma once
// Every file a documentation build creates goes through a FileSystem, so
// that a dry run can swap the real operations for checks and trace lines.
// One shared instance serves every thread of a build.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace platform::fs {
class ReplacementSpares;
}  // namespace platform::fs

namespace lumenar::docgen {

// A file create() made, for fill() to write.
class PendingFile {
 public:
  virtual ~PendingFile() = default;
};

// The files a build keeps in its output folder: the lock of the build
// writing there (only while it runs) and the record of the files written.
inline constexpr std::string_view kOutputLockFile = ".lumenar.lock";
inline constexpr std::string_view kOutputRecordFile = ".lumenar-files";

// Which file a path names (device and inode), to tell two names of one
// file apart from two files.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// A file written by appending, each append reaching the file at once.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual support::Status append(std::string_view bytes) = 0;
};

// A build's exclusive hold on its output folder, released when dropped.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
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
  // Names, from any thread, a file that create() is asked for only after
  // this returned, so that a file system recording what it makes can record
  // it here rather than on the thread creating the files. By default nothing.
  virtual void announce(std::string_view path) const;
  // create() for a path announce() named. By default create().
  virtual support::Result<std::unique_ptr<PendingFile>> create_announced(std::string_view path) const;
  // The names in a folder, in any order, or none where it cannot be
  // listed (by default). Lets a file system creating many files in one
  // folder see at once which are new.
  virtual std::optional<std::vector<std::string>> folder_names(std::string_view folder) const;
  // create() for a path its folder's listing lacked a moment ago: the
  // create is tried without a look first (one made meanwhile is still found
  // and replaced when filled). By default create().
  virtual support::Result<std::unique_ptr<PendingFile>> create_unlisted(std::string_view path) const;
  virtual support::Status fill(std::unique_ptr<PendingFile> file, std::string_view path,
                               std::string_view bytes) const;
  // fill() for one writer replacing many files, which keeps the files
  // beside them in `spares` for the next replacements (and removes them by
  // dropping it). By default fill().
  virtual support::Status fill_reusing(std::unique_ptr<PendingFile> file, std::string_view path,
                                       std::string_view bytes, platform::fs::ReplacementSpares& spares) const;

  // What a build does with its output folder `root` besides writing files.
  // By default: folders as create_dir_all makes them, no lock, no earlier
  // file to read and nothing removed.
  //
  // A folder for files below `root`: a symbolic link below `root` that
  // leads out of it is replaced by a real folder, so that nothing is written
  // through it. Failures are create_dir_all's.
  virtual support::Status create_dir_within(std::string_view root, std::string_view path) const;
  // The build's exclusive hold on `root` (made first) for its whole run;
  // "The output folder {} is in use by another build (held by process {})"
  // while another build holds it.
  virtual support::Result<std::unique_ptr<FolderLock>> lock_output_dir(std::string_view root) const;
  // The same for an output file outside any locked folder (the compiled
  // help file), through a lock file beside it; "The output file {} is in use
  // by another build (held by process {})".
  virtual support::Result<std::unique_ptr<FolderLock>> lock_output_file(std::string_view file) const;
  // A file's bytes, none when there is no such file; "Failed to read file {}.".
  virtual support::Result<std::optional<std::string>> read(std::string_view path) const;
  // Removes a file below `root` that an earlier build wrote: never a folder,
  // nothing behind a link leading out of `root`; true when it was removed.
  // "Failed to remove file {}.".
  virtual support::Result<bool> remove_within(std::string_view root, std::string_view path) const;
  // The file at `path` itself (a link is not followed); none when nothing
  // is there or the file system cannot tell (then every name is its own file).
  virtual std::optional<FileId> file_id(std::string_view path) const;
  // Opens the file to append to, made when missing; none where files
  // cannot be appended to (then nothing is).
  virtual support::Result<std::unique_ptr<AppendFile>> open_append(std::string_view path) const;
  // Removes the files a write left beside their targets in `folder` (a
  // build killed while replacing them); called only while the folder's
  // lock is held, so that no running write owns one.
  virtual void remove_leftovers(std::string_view folder) const;
};

// The real operations; failures are "Failed to create directories {}.",
// "Failed to copy file from {} to {}." and "Failed to write to file {}."
// caused by the system's error. A write or copy replaces its file whole
// (written beside it and renamed over it, a link at the path replaced
// rather than followed), so an interrupted or failed one leaves the old
// file as it was.
class DiskFileSystem final : public FileSystem {
 public:
  support::Status create_dir_all(std::string_view path) const override;
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override;
  support::Status write(std::string_view path, std::string_view bytes) const override;
  support::Status fill_reusing(std::unique_ptr<PendingFile> file, std::string_view path, std::string_view bytes,
                               platform::fs::ReplacementSpares& spares) const override;
  support::Result<std::unique_ptr<PendingFile>> create(std::string_view path) const override;
  std::optional<std::vector<std::string>> folder_names(std::string_view folder) const override;
  support::Result<std::unique_ptr<PendingFile>> create_unlisted(std::string_view path) const override;
  support::Status fill(std::unique_ptr<PendingFile> file, std::string_view path,
                       std::string_view bytes) const override;
  support::Status create_dir_within(std::string_view root, std::string_view path) const override;
  support::Result<std::unique_ptr<FolderLock>> lock_output_dir(std::string_view root) const override;
  support::Result<std::unique_ptr<FolderLock>> lock_output_file(std::string_view file) const override;
  support::Result<std::optional<std::string>> read(std::string_view path) const override;
  support::Result<bool> remove_within(std::string_view root, std::string_view path) const override;
  std::optional<FileId> file_id(std::string_view path) const override;
  support::Result<std::unique_ptr<AppendFile>> open_append(std::string_view path) const override;
  void remove_leftovers(std::string_view folder) const override;
};

// Touches nothing: checks each path with validate_dry_run_path (a copy its
// source, then its destination), logs one trace line and succeeds; a copy
// reports 0 bytes. It takes no lock, reads as the disk does (reading touches
// nothing) and only traces a removal ("(dry-run) remove {}").
class DryRunFileSystem final : public FileSystem {
 public:
  support::Status create_dir_all(std::string_view path) const override;
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override;
  support::Status write(std::string_view path, std::string_view bytes) const override;
  support::Result<std::optional<std::string>> read(std::string_view path) const override;
  support::Result<bool> remove_within(std::string_view root, std::string_view path) const override;
};

// The limits a real Windows write would meet: "Path too long ({bytes}):
// {path}" beyond 260 bytes, "Invalid path: {path} ({name})" when the last
// component holds one of < > : " / \ | ? * or a control character. Folder
// names are not examined; a last component that is not UTF-8 passes.
support::Status validate_dry_run_path(std::string_view path);

}  // namespace lumenar::docgen
