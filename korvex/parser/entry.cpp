#include "korvex/parser/entry.h"

#include <exception>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "korvex/parser/unit_parser.h"
#include "support/log/log.h"

namespace korvex::parser {
namespace {

std::string thread_name() {
#if defined(__linux__)
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0 && buf[0] != '\0') return buf;
#endif
  return "unnamed";
}

// Runs `body` and turns every unwinding into a payload. Panics are logged
// here, on the parsing thread, so one run's logging never depends on
// another's; a code-insight stop only leaves a trace line.
template <class F>
std::optional<ParsePayload> guarded(F&& body) {
  try {
    body();
    return std::nullopt;
  } catch (const KibitzStop& stop) {
    // The normal end of every code-insight parse: no failure to report.
    support::log::trace("korvex_parser", "code-insight stop at {}:{}", stop.location.file_name(), stop.location.line);
    return ParsePayload{stop.mode};
  } catch (const support::Panic& panic) {
    log_parse_panic(panic.message, panic.location);
    return ParsePayload{panic};
  } catch (...) {
    // The engine's cancellation value and anything else: handed back as
    // thrown; the caller throws it again.
    return ParsePayload{std::current_exception()};
  }
}

}  // namespace

void ParsePayload::rethrow() const {
  if (const auto* mode = std::get_if<KibitzMode>(&value)) throw KibitzStop{*mode, {}};
  if (const auto* panic = std::get_if<support::Panic>(&value)) throw *panic;
  std::rethrow_exception(std::get<std::exception_ptr>(value));
}

void log_parse_panic(std::string_view message, const support::SourceLocation& location) {
  support::log::error("korvex_parser", "thread '{}' panicked at '{}': {}:{}", thread_name(), message,
                      location.file_name(), location.line);
}

std::optional<ParsePayload> parse_catching_panics(Parser& p, SourceKind kind) {
  return guarded([&] { parse_source_file(p, kind); });
}

ImplResult parse_implementation_catching_panics(Parser& p, SourceKind kind) {
  std::optional<syntax::SyntaxTree> tree;
  std::optional<ParsePayload> payload = guarded([&] { tree = parse_implementation(p, kind); });
  if (payload) return std::move(*payload);
  return ImplResult(std::in_place_index<0>, std::move(tree));
}

}  // namespace korvex::parser
