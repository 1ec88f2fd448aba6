#pragma once
// file: URIs of absolute paths, Windows or POSIX.

#include <optional>
#include <string>
#include <string_view>

#include "support/url/url.h"

namespace korvex::env {

// "C:\Program Files\x" -> "file:///C:/Program%20Files/x";
// "\\server\share\x" -> "file://server/share/x"; "/opt/x" -> "file:///opt/x".
// Both separators become "/" and bytes outside the URI path characters are
// percent-encoded. None for a relative path (also "\x" and "C:x", which
// depend on the current drive or folder) and for device paths ("\\?\").
std::optional<std::string> file_uri_from_path(std::string_view path);
// The same as a parsed URL.
std::optional<support::url::Url> file_url_from_path(std::string_view path);

}  // namespace korvex::env
