/*
 * Passes the process arguments to `shim_main` and returns its result as exit status.
 */
#include "lumenar-shim/shim_main.h"

int main(int argc, char** argv) { return lumenar::shim::shim_main(argc, argv); }
