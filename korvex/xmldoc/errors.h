#pragma once
// Error values of the documentation-comment writer.

#include <string_view>

#include "support/error/error.h"

namespace korvex::xmldoc {

// "Invalid path: " and the path in its debug form (quoted, backslashes
// doubled).
support::Error invalid_path_error(std::string_view path);

}  // namespace korvex::xmldoc
