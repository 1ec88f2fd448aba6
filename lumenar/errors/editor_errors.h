#pragma once
// Error values of the documentation editor service.

#include <string_view>

#include "support/error/error.h"

namespace lumenar::errors {

// "Failed to tidy html:\n{}": edited HTML that cannot be cleaned up.
support::Error tidy_html_error(std::string_view detail);
// "Project not found: {}": a format or check of a project that is not loaded.
support::Error project_not_found_error(std::string_view project);

}  // namespace lumenar::errors
