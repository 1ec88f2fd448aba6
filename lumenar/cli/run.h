#pragma once
// The program's entry and the dispatch to the four commands.

#include <functional>

#include "lumenar/cli/args.h"
#include "support/error/error.h"

namespace lumenar::cli {

// One function per command; the program uses real_commands(), tests pass
// doubles.
struct CommandTable {
  std::function<support::Status(const BuildCmd&)> build;
  std::function<support::Status(const CheckCmd&)> check;
  std::function<support::Status(const OpenCmd&)> open;
  std::function<support::Status(const ServerCmd&)> server;
};

CommandTable real_commands();

// The version text fixed by the build ("2026.1.0.1062").
std::string_view program_version();

// Logs the debug form of `args`, then runs its command.
support::Status run_command(const Args& args, const CommandTable& commands);

// The whole program: legacy form or parser, panic hook, logging, the
// command, and the exit status (0, 1 after an error, 2 after a usage error,
// 101 after a panic).
int lumenar_main(int argc, char** argv, const CommandTable& commands);

}  // namespace lumenar::cli
