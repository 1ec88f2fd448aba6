#pragma once
// Opening a file or folder with the desktop's handler for its kind: the
// program `xdg-open`, found on PATH, run to its end.

#include <optional>
#include <string>
#include <string_view>

#include "support/error/error.h"

namespace platform::process {

// The first executable regular file named `name` in the folders of `path_var`
// (a PATH value; empty entries are skipped, never taken as the current
// folder).
std::optional<std::string> find_on_path(std::string_view name, std::string_view path_var);

// Runs `xdg-open <path>` from PATH and waits for it. Fails when it is not
// found, cannot be started, or ends with a non-zero status or a signal.
support::Status open_with_system_handler(std::string_view path);

}  // namespace platform::process
