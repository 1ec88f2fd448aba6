/*
 * Chooses Windows or POSIX rules from the shape of a path and leaves the conversion itself to the
 * URL library.
 */
#include "korvex/env/file_uri.h"

#include "support/url/url.h"

namespace korvex::env {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<support::url::Url> file_url_from_path(std::string_view path) {
  // A letter and a colon, or two leading separators of either kind, select Windows rules. "C:x" is
  // therefore judged as a Windows path, while "\x" takes the POSIX branch.
  const bool windows = (path.size() >= 2 && is_alpha(path[0]) && path[1] == ':') ||
                       (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1]));
  return support::url::url_from_file_path(path, windows ? support::url::PathStyle::Windows
                                                        : support::url::PathStyle::Posix);
}

std::optional<std::string> file_uri_from_path(std::string_view path) {
  auto url = file_url_from_path(path);
  if (!url) return std::nullopt;
  return url->str();
}

}  // namespace korvex::env
