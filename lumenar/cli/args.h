#pragma once
// The parsed command line of `lumenar`: one Command per subcommand, with
// the options as the parser (or the legacy form) left them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lumenar::cli {

enum class OutputFormat : uint8_t { Html, Chm };
enum class Theme : uint8_t { Legacy, Learn };
enum class Lint : uint8_t { CrefUnresolved };
enum class LogLevel : uint8_t { Error, Warn, Info, Debug, Trace };

struct LogOptions {
  std::optional<std::string> log_file;  // a path, as given
  std::optional<LogLevel> log_level;
};

struct BuildCmd {
  std::optional<std::string> manifest_path;
  std::optional<OutputFormat> output_format;
  std::optional<Theme> theme;
  std::optional<uint64_t> jobs;  // positive
  bool dry_run = false;
  // Present with `--open`; holds the format when one was named.
  std::optional<std::optional<OutputFormat>> open;
  std::optional<Lint> allow;
  bool quiet = false;
  uint8_t verbose = 0;
  std::optional<LogOptions> log;
};

struct CheckCmd {
  std::optional<std::string> manifest_path;
  std::optional<uint64_t> jobs;  // positive; no effect on the check
  std::optional<Lint> allow;
  bool quiet = false;
  uint8_t verbose = 0;
  std::optional<LogOptions> log;
};

struct OpenCmd {
  std::optional<std::string> manifest_path;
  OutputFormat output_format = OutputFormat::Html;
};

struct ServerCmd {
  uint8_t verbose = 0;
  std::optional<LogOptions> log;
};

using Command = std::variant<BuildCmd, CheckCmd, OpenCmd, ServerCmd>;

struct Args {
  Command command;
};

// Debug form, field by field:
// Args { command: Build(BuildCmd { manifest_path: Some("Docs.lmproj"), ... }) }
std::string debug_form(const Args& args);

}  // namespace lumenar::cli
