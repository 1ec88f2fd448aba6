#pragma once
// Where `lumenar`'s log records go: the console (standard error) at the
// level of -q / -v, and a log file at the level of --log-level, each
// through its own filter.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumenar/cli/args.h"
#include "support/error/error.h"
#include "support/log/log.h"

namespace support::log {
class FileSink;
}

namespace lumenar::cli {

// Targets switched off in every sink: the query engine and the template
// engines log too much to be useful outside their own tests.
inline constexpr std::string_view kSwitchedOffTargets[] = {"korvex_engine", "support::handlebars", "support::jinja"};
// The language-server connection's reader and writer threads: switched off
// in the log file only.
inline constexpr std::string_view kConnectionTarget = "korvex_server::stdio";

// Present while a log file is written; releasing it lets the writer write
// out its queue (waiting at most a second) and end.
class LogGuard {
 public:
  LogGuard() = default;
  explicit LogGuard(std::shared_ptr<support::log::FileSink> sink);
  LogGuard(LogGuard&&) noexcept = default;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

  bool writes_file() const { return sink_ != nullptr; }
  void release();

 private:
  std::shared_ptr<support::log::FileSink> sink_;
};

// The console level of a command, or none when it shows no log records.
std::optional<support::log::Level> console_level(const Command& command);

struct LogFilePlan {
  std::string folder;
  std::string file_name;
  support::log::Level level = support::log::Level::Info;
};
// Where the command's log file goes: its path made absolute against `cwd`
// ("." and ".." resolved without touching the file system) and split into
// folder and file name. None when no path is given (or it is empty). A path
// that names no file ("logs/", "/") or cannot be made absolute (`cwd` empty)
// is an error naming it: the user asked for a log that cannot be written.
support::Result<std::optional<LogFilePlan>> log_file_plan(const Command& command, std::string_view cwd);

// Installs the process's sinks. A log file that cannot be written (its path,
// folder or file) is an error naming the path, and the command does not run:
// nobody expects a run without the log they asked for.
support::Result<LogGuard> init_logging(const Command& command);

}  // namespace lumenar::cli
