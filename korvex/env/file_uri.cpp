#include "korvex/env/file_uri.h"

#include <fmt/format.h>

namespace korvex::env {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// RFC 3986 pchar (unreserved, sub-delims, ":" and "@") plus "/".
bool keep(char c) {
  if (is_alpha(c) || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

void append_path(std::string& out, std::string_view path) {
  for (char c : path) {
    if (c == '\\') c = '/';
    if (keep(c))
      out += c;
    else
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
}

}  // namespace

std::optional<std::string> file_uri_from_path(std::string_view path) {
  std::string out = "file://";
  if (path.size() >= 3 && is_alpha(path[0]) && path[1] == ':' && is_sep(path[2])) {
    out += '/';
    append_path(out, path);
    return out;
  }
  if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
    std::string_view rest = path.substr(2);
    if (rest.starts_with("?") || rest.starts_with(".")) return std::nullopt;
    size_t sep = rest.find_first_of("\\/");
    std::string_view host = rest.substr(0, sep);
    if (host.empty() || sep == std::string_view::npos) return std::nullopt;  // needs \\server\share
    append_path(out, host);
    append_path(out, rest.substr(sep));
    return out;
  }
  if (!path.empty() && path[0] == '/') {
    append_path(out, path);
    return out;
  }
  return std::nullopt;
}

}  // namespace korvex::env
