/*
 * Builds the editor service's two error values by formatting the caller's text into a fixed
 * message, with no cause attached.
 */
#include "lumenar/errors/editor_errors.h"

#include <fmt/format.h>

namespace lumenar::errors {

support::Error tidy_html_error(std::string_view detail) {
  return support::Error(fmt::format("Failed to tidy html:\n{}", detail));
}

support::Error project_not_found_error(std::string_view project) {
  return support::Error(fmt::format("Project not found: {}", project));
}

}  // namespace lumenar::errors
