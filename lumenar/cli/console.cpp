/*
 * Writes progress text straight to standard error's descriptor; whether it is a terminal and shows
 * colours is settled at construction, the width asked anew on each call.
 */
#include "lumenar/cli/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/log/log_sinks.h"

namespace lumenar::cli {

bool no_color_requested() {
  const char* v = std::getenv("NO_COLOR");
  return v != nullptr && *v != '\0';
}

StderrConsole::StderrConsole()
    : terminal_(isatty(STDERR_FILENO) == 1),
      colors_(support::log::colour_terminal(STDERR_FILENO) && !no_color_requested()) {}

void StderrConsole::write(std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text, so the loop sends the rest; interruption retries,
    // other failures drop the remainder.
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::optional<int> StderrConsole::width() const {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return static_cast<int>(ws.ws_col);
}

}  // namespace lumenar::cli
