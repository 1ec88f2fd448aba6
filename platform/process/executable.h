#pragma once
// Where the running program lives, and where a `lumenar` program lies below
// an install or toolchain folder.

#include <string>
#include <string_view>

#include "support/error/error.h"

namespace platform::process {

// The `lumenar` program relative to its folder (bin\lumenar.exe on Windows).
inline constexpr std::string_view kLumenarCliPath = "bin/lumenar";

// The full path of the running executable, from /proc/self/exe; fails with
// the system's message.
support::Result<std::string> current_exe();

// Whether `path` names the very file this process runs (the same file
// system object, links followed: a symbolic or hard link to it counts).
bool is_current_exe(const std::string& path);

}  // namespace platform::process
