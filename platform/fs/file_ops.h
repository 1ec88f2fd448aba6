#pragma once
// Direct file operations on the local file system: whole-file reads and
// writes, copies, directory creation and listing in the system's order, and
// the current directory. Paths are POSIX paths in which `\` also separates;
// Windows drive and share paths do not exist here.
//
// Failures carry only the system's reason ("No such file or directory (os
// error 2)"), so that callers put it as the cause under their own message.

#include <cstdint>
#include <optional>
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
// Replaces the file with `bytes` whole: when a file (or link) is there,
// the bytes go to a new file beside it, renamed over it once written and
// closed, so that a reader, a crash or a full disk leaves the old content
// or the new, never an empty or cut file; a symbolic link at the path is
// replaced by the file, never written through; a regular file that holds
// the bytes already is left as it is. A path where nothing is yet is
// written in place and removed again when the write fails. New files have
// mode 0666 less the umask. On failure the path keeps what it held.
support::Status write_file(std::string_view path, std::string_view bytes);

// write_file in two steps, which may run on different threads: creating
// (for a new file, the one directory operation it needs) and filling (for
// an existing one, the new file beside it and the rename).
class CreatedFile {
 public:
  CreatedFile() = default;
  CreatedFile(CreatedFile&& other) noexcept;
  CreatedFile& operator=(CreatedFile&& other) noexcept;
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  ~CreatedFile();  // one never filled changes nothing: a new file is removed

 private:
  friend support::Result<CreatedFile> create_file(std::string_view path);
  friend support::Status fill_file(CreatedFile file, std::string_view bytes);
  void discard();

  int fd_ = -1;          // the new file made in place
  std::string target_;   // with "/" between names
  bool in_place_ = false;
  std::optional<uint64_t> size_seen_;  // of the file there, when created
};
// Creates the file when nothing is at `path`; an existing file is not
// touched yet.
support::Result<CreatedFile> create_file(std::string_view path);
// Writes all of `bytes`: into the new file, or beside the existing one and
// renamed over it (the files beside named ".lumenar-tmp-" with this
// process's id and a count). On failure nothing is left changed.
support::Status fill_file(CreatedFile file, std::string_view bytes);
// Whether a name is one create_file gives the files beside their targets.
bool is_replacement_file_name(std::string_view name);

// `path` made absolute (lexically) with the symbolic links of its existing
// part followed; the part that does not exist yet is appended as written.
std::string canonical_path(std::string_view path);

// Removes the folder when it is empty (a folder with anything in it stays);
// true when it was removed.
bool remove_empty_dir(std::string_view path);

// Both paths name one existing file (the same device and inode: another
// spelling, a hard link, a link followed).
bool same_file(std::string_view a, std::string_view b);

// `path`, which lies below the existing folder `root` (lexically), made a
// folder with its missing parents, never through a symbolic link that leads
// out of `root`: such a link below `root` is replaced by a real folder
// (its path appended to `replaced`), while a link that stays inside is
// followed. A file in the way fails with ENOTDIR or EEXIST.
support::Status create_dir_all_within(std::string_view root, std::string_view path,
                                      std::vector<std::string>* replaced = nullptr);
// Removes the file (or symbolic link: never its target) at `path`, which
// lies below `root`, unless a folder on the way is a link leading out of
// `root` or the path names a folder; a missing file is success. True when
// something was removed.
support::Result<bool> remove_file_within(std::string_view root, std::string_view path);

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
