/*
 * Looks the handler up on PATH, starts it through spawn and turns the way it ended into a status,
 * blocking the caller until then.
 */
#include "platform/process/open_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "platform/process/spawn.h"

namespace platform::process {

namespace {
constexpr std::string_view kHandler = "xdg-open";
}

std::optional<std::string> find_on_path(std::string_view name, std::string_view path_var) {
  while (true) {
    const size_t colon = path_var.find(':');
    const std::string_view dir = path_var.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st{};
      // stat follows links, so a link to a regular file counts; a directory, which can pass X_OK
      // too, does not.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    // Without a colon this was the last folder: "/a::/b" gives "/a", an empty entry, then "/b".
    if (colon == std::string_view::npos) return std::nullopt;
    path_var.remove_prefix(colon + 1);
  }
}

support::Status open_with_system_handler(std::string_view path) {
  const char* path_var = std::getenv("PATH");
  std::optional<std::string> program = find_on_path(kHandler, path_var ? path_var : "");
  if (!program) return support::Error(fmt::format("No program to open files with: `{}` is not on PATH", kHandler));
  Command command;
  command.program = *program;
  // args is the whole argv, so the program's name comes first; the path stays one argument even
  // with spaces in it.
  command.args = {std::string(kHandler), std::string(path)};
  support::Result<Child> child = spawn(command);
  if (!child.ok()) return std::move(child).error().context(fmt::format("Failed to start `{}`", *program));
  support::Result<ExitStatus> status = child->wait();
  if (!status.ok()) return std::move(status).error();
  // Tested before the code, which is not zero after a signal either: signal 15 gives 143.
  if (status->signaled()) return support::Error(fmt::format("`{}` was ended by signal {}", kHandler, status->signal));
  if (status->code != 0) return support::Error(fmt::format("`{}` exited with status {}", kHandler, status->code));
  return {};
}

}  // namespace platform::process
