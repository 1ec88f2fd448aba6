#pragma once
// Error values shared by the project model and the command line.

#include <string_view>

#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"
#include "support/error/error.h"

namespace korvex::env {

// "Platform Win64x not supported by Delphi11"
support::Error platform_not_supported_error(Platform p, CompilerVersion v);
// "Error file path: " followed by the path.
support::Error file_path_error(std::string_view path);

}  // namespace korvex::env
