#pragma once
// A program's own files by their exact local path (configuration beside the
// executable): no case-insensitive matching, and errors that are the
// system's message alone ("No such file or directory (os error 2)"), for
// callers that put their own context around them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "support/error/error.h"

namespace platform::fs {

// The whole file; a folder or other non-regular file is refused without
// blocking.
support::Result<std::string> read_local_file(const std::string& path);

// Whether `path` names a regular file (symbolic links followed).
bool is_local_file(const std::string& path);

// The folder and any missing parents; an existing folder is success.
support::Status create_dir_all(const std::string& path);

// Source of the random name characters of write_replacing (tests inject one
// to force collisions); returns any 32-bit value.
using RandomSource = std::function<uint32_t()>;

// `path` with symbolic links in its last part followed (a relative link
// against the link's folder) until it names no link: an existing file or a
// missing one. Fails with the system's message (a loop: "Too many levels of
// symbolic links").
support::Result<std::string> follow_links(const std::string& path);

// Replaces `path` with `bytes` so that a reader sees the old or the new
// content, never a mixture. A symbolic link at `path` is written through:
// its target (follow_links) is the file replaced and the link stays. The
// target's folder is created, the bytes go to a new ".tmp" + six random
// letters/digits file beside the target (created exclusively; the replaced
// file's permission bits, else mode 0666 less the umask), are flushed to
// the disk and the file is renamed over the target. On any failure the
// temporary file is removed and the target is unchanged. Errors:
//   <system error> at path "<temporary file>"   (create, mode, write)
//   too many temporary files exist at path "<folder>"
//   failed to persist temporary file: <system error>
//   <system error>                               (links, folder, flush)
support::Status write_replacing(const std::string& path, std::string_view bytes, const RandomSource& random = {});

// An exclusive advisory lock (flock) on a lock file, held until dropped;
// other processes taking the same lock wait. The file is created when
// missing and stays.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& o) noexcept : fd_(o.fd_), remove_at_release_(std::move(o.remove_at_release_)) {
    o.fd_ = -1;
    o.remove_at_release_.clear();
  }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Waits at most `timeout` for the lock. Errors: the system's message,
  // or "timed out after {} ms waiting for the lock".
  static support::Result<FileLock> acquire(const std::string& path, std::chrono::milliseconds timeout);

  // Takes the lock now or fails. While it is held the file holds this
  // process's id, and the file is removed when the lock is dropped. A
  // refusal reads "held by process {id}" (or "held by another process" when
  // the file names none); other errors are the system's message.
  static support::Result<FileLock> try_acquire_naming_holder(const std::string& path);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  void release();
  int fd_ = -1;
  std::string remove_at_release_;
};

}  // namespace platform::fs
