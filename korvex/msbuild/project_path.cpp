/*
 * Splits and joins Windows paths purely as text, taking both slashes as separators. prefix_len
 * measures the drive, share or device prefix and body_start adds one root separator; the parent
 * and name functions search only behind that point, so they never cut into a root. Returned views
 * point into the caller's string and must not outlive it.
 */
#include "korvex/msbuild/project_path.h"

namespace korvex::msbuild {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

size_t component_end(std::string_view p, size_t from) {
  while (from < p.size() && !is_sep(p[from])) ++from;
  return from;
}

// Length of a drive ("C:"), UNC ("\\server\share") or verbatim/device
// ("\\?\C:", "\\?\UNC\server\share", "\\.\pipe") prefix.
size_t prefix_len(std::string_view p) {
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') return 2;
  if (p.size() < 2 || !is_sep(p[0]) || !is_sep(p[1])) return 0;
  if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && is_sep(p[3])) {
    size_t end = component_end(p, 4);
    // The server and share belong to the prefix too: for "\\?\UNC\server\share\x" `end` moves from
    // 7 to 14 and then 20. "UNC" is matched in capitals only.
    if (p.substr(4, end - 4) == "UNC" && end < p.size()) {
      end = component_end(p, end + 1);
      if (end < p.size()) end = component_end(p, end + 1);
    }
    return end;
  }
  // "\\server\share\x" gives 14, the end of the share; with no share the prefix ends after the
  // server.
  size_t end = component_end(p, 2);
  if (end < p.size()) end = component_end(p, end + 1);
  return end;
}

// Start of the part after the prefix and one root separator.
size_t body_start(std::string_view p) {
  size_t pl = prefix_len(p);
  // "C:\a" gives 3, "C:a" gives 2 and "\a" gives 1.
  return pl < p.size() && is_sep(p[pl]) ? pl + 1 : pl;
}

size_t trim_trailing_seps(std::string_view p, size_t start) {
  size_t end = p.size();
  while (end > start && is_sep(p[end - 1])) --end;
  return end;
}

}  // namespace

std::optional<std::string_view> parent_path(std::string_view path) {
  const size_t start = body_start(path);
  const size_t end = trim_trailing_seps(path, start);
  // Nothing lies behind the root, as in "C:\" or an empty path, so there is no parent.
  if (end == start) return std::nullopt;
  size_t k = end;
  while (k > start && !is_sep(path[k - 1])) --k;
  // A single component leaves the root, "C:\" for "C:\a", or an empty view for a bare "a".
  if (k == start) return path.substr(0, start);
  // Steps over the whole run of separators, so "C:\a\\b" gives "C:\a".
  --k;
  while (k > start && is_sep(path[k - 1])) --k;
  return path.substr(0, k);
}

std::string_view parent_directory(std::string_view path) { return parent_path(path).value_or(path); }

std::optional<std::string_view> file_name(std::string_view path) {
  const size_t start = body_start(path);
  const size_t end = trim_trailing_seps(path, start);
  size_t k = end;
  while (k > start && !is_sep(path[k - 1])) --k;
  std::string_view name = path.substr(k, end - k);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> file_stem(std::string_view path) {
  std::optional<std::string_view> name = file_name(path);
  if (!name) return std::nullopt;
  size_t dot = name->rfind('.');
  // A leading dot does not start an extension: ".cfg" is all stem, while "a.b.c" has the stem
  // "a.b".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string_view> file_extension(std::string_view path) {
  std::optional<std::string_view> name = file_name(path);
  if (!name) return std::nullopt;
  size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name ending in a dot, such as "a.", gives an empty extension rather than none.
  return name->substr(dot + 1);
}

std::string_view strip_first_component(std::string_view path) {
  // Only the prefix goes and the root separator stays: "C:\a" becomes "\a", whereas "a\b" becomes
  // "b".
  if (size_t pl = prefix_len(path)) return path.substr(pl);
  size_t i = 0;
  if (path.empty() || !is_sep(path[0])) i = component_end(path, 0);
  while (i < path.size() && is_sep(path[i])) ++i;
  return path.substr(i);
}

std::string join_path(std::string_view base, std::string_view relative) {
  const size_t rp = prefix_len(relative);
  if (rp > 0) return std::string(relative);
  if (!relative.empty() && is_sep(relative[0])) {
    // A rooted path keeps the base's drive or share: "C:\a" joined with "\b" gives "C:\b".
    std::string out(base.substr(0, prefix_len(base)));
    out += relative;
    return out;
  }
  std::string out(base);
  if (relative.empty()) return out;
  // "C:" joined with "x" must stay "C:x", since a separator would turn a path relative to the
  // drive's current folder into one from its root.
  const bool drive_only = base.size() == 2 && prefix_len(base) == 2;
  if (!base.empty() && !is_sep(base.back()) && !drive_only) {
    // Keep to the separator the base already uses.
    const bool forward = base.find('/') != std::string_view::npos && base.find('\\') == std::string_view::npos;
    out += forward ? '/' : '\\';
  }
  out += relative;
  return out;
}

}  // namespace korvex::msbuild
