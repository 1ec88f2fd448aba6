/*
 * Hands out the version text that the build sets as a macro.
 */
#include "lumenar/cli/run.h"

#ifndef LUMENAR_VERSION_TEXT
#error "the build sets LUMENAR_VERSION_TEXT"
#endif

namespace lumenar::cli {

std::string_view program_version() { return LUMENAR_VERSION_TEXT; }

}  // namespace lumenar::cli
