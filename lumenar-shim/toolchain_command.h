#pragma once
// The `toolchain` subcommands: editing toolchains.json and collecting the
// folders of managed toolchains no entry uses any more.

#include <string_view>

#include "lumenar-shim/shim_command.h"
#include "lumenar-shim/shim_paths.h"
#include "support/error/error.h"

namespace lumenar::shim {

// Runs one subcommand; messages go to standard output (the not-found note of
// `remove` to standard error).
support::Status run_toolchain_command(const ToolchainCommand& command, const ShimPaths& paths);

// Whether `text` is a Semantic Versioning 2.0.0 version (1.2.3-rc.1+5).
bool is_semver(std::string_view text);

}  // namespace lumenar::shim
