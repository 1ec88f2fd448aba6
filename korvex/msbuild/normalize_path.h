#pragma once
// Absolute, "."/".."-free form of a path that must exist.

#include <string>
#include <string_view>

#include "platform/fs/file_system.h"
#include "support/error/error.h"

namespace korvex::msbuild {

// Fails with the file system's error when the path cannot be found (or
// holds a NUL byte);
// otherwise the absolute path with "." and ".." resolved and every name
// spelled as the file system stores it.
support::Result<std::string> normalize_path(std::string_view path, const platform::fs::FileSystem& fs);
// The same over the machine's own files.
support::Result<std::string> normalize_path(std::string_view path);

}  // namespace korvex::msbuild
