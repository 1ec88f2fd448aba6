#include <cstdio>
#include <cstdlib>

#include "lumenar/cli/run.h"
#include "lumenar/cli/server_cmd.h"

int main(int argc, char** argv) {
  int status = lumenar::cli::lumenar_main(argc, argv, lumenar::cli::real_commands());
  if (lumenar::cli::exit_without_cleanup()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
