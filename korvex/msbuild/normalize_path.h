#pragma once
// Absolute, "."/".."-free form of a path that must exist.

#include <string>
#include <string_view>

#include "support/error/error.h"

namespace korvex::msbuild {

// Fails with the file system's error when the path's metadata cannot be
// read; otherwise the absolute path with "." and ".." resolved.
support::Result<std::string> normalize_path(std::string_view path);

}  // namespace korvex::msbuild
