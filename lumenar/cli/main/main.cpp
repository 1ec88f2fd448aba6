#include "lumenar/cli/run.h"

int main(int argc, char** argv) {
  return lumenar::cli::lumenar_main(argc, argv, lumenar::cli::real_commands());
}
