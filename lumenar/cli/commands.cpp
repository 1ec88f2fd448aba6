#include <fmt/format.h>

#include "lumenar/cli/run.h"
#include "lumenar/cli/server_cmd.h"

namespace lumenar::cli {
namespace {

// The command bodies are not part of this build yet.
support::Status not_available(std::string_view name) {
  return support::Error(fmt::format("The `{}` command is not available in this build", name));
}

}  // namespace

CommandTable real_commands() {
  return CommandTable{
      [](const BuildCmd&) { return not_available("build"); },
      [](const CheckCmd&) { return not_available("check"); },
      [](const OpenCmd&) { return not_available("open"); },
      [](const ServerCmd& cmd) { return run_server_command(cmd); },
  };
}

}  // namespace lumenar::cli
