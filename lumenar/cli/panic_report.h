#pragma once
// The report of a panic: "panicked at <file>:<line>:<column>:" and the
// message on standard error, and an error-level record under "lumenar".
// No stack backtrace is captured, so none is printed.

#include <exception>

#include "support/error/panic.h"

namespace lumenar::cli {

void panic_report(const support::Panic& panic);

// Reports whatever `error` holds: a Panic with its own location, any other
// exception as a panic at `where` (with its text when it has one).
void panic_report(std::exception_ptr error, support::SourceLocation where);

// From now on an exception that escapes any thread is reported before the
// process ends with status 101.
void install_panic_hook();

}  // namespace lumenar::cli
