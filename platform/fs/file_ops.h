#pragma once
// Direct file operations on the local file system: whole-file reads and
// writes, copies, directory creation and listing in the system's order, and
// the current directory. Paths are POSIX paths in which `\` also separates;
// Windows drive and share paths do not exist here.
//
// Failures carry only the system's reason ("No such file or directory (os
// error 2)"), so that callers put it as the cause under their own message.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
class ReplacementSpares;
class CreatedFile {
 public:
  CreatedFile() = default;
  CreatedFile(CreatedFile&& other) noexcept;
  CreatedFile& operator=(CreatedFile&& other) noexcept;
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  ~CreatedFile();  // one never filled changes nothing: a new file is removed

 private:
  friend support::Result<CreatedFile> create_file(std::string_view path, bool look_first);
  friend support::Status fill_file(CreatedFile file, std::string_view bytes, ReplacementSpares* spares);
  void discard();

  int fd_ = -1;          // the new file made in place
  std::string target_;   // with "/" between names
  bool in_place_ = false;
  std::optional<uint64_t> size_seen_;  // of the file there, when created
  std::optional<uint32_t> mode_seen_;  // its permission bits, for the replacement
};
// Creates the file when nothing is at `path`; an existing file is not
// touched yet. Without `look_first`, for a name its folder's listing has
// just been seen to lack, the create is tried at once rather than after a
// look (what is there meanwhile is still found and replaced when filled).
support::Result<CreatedFile> create_file(std::string_view path, bool look_first = true);
// The files beside their targets that one writer (a build) keeps while it
// replaces many files: the new file is swapped with the old one, and the
// old one, under the name beside, is emptied and refilled for the next
// replacement in that folder. So a replaced file costs one operation on its
// folder, as a write in place did, not two and a new file. Dropping the set
// (or clear()) removes the files it keeps. Safe from several threads.
class ReplacementSpares {
 public:
  ReplacementSpares() = default;
  ReplacementSpares(const ReplacementSpares&) = delete;
  ReplacementSpares& operator=(const ReplacementSpares&) = delete;
  ~ReplacementSpares() { clear(); }
  void clear();

 private:
  friend support::Status fill_file(CreatedFile file, std::string_view bytes, ReplacementSpares* spares);
  friend support::Status replace_with_spare(const std::string& target, std::string_view bytes, uint32_t mode,
                                            ReplacementSpares& spares);
  struct Spare {
    std::string path;
    uint32_t mode = 0;  // its permission bits
  };
  std::optional<Spare> take(const std::string& folder);
  void put(const std::string& folder, Spare spare);
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Spare>> by_folder_;
};

// Writes all of `bytes`: into the new file, or beside the existing one and
// renamed over it (the files beside named ".lumenar-tmp-" with this
// process's id and a count; with `spares`, swapped with it and kept there).
// On failure nothing is left changed.
support::Status fill_file(CreatedFile file, std::string_view bytes, ReplacementSpares* spares = nullptr);
// The one way a file is replaced whole here: the bytes `fill` writes to the
// descriptor go to a new file beside `target`, created exclusively under a
// name `next_name` gives (a taken name: the next one, at most `attempts`),
// with `mode` set before any byte is written, flushed to the disk when
// `sync`, closed, and renamed over `target` (a link there is replaced, not
// followed). On a failure the new file is removed and `target` is as it
// was; the failure says at which step, with the system's error and the new
// file's path, so that each caller words it its own way.
struct ReplaceBeside {
  std::function<std::string()> next_name;  // a path beside the target
  int attempts = 64;
  std::optional<uint32_t> mode;  // else 0666 less the umask
  bool sync = false;
  // When set, the new file is swapped with the target (where the file
  // system can): the old file then stands under the name beside, and this
  // says so; else it is renamed over the target.
  bool* exchanged = nullptr;
};
enum class ReplaceStep : uint8_t { Names, Create, Mode, Fill, Sync, Close, Rename };
struct ReplaceFailure {
  ReplaceStep step;
  support::Error error;
  std::string temp;
};
std::optional<ReplaceFailure> replace_beside(const std::string& target, const ReplaceBeside& how,
                                             const std::function<support::Status(int fd)>& fill);
// The permission bits of the regular file at `path` (no link followed),
// for its replacement to keep; none when there is none.
std::optional<uint32_t> mode_to_keep(const std::string& path);
// A name beside `target` for replace_beside: ".lumenar-tmp-" with this
// process's id and a count.
std::string replacement_name(const std::string& target);

// Whether a name is one create_file gives the files beside their targets.
bool is_replacement_file_name(std::string_view name);
// Removes the regular files of the folder (not below) whose names
// is_replacement_file_name knows: left by a process killed while it
// replaced their targets. Only for a folder no running writer uses.
void remove_replacement_files(std::string_view folder);

// A file appended to: each append one write of the whole text, so that
// what was appended before a crash is in the file. Made when missing.
class AppendingFile {
 public:
  AppendingFile() = default;
  AppendingFile(AppendingFile&& other) noexcept;
  AppendingFile& operator=(AppendingFile&& other) noexcept;
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;
  ~AppendingFile();
  static support::Result<AppendingFile> open(std::string_view path);
  // Safe from several threads at once.
  support::Status append(std::string_view bytes) const;

 private:
  int fd_ = -1;
};

// The file a path names itself (a link not followed): its device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> identity_of(std::string_view path);

// `path` made absolute (lexically) with the symbolic links of its existing
// part followed; the part that does not exist yet is appended as written.
std::string canonical_path(std::string_view path);

// What follows `root` in `path` when `path` is the folder `root` or lies
// below it, both with "/" between names and `root` without a trailing one
// (but "/"): "" for the root itself, else the names after it; none when
// `path` lies elsewhere (a folder whose name merely begins like the root's
// is another folder). Lexical: names compare byte for byte.
std::optional<std::string_view> path_below(std::string_view root, std::string_view path);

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
