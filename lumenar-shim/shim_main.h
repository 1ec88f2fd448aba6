#pragma once
// The launcher's program entry.

#include <string>
#include <vector>

#include "lumenar-shim/resolve.h"
#include "lumenar-shim/shim_command.h"
#include "lumenar-shim/shim_paths.h"
#include "platform/process/spawn.h"
#include "support/error/error.h"

namespace lumenar::shim {

// Runs one command line (program name first) and returns the exit status;
// a proxied child's ending becomes this process's ending and never returns.
int shim_main(int argc, char** argv);

// The child a proxy run starts: the resolved CLI with `args`, this process's
// environment with the toolchain's pairs set, inherited streams and folder.
platform::process::Command proxy_command(const ResolvedToolchain& resolved, const std::vector<std::string>& args);

// Loads the configuration, resolves the toolchain and runs it to its end;
// returns its ending, or the error that kept it from starting.
support::Result<platform::process::ExitStatus> run_proxy(const ShimPaths& paths, const ProxyMode& proxy);

}  // namespace lumenar::shim
