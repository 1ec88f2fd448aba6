#pragma once
// The code-insight stop: a parse that reaches the cursor ends by unwinding
// with the code-insight mode as payload. Like support::Panic the payload is
// no std::exception, so only the parse guard catches it.

#include "korvex/parser/parse_mode.h"
#include "support/error/panic.h"

namespace korvex::parser {

struct KibitzStop {
  KibitzMode mode;
  support::SourceLocation location;  // where the stop was raised
};

// Ends a code-insight parse at once; in any other parse this is a broken
// invariant ("Expect kibitz mode").
[[noreturn]] void abort_at_kibitz(const ParseMode& mode,
                                  support::SourceLocation location = support::SourceLocation::current());

// Unwinds with the given mode (completion stops use Completion).
[[noreturn]] void raise_kibitz_stop(KibitzMode mode,
                                    support::SourceLocation location = support::SourceLocation::current());

}  // namespace korvex::parser
