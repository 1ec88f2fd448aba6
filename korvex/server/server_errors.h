#pragma once
// Failure texts of the language server.

#include <string>
#include <string_view>

#include "support/error/error.h"

namespace korvex::server {

// "Failed to convert uri to file path. `{}`": a document or project URI
// that names no file (an untitled buffer, another scheme).
support::Error uri_to_path_error(std::string_view uri);

// The record reader's error text for a URI field the URL parser rejects:
// "{reason}: {text}". The JSON reader adds its position.
std::string url_parse_error(std::string_view reason, std::string_view text);

}  // namespace korvex::server
