/*
 * Formats the texts of two errors in one place, so that callers reporting the same failure share
 * its wording.
 */
#include "korvex/env/errors.h"

#include <fmt/format.h>

namespace korvex::env {

support::Error platform_not_supported_error(Platform p, CompilerVersion v) {
  return support::Error(fmt::format("Platform {} not supported by {}", variant_name(p), variant_name(v)));
}

support::Error file_path_error(std::string_view path) { return support::Error(fmt::format("Error file path: {}", path)); }

}  // namespace korvex::env
