#pragma once
// The parser's face towards the database: the guarded runs of the head and
// the body. A guarded run never lets an unwinding escape: a code-insight
// stop, a panic or the engine's cancellation value comes back as a payload
// for the caller to judge (and throw again where it must).

#include <optional>

#include "korvex/parser/parse_output.h"
#include "korvex/parser/parser.h"

namespace korvex::parser {

// The head under the guard: none when it completed.
std::optional<ParsePayload> parse_catching_panics(Parser& p, SourceKind kind);
// The body under the guard.
ImplResult parse_implementation_catching_panics(Parser& p, SourceKind kind);

// The log line of a panic inside a guarded parse:
// "thread '{}' panicked at '{}': {}:{}".
void log_parse_panic(std::string_view message, const support::SourceLocation& location);

}  // namespace korvex::parser
