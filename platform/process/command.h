#pragma once
// Running a program and capturing what it prints. On Linux the only program
// is the command interpreter "cmd.exe", stood in by a reader of batch files:
// "/C" command lines of batch-file paths and "set" joined by "&&" run the
// batch files' SET lines (with %VAR% expansion) against a copy of this
// process's environment, and "set" prints that environment as cmd does
// (NAME=VALUE lines sorted by name, CRLF line ends). Nothing else in a batch
// file has any effect.

#include <string>
#include <string_view>

#include "support/error/error.h"

namespace platform::process {

struct Output {
  int exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs `program` with `arguments` as its command-line tail, passed verbatim
// (not re-quoted). Standard input is empty; the call waits for the end.
// Fails only when the program cannot be started.
support::Result<Output> run_verbatim(std::string_view program, std::string_view arguments);

}  // namespace platform::process
