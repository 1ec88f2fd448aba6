#pragma once
// From a toolchain name to what running its `lumenar` needs: the folder, the
// absolute CLI path and the environment merged along the alias chain.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenar-shim/toolchain_config.h"
#include "support/error/error.h"
#include "wisp-text/wisp_text.h"

namespace lumenar::shim {

struct ResolvedToolchain {
  wisp::WispText name;  // as requested
  Toolchain toolchain;  // the requested entry, not its alias target
  std::string dir;
  std::string cli_path;  // absolute
  EnvMap env;            // the entry's pairs, then those its alias targets add
};

// Errors: "Missing toolchain '{}'", "Alias cycle detected at '{}'",
// "Cannot resolve dir for the toolchain {}", "cannot make an empty path
// absolute", the system's message, "Lumenar CLI not found for toolchain
// '{}'.\nExpected path '{}'", and "Invalid environment variable "{}" of
// toolchain '{}': ..." for a pair the environment cannot carry (an empty
// name, a name with "=" or NUL, a value with NUL), naming the entry that
// sets it; "Invalid command "{}" of toolchain '{}': the command contains
// NUL" (and the same for a local toolchain's path), naming its entry.
support::Result<ResolvedToolchain> resolve_toolchain(const ToolchainConfig& config, std::string_view name,
                                                     const std::string& install_root);

// The folder of `entry` (named `name`), following aliases; none when the
// chain ends at an entry of no recognised kind.
support::Result<std::optional<std::string>> resolve_toolchain_dir(const ToolchainConfig& config,
                                                                  const Toolchain& entry, std::string_view name,
                                                                  const std::string& install_root);

// The first `command` along the alias chain; none when no entry has one.
support::Result<std::optional<std::string>> resolve_toolchain_command(const ToolchainConfig& config,
                                                                      const Toolchain& entry, std::string_view name);

// The `version` of every managed entry, in map order, each value once.
std::vector<std::string> managed_toolchain_versions(const ToolchainConfig& config);

// `rel` below `dir`; an absolute `rel` replaces it.
std::string join_path(std::string_view dir, std::string_view rel);

// `path` made absolute against the current folder, "." and ".." removed
// lexically (as Windows' full-path function does).
support::Result<std::string> absolute_path(std::string_view path);

}  // namespace lumenar::shim
