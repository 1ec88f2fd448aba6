#pragma once
// A program's own files by their exact local path (configuration beside the
// executable): no case-insensitive matching, and errors that are the
// system's message alone ("No such file or directory (os error 2)"), for
// callers that put their own context around them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Replaces `path` with `bytes` so that a reader sees the old or the new
// content, never a mixture: the folder is created, the bytes go to a new
// ".tmp" + six random letters/digits file beside `path` (created
// exclusively, mode 0666 less the umask), are flushed to the disk and the
// file is renamed over `path`. On any failure the temporary file is removed
// and `path` is unchanged. Errors:
//   <system error> at path "<temporary file>"   (create, write)
//   too many temporary files exist at path "<folder>"
//   failed to persist temporary file: <system error>
//   <system error>                               (folder, flush)
support::Status write_replacing(const std::string& path, std::string_view bytes, const RandomSource& random = {});

}  // namespace platform::fs
