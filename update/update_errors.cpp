/*
 * Builds errors as plain text without a nested cause, so a caller sees one message for each
 * failure.
 */
#include "update/update_errors.h"

#include <fmt/format.h>

namespace update {

support::Error update_response_parse_error(std::string_view reader_error) {
  return support::Error(fmt::format("Failed to parse update response: {}", reader_error));
}

support::Error invalid_signature_format_error() { return support::Error("Invalid signature format"); }

}  // namespace update
