/*
 * Builds the error value for a path, escaping the path before it goes between the quotes.
 */
#include "korvex/xmldoc/errors.h"

#include <fmt/format.h>

#include "support/error/decode_messages.h"

namespace korvex::xmldoc {

support::Error invalid_path_error(std::string_view path) {
  return support::Error(fmt::format("Invalid path: \"{}\"", support::decode::escape_debug(path)));
}

}  // namespace korvex::xmldoc
