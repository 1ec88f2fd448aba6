#pragma once
// The host as the extension's loader, without the loading itself: running
// `lumenar-shim delphi resolve` for the host's IDE version, reading its
// NAME=VALUE lines, and deciding which library file to load.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error/error.h"

namespace platform::ide_host {

// The IDE version the host stands in for, as the launcher reads it.
inline constexpr std::string_view kHostIdeFileVersion = "29.0.0.0";
inline constexpr std::string_view kHostIdeArch = "x64";

// Runs `shim delphi resolve --version <kHostIdeFileVersion> --arch x64`
// (an argument list, no shell) and answers its standard output; a start
// failure, a non-zero exit or more than 1 MiB of output fails with the
// program's path and, for an exit, its standard error. At most
// `timeout_ms` milliseconds, then the child is ended.
support::Result<std::string> RunShimResolve(const std::string& shim, int timeout_ms = 30000);

// The value of NAME in resolve output (its last line of that name); none
// when absent.
std::optional<std::string> ResolvedValue(std::string_view output, std::string_view name);

// The library file to load: `--extension` when given, else the resolve
// output's LUMENAR_EXTENSION_PATH, else the host environment's. The
// launcher names the Windows file ("Lumenar290.dll"); its Linux name
// ("libLumenar290.so") in the same folder is taken. None when nothing names
// a library.
std::optional<std::string> ChooseExtensionLibrary(std::optional<std::string> command_line, std::string_view resolve_output,
                                                  std::optional<std::string> environment);
std::string LinuxLibraryFileName(std::string_view path);

}  // namespace platform::ide_host
