#include <mimalloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "lumenar/cli/panic_report.h"
#include "lumenar/cli/run.h"
#include "lumenar/cli/server_cmd.h"

namespace {

// The allocator cannot get memory from the system: reported as a panic
// (its default would end the process without a word, or hand C callers a
// null they may not check).
void on_allocator_error(int err, void*) {
  if (err == ENOMEM || err == EOVERFLOW) lumenar::cli::report_out_of_memory();
}

}  // namespace

int main(int argc, char** argv) {
  mi_register_error(&on_allocator_error, nullptr);
  int status = lumenar::cli::lumenar_main(argc, argv, lumenar::cli::real_commands());
  if (lumenar::cli::exit_without_cleanup()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
