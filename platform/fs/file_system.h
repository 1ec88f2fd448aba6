#pragma once
// File access as Windows would give it: backslashes and slashes both
// separate, and on a case-sensitive file system a name that differs only in
// ASCII case is found (directory listings are cached per directory). Only
// regular files are read, up to a size cap.
//
// Errors name the path as the caller gave it:
//   "Failed to read file `{}` ({})", "Failed to read directory `{}` ({})".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace platform::fs {

enum class EntryKind : uint8_t { File, Directory, Other };

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
  bool operator==(const DirEntry&) const = default;
};

// What tells one version of a file from another without reading it: its
// size and its last modification time (nanoseconds since the epoch; for an
// in-memory file, a count of its writes).
struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline constexpr uint64_t kDefaultMaxFileSize = uint64_t{256} << 20;

struct Options {
  uint64_t max_file_size = kDefaultMaxFileSize;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole file, unchanged.
  virtual support::Result<std::string> read_bytes(std::string_view path) const = 0;
  // The whole file, which must be UTF-8 (a byte-order mark is kept).
  support::Result<std::string> read_utf8(std::string_view path) const;

  // The stamp of a regular file; none when it is missing or no file.
  virtual std::optional<FileStamp> stamp(std::string_view path) const = 0;

  virtual bool exists(std::string_view path) const = 0;
  virtual bool is_file(std::string_view path) const = 0;
  virtual bool is_dir(std::string_view path) const = 0;

  // Entries other than "." and "..", sorted by name (byte order).
  virtual support::Result<std::vector<DirEntry>> list_dir(std::string_view path) const = 0;

  // The path with every name spelled as stored, or none when it is missing.
  virtual std::optional<std::string> resolve(std::string_view path) const = 0;
};

// "Failed to read file `{path}` ({reason})".
support::Error read_error(std::string_view path, std::string_view reason);
// "No such file or directory (os error 2)" for an errno value.
std::string os_error_text(int error);
// The same text as an error value.
support::Error os_error(int error);
// Windows paths with a drive or a share, which do not exist here.
bool is_foreign_path(std::string_view path);

// Offset of the first byte that is not valid UTF-8, or none.
std::optional<size_t> find_invalid_utf8(std::string_view text);

}  // namespace platform::fs
