/*
 * Turns the command line into a command, runs it and maps the outcome to an exit status.
 * lumenar_main() tries the legacy form first and the regular parser second, then installs the
 * panic hook and starts logging before run_command() picks the function from the table. Errors
 * come back as a Status and give 1, while an exception from logging setup or the command ends in
 * the catch block and gives 101.
 */
#include "lumenar/cli/run.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "lumenar/cli/console.h"
#include "lumenar/cli/legacy.h"
#include "lumenar/cli/logging.h"
#include "lumenar/cli/panic_report.h"
#include "lumenar/cli/parse.h"
#include "support/log/log.h"
#include "support/log/log_sinks.h"

namespace lumenar::cli {
namespace {

// Help and error styles: for a terminal that shows colour, unless NO_COLOR
// asks for none. (Log records on the console ignore NO_COLOR.)
bool styled(int fd) { return support::log::colour_terminal(fd) && !no_color_requested(); }

// A write may take only part of the text, so this loops until nothing is left; on an error or a
// zero count it gives up without telling the caller.
void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

support::Status run_command(const Args& args, const CommandTable& commands) {
  support::log::debug("lumenar::cli", "{}", debug_form(args));
  return std::visit(
      [&](const auto& cmd) -> support::Status {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, BuildCmd>) return commands.build(cmd);
        if constexpr (std::is_same_v<T, CheckCmd>) return commands.check(cmd);
        if constexpr (std::is_same_v<T, OpenCmd>) return commands.open(cmd);
        if constexpr (std::is_same_v<T, ServerCmd>) return commands.server(cmd);
      },
      args.command);
}

int lumenar_main(int argc, char** argv, const CommandTable& commands) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  std::optional<Command> command = legacy_command(args);
  if (!command) {
    ParseOutcome parsed =
        parse_command_line(args, program_version(), Terminals{styled(STDOUT_FILENO), styled(STDERR_FILENO)});
    write_fd(STDOUT_FILENO, parsed.out_text);
    write_fd(STDERR_FILENO, parsed.err_text);
    // Without args the parser has settled the run itself, and its status becomes the exit status.
    if (!parsed.args) return parsed.status;
    command = std::move(parsed.args->command);
  }

  install_panic_hook();
  // Declared outside the try block so that the handler can still release it; it stays
  // default-constructed until logging has started.
  LogGuard guard;
  try {
    support::Result<LogGuard> logging = init_logging(*command);
    if (!logging.ok()) {
      write_fd(STDERR_FILENO, "Error: " + logging.error().report() + "\n");
      return 1;
    }
    guard = std::move(*logging);
    support::Status status = run_command(Args{std::move(*command)}, commands);
    if (status.ok()) {
      guard.release();
      return 0;
    }
    const std::string report = status.error().report();
    support::log::debug("lumenar", "{}", report);
    guard.release();
    // Standard error only: the server's standard output is the protocol.
    write_fd(STDERR_FILENO, "Error: " + report + "\n");
    return 1;
  } catch (...) {
    panic_report(std::current_exception(), support::SourceLocation::current());
    guard.release();
    return 101;
  }
}

}  // namespace lumenar::cli
