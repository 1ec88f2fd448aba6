#pragma once
// The legacy command form kept for old scripts and IDE tools:
//   lumenar Docs.lmproj /doc [/silent]
// (switches also with "-", all compared ignoring ASCII case).

#include <optional>
#include <span>
#include <string>

#include "lumenar/cli/args.h"

namespace lumenar::cli {

// `args` without the program name. Arguments are bytes: a path that is not
// UTF-8 passes through unchanged. Yields a Build command or nothing.
std::optional<Command> legacy_command(std::span<const std::string> args);

}  // namespace lumenar::cli
