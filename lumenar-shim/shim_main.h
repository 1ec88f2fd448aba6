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

// How many launchers run one inside another, carried to the toolchain's
// program in the environment; a run that finds kMaxShimDepth refuses to go
// on, so a toolchain whose program leads back to a launcher (a copy of it,
// another install) cannot nest without end.
inline constexpr std::string_view kShimDepthVariable = "LUMENAR_SHIM_DEPTH";
inline constexpr unsigned kMaxShimDepth = 8;

// The program a proxy run becomes: the resolved CLI with `args`, this
// process's environment with the toolchain's pairs set and the depth
// marker at `depth`, inherited streams and folder.
platform::process::Command proxy_command(const ResolvedToolchain& resolved, const std::vector<std::string>& args,
                                         unsigned depth);

// Loads the configuration, resolves the toolchain and replaces this process
// with its program, which then ends the run as it ends. Returns only the
// error that kept the program from running: a program that is this
// launcher itself, a nesting as deep as kMaxShimDepth, or a program that
// cannot be started (named with its toolchain).
support::Error run_proxy(const ShimPaths& paths, const ProxyMode& proxy);

}  // namespace lumenar::shim
