/*
 * Sets up logging for one command: its options give a console level and a file plan, each becomes
 * a sink with its own filter, and all sinks are installed together. The file sink is shared
 * between the installed list and the returned LogGuard, which stops it at the end. The caller must
 * therefore keep the guard alive for as long as records should reach the file.
 */
#include "lumenar/cli/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/file_system.h"
#include "support/log/log_sinks.h"
#include "support/winpath/winpath.h"

namespace lumenar::cli {
namespace {

using support::log::Filter;
using support::log::Level;

// Null means the command has no log options at all; a pointer to an empty optional means none were
// given. The pointer leads into `command` and must not outlive it.
const std::optional<LogOptions>* log_options_of(const Command& command) {
  if (auto* b = std::get_if<BuildCmd>(&command)) return &b->log;
  if (auto* c = std::get_if<CheckCmd>(&command)) return &c->log;
  if (auto* s = std::get_if<ServerCmd>(&command)) return &s->log;
  return nullptr;
}

Level to_level(LogLevel l) {
  switch (l) {
    case LogLevel::Error: return Level::Error;
    case LogLevel::Warn: return Level::Warn;
    case LogLevel::Info: return Level::Info;
    case LogLevel::Debug: return Level::Debug;
    case LogLevel::Trace: return Level::Trace;
  }
  return Level::Info;
}

// Quiet wins over any verbosity and still lets warnings through, whereas verbosity 0 gives no
// level, and so no console sink. Three or more -v all mean trace.
std::optional<Level> from_verbosity(bool quiet, uint8_t verbose) {
  if (quiet) return Level::Warn;
  switch (verbose) {
    case 0: return std::nullopt;
    case 1: return Level::Info;
    case 2: return Level::Debug;
    default: return Level::Trace;
  }
}

Filter base_filter(Level level) {
  Filter f(level);
  for (std::string_view t : kSwitchedOffTargets) f.set(t, Level::Off);
  return f;
}

support::Result<std::shared_ptr<support::log::FileSink>> open_file_sink(const LogFilePlan& plan) {
  std::error_code ec;
  std::filesystem::create_directories(plan.folder, ec);
  if (ec) {
    return support::Error(fmt::format("Failed to create the log file's folder `{}` ({})", plan.folder,
                                      platform::fs::os_error_text(ec.value())));
  }
  const std::string path = (std::filesystem::path(plan.folder) / plan.file_name).string();
  // Appending keeps the records of earlier runs, and close-on-exec keeps the descriptor out of
  // programs started later.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return support::Error(fmt::format("Failed to open the log file `{}` ({})", path, platform::fs::os_error_text(errno)));
  Filter filter = base_filter(plan.level);
  // Set on the file's own filter, so the console sink, built from a separate base filter, still
  // shows this target.
  filter.set(kConnectionTarget, Level::Off);
  return std::make_shared<support::log::FileSink>(fd, std::move(filter));
}

}  // namespace

LogGuard::LogGuard(std::shared_ptr<support::log::FileSink> sink) : sink_(std::move(sink)) {}

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    // The sink held so far is stopped before it is replaced; a plain pointer move would drop it
    // without giving its writer time to finish.
    release();
    sink_ = std::move(other.sink_);
  }
  return *this;
}

LogGuard::~LogGuard() { release(); }

void LogGuard::release() {
  // Resetting the pointer alone would not end the writer, as the installed sinks share ownership.
  // A second call, or one on a moved-from guard, finds no sink and does nothing.
  if (sink_) sink_->stop(1000);
  sink_.reset();
}

std::optional<Level> console_level(const Command& command) {
  if (auto* b = std::get_if<BuildCmd>(&command)) return from_verbosity(b->quiet, b->verbose);
  if (auto* c = std::get_if<CheckCmd>(&command)) return from_verbosity(c->quiet, c->verbose);
  if (auto* s = std::get_if<ServerCmd>(&command)) return from_verbosity(false, s->verbose);
  return std::nullopt;
}

support::Result<std::optional<LogFilePlan>> log_file_plan(const Command& command, std::string_view cwd) {
  const std::optional<LogOptions>* log = log_options_of(command);
  if (log == nullptr || !*log || !(*log)->log_file || (*log)->log_file->empty()) return std::optional<LogFilePlan>();
  const std::string& given = *(*log)->log_file;
  // Paths written for Windows ("logs\run.log") mean the same here.
  std::filesystem::path path(support::winpath::to_slashes(given));
  // Only a relative path needs `cwd`; an absolute one works even when the current folder is
  // unknown. With `cwd` "/work", "logs\run.log" becomes "/work/logs/run.log", giving folder
  // "/work/logs" and file name "run.log".
  if (path.is_relative()) {
    if (cwd.empty())
      return support::Error(fmt::format("The log file `{}` cannot be found: the current folder is unknown", given));
    path = std::filesystem::path(cwd) / path;
  }
  path = path.lexically_normal();
  // Normalizing keeps a trailing slash, so "logs/" has an empty file name and is refused here.
  if (!path.has_filename() || !path.has_parent_path() || path.filename() == "..")
    return support::Error(fmt::format("The log file path `{}` names a folder, not a file", given));
  LogFilePlan plan;
  plan.folder = path.parent_path().string();
  plan.file_name = path.filename().string();
  if ((*log)->log_level) plan.level = to_level(*(*log)->log_level);
  return std::optional<LogFilePlan>(std::move(plan));
}

support::Result<LogGuard> init_logging(const Command& command) {
  std::vector<std::shared_ptr<support::log::Sink>> sinks;
  if (std::optional<Level> level = console_level(command))
    sinks.push_back(support::log::make_console_sink(base_filter(*level), support::log::colour_terminal(STDERR_FILENO)));

  std::shared_ptr<support::log::FileSink> file;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  support::Result<std::optional<LogFilePlan>> plan = log_file_plan(command, ec ? std::string() : cwd.string());
  // Starts as a success holding a null sink, which stands for no log file asked for. A bad plan or
  // a failed open turns it into an error, held back until the sinks are installed.
  support::Result<std::shared_ptr<support::log::FileSink>> opened = std::shared_ptr<support::log::FileSink>();
  if (!plan) {
    opened = std::move(plan).error();
  } else if (*plan) {
    opened = open_file_sink(**plan);
  }
  if (opened.ok() && *opened) {
    file = std::move(*opened);
    sinks.push_back(file);
  }
  // The console still shows what follows, the error too.
  support::log::install(std::move(sinks));
  if (!opened.ok()) return std::move(opened).error();
  // With no log file the guard holds null, and its release does nothing.
  return LogGuard(std::move(file));
}

}  // namespace lumenar::cli
