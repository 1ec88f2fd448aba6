/*
 * Renders a parsed command line as one line of nested debug text. debug_form() visits the command
 * variant, and the overload for its struct formats each field through further debug() overloads,
 * down to name() for enumerators. A new field must be added to its struct's format string by hand.
 */
#include "lumenar/cli/args.h"

#include <fmt/format.h>

#include "support/error/decode_messages.h"

namespace lumenar::cli {
namespace {

std::string_view name(OutputFormat f) { return f == OutputFormat::Html ? "Html" : "Chm"; }
std::string_view name(Theme t) { return t == Theme::Legacy ? "Legacy" : "Learn"; }
std::string_view name(Lint) { return "CrefUnresolved"; }
std::string_view name(LogLevel l) {
  switch (l) {
    case LogLevel::Error: return "Error";
    case LogLevel::Warn: return "Warn";
    case LogLevel::Info: return "Info";
    case LogLevel::Debug: return "Debug";
    case LogLevel::Trace: return "Trace";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn about an unhandled level.
  return "Info";
}

std::string debug(const std::string& path) { return "\"" + support::decode::escape_debug(path) + "\""; }
std::string debug(bool b) { return b ? "true" : "false"; }
// The exact overload is needed: a uint8_t converts equally well to bool and to uint64_t, so the
// call would be ambiguous without it.
std::string debug(uint8_t n) { return std::to_string(n); }
std::string debug(uint64_t n) { return std::to_string(n); }
template <class E>
  requires std::is_enum_v<E>
std::string debug(E e) {
  return std::string(name(e));
}
// Declared ahead because the optional template below looks up this overload where the template is
// defined.
std::string debug(const LogOptions& o);
template <class T>
std::string debug(const std::optional<T>& o) {
  // Nested optionals recurse: `open` without a format prints Some(None), with one
  // Some(Some(Html)).
  return o ? "Some(" + debug(*o) + ")" : "None";
}
std::string debug(const LogOptions& o) {
  return fmt::format("LogOptions {{ log_file: {}, log_level: {} }}", debug(o.log_file), debug(o.log_level));
}

std::string debug(const BuildCmd& c) {
  return fmt::format(
      "BuildCmd {{ manifest_path: {}, output_format: {}, theme: {}, jobs: {}, dry_run: {}, open: {}, allow: {}, "
      "quiet: {}, verbose: {}, log: {} }}",
      debug(c.manifest_path), debug(c.output_format), debug(c.theme), debug(c.jobs), debug(c.dry_run), debug(c.open),
      debug(c.allow), debug(c.quiet), debug(c.verbose), debug(c.log));
}
std::string debug(const CheckCmd& c) {
  return fmt::format("CheckCmd {{ manifest_path: {}, jobs: {}, allow: {}, quiet: {}, verbose: {}, log: {} }}",
                     debug(c.manifest_path), debug(c.jobs), debug(c.allow), debug(c.quiet), debug(c.verbose),
                     debug(c.log));
}
std::string debug(const OpenCmd& c) {
  return fmt::format("OpenCmd {{ manifest_path: {}, output_format: {} }}", debug(c.manifest_path),
                     debug(c.output_format));
}
std::string debug(const ServerCmd& c) {
  return fmt::format("ServerCmd {{ verbose: {}, log: {} }}", debug(c.verbose), debug(c.log));
}

}  // namespace

std::string debug_form(const Args& args) {
  // The order must follow the alternatives of Command, whose index() selects the name.
  static constexpr std::string_view kAlternatives[] = {"Build", "Check", "Open", "Server"};
  return std::visit(
      [&](const auto& cmd) {
        return fmt::format("Args {{ command: {}({}) }}", kAlternatives[args.command.index()], debug(cmd));
      },
      args.command);
}

}  // namespace lumenar::cli
