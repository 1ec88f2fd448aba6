#pragma once
// The command-line definition of the launcher's own subcommands.

#include <string>
#include <variant>
#include <vector>

#include "lumenar-shim/shim_command.h"

namespace lumenar::shim {

// What the parser does itself: a help text (status 0, standard output) or a
// usage error (status 2, standard error).
struct ParserExit {
  int status = 0;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<ShimCommand, ParserExit>;

// Parses the whole command line, program name first, as the system hands it
// over (bytes; own subcommands need UTF-8). Usage lines show the file name of
// argv[0].
ParseOutcome parse_command_line(const std::vector<std::string>& argv);

// The launcher's own help: its subcommands and what it does with any other
// command line. Usage lines show the file name of `argv0`.
std::string launcher_help(const std::string& argv0);

}  // namespace lumenar::shim
