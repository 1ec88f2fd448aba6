#pragma once
// The command-line parser of `lumenar`: subcommands build, check, open and
// the hidden server, help and version requests, usage errors.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lumenar/cli/args.h"

namespace lumenar::cli {

// Whether standard output and standard error are terminals: help and error
// texts are styled only for a terminal.
struct Terminals {
  bool out = false;
  bool err = false;
};

struct ParseOutcome {
  std::optional<Args> args;  // a command to run
  int status = 0;            // without args: 0 after help or version, 2 after a usage error
  std::string out_text;      // for standard output
  std::string err_text;      // for standard error
};

// `args` without the program name. Option values may fall back to the
// environment (LUMENAR_LOG_FILE, LUMENAR_LOG_LEVEL).
ParseOutcome parse_command_line(std::span<const std::string> args, std::string_view version, Terminals terminals);

}  // namespace lumenar::cli
