#pragma once
// The report of a panic: "panicked at <file>:<line>:<column>:" and the
// message on standard error, and an error-level record under "lumenar".
// No stack backtrace is captured, so none is printed.

#include <exception>
#include <string>

#include "support/error/panic.h"

namespace lumenar::cli {

void panic_report(const support::Panic& panic);

// Reports whatever `error` holds: a Panic with its own location, any other
// exception as a panic at `where` (with its text when it has one).
void panic_report(std::exception_ptr error, support::SourceLocation where);

// What unwound to the top of a thread, reported, and the text of the error
// it becomes: a Panic is reported as above and gives its message; a cycle
// of queries names them (and the unit or project, when a frame added it), a
// cancellation says why, an exception gives its text; only a payload of a
// type nobody knows says so. Never the location of the catch.
std::string report_unwound(std::exception_ptr error);

// From now on an exception that escapes any thread is reported before the
// process ends with status 101, and so is running out of memory (the
// std::new_handler).
void install_panic_hook();

// Out of memory: the panic report "panicked at ...:" and "out of memory"
// (written with a reserve released for it; without allocating at all when
// the report itself runs out), then the end with status 101. The
// std::new_handler, and what the program's allocator calls when it cannot
// get memory. Threads that run out meanwhile wait for the end.
[[noreturn]] void report_out_of_memory();

}  // namespace lumenar::cli
