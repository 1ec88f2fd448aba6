/*
 * Formats failure texts: a failed path conversion comes back as a finished Error, a rejected URL
 * as a bare string.
 */
#include "korvex/server/server_errors.h"

#include <fmt/format.h>

namespace korvex::server {

support::Error uri_to_path_error(std::string_view uri) {
  return support::Error(fmt::format("Failed to convert uri to file path. `{}`", uri));
}

std::string url_parse_error(std::string_view reason, std::string_view text) {
  return fmt::format("{}: {}", reason, text);
}

}  // namespace korvex::server
