#pragma once
// Direct file operations on the local file system: whole-file reads and
// writes, copies, directory creation and listing in the system's order, and
// the current directory. Paths are POSIX paths in which `\` also separates;
// Windows drive and share paths do not exist here.
//
// Failures carry only the system's reason ("No such file or directory (os
// error 2)"), so that callers put it as the cause under their own message.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/file_system.h"
#include "support/error/error.h"

namespace platform::fs {

// The whole regular file, at most `max_size` bytes.
support::Result<std::string> read_file(std::string_view path, uint64_t max_size = kDefaultMaxFileSize);

// Creates the directory and every missing parent; an existing directory is
// success.
support::Status create_dir_all(std::string_view path);
// Copies the file's bytes and permission bits, replacing an existing
// destination; returns the number of bytes copied. The bytes go to a new
// file beside the destination that is then renamed over it, so a failed or
// interrupted copy leaves the destination as it was. A destination that is
// the source itself (another spelling, a hard link) is left alone.
support::Result<uint64_t> copy_file(std::string_view from, std::string_view to);
// Creates or truncates the file and writes all of `bytes`.
support::Status write_file(std::string_view path, std::string_view bytes);

// write_file in two steps, which may run on different threads: creating the
// file is what takes its folder's lock, filling it is not.
class CreatedFile {
 public:
  CreatedFile() = default;
  explicit CreatedFile(int fd) : fd_(fd) {}
  CreatedFile(CreatedFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  CreatedFile& operator=(CreatedFile&& other) noexcept;
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  ~CreatedFile();  // closes a file never filled (it stays empty)
  int fd() const { return fd_; }
  // The descriptor, now the caller's to close.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};
// Creates or truncates the file, empty.
support::Result<CreatedFile> create_file(std::string_view path);
// Writes all of `bytes` into the file and closes it.
support::Status fill_file(CreatedFile file, std::string_view bytes);

// Names other than "." and ".." in the order the system lists them. A read
// error partway through ends the list early rather than failing it.
support::Result<std::vector<std::string>> read_dir_names(std::string_view path);

// What the system knows of a path (following links): its size in bytes and
// when its content last changed, in nanoseconds.
struct Metadata {
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool is_dir = false;
};
support::Result<Metadata> metadata(std::string_view path);

support::Result<std::string> current_dir();
// `path` made absolute against the current directory without touching the
// file system: "." components are dropped and ".." removes the component
// before it. A path with a Windows drive or share stays in Windows form.
support::Result<std::string> absolute_path(std::string_view path);
// The same against a given absolute directory.
std::string absolute_path(std::string_view base, std::string_view path);

}  // namespace platform::fs
