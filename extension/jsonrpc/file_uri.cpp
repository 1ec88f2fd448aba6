/*
 * Converts file paths to file: URIs and back by choosing the path style, Windows or Posix, and
 * leaving the conversion itself to the URL library. Going out, the style is read from the first
 * two characters of the path; coming back, from the host and first segment of the URI.
 */
#include "extension/jsonrpc/file_uri.h"

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "support/url/url.h"

namespace extension::jsonrpc {

namespace {

bool file_uri_is_sep(char c) { return c == '\\' || c == '/'; }
bool file_uri_is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The server tells the styles apart the same way.
support::url::PathStyle file_uri_style_of(std::string_view path) {
  // "C:/a" and "//server/share" both count as Windows, "/home/x" as Posix. "C:x" passes this test
  // too, so it is the conversion that refuses it.
  const bool windows = path.size() >= 2 && ((file_uri_is_alpha(path[0]) && path[1] == ':') ||
                                            (file_uri_is_sep(path[0]) && file_uri_is_sep(path[1])));
  return windows ? support::url::PathStyle::Windows : support::url::PathStyle::Posix;
}

}  // namespace

std::string FilePathToUri(std::string_view path) {
  std::optional<support::url::Url> url = support::url::url_from_file_path(path, file_uri_style_of(path));
  if (!url) throw base::EArgumentException(fmt::format("Not an absolute file path: \"{}\"", path));
  return url->str();
}

std::string UriToFilePath(std::string_view uri) {
  auto url = support::url::Url::parse(uri);
  if (!url.ok() || url->scheme() != "file") return {};
  // A host names a share; a first segment "C:" a drive.
  bool windows = url->host().has_value() && !url->host()->empty();
  const std::vector<std::string>& segments = url->path_segments();
  if (!segments.empty() && segments[0].size() == 2 && file_uri_is_alpha(segments[0][0]) &&
      (segments[0][1] == ':' || segments[0][1] == '|')) {
    windows = true;
  }
  std::optional<std::string> path = support::url::file_path_from_url(
      *url, windows ? support::url::PathStyle::Windows : support::url::PathStyle::Posix);
  return path.value_or(std::string());
}

}  // namespace extension::jsonrpc
