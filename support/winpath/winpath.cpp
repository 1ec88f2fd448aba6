/*
 * Splits, joins, cleans up and compares Windows paths as plain text. parse_prefix() is the base:
 * the root test, join(), normalize() and the component functions measure from the end of the
 * prefix it reports. file_name() and parent() also share the trimming of trailing separators and
 * dots, and the stem and extension are cut from file_name(). Functions that return a view point
 * into the caller's text, which must outlive the result.
 */
#include "support/winpath/winpath.h"

#include "support/core/name_hash.h"

namespace support::winpath {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Offset of the next separator at or after `from`, or the size.
size_t next_separator(std::string_view s, size_t from, bool backslash_only = false) {
  for (size_t i = from; i < s.size(); ++i)
    if (backslash_only ? s[i] == '\\' : is_separator(s[i])) return i;
  return s.size();
}

// End of `server<sep>share` starting at `from`.
size_t two_components(std::string_view s, size_t from, bool backslash_only) {
  size_t server_end = next_separator(s, from, backslash_only);
  // Without a share the prefix runs to the end of the text, so all of `\\server` is prefix.
  if (server_end == s.size()) return server_end;
  return next_separator(s, server_end + 1, backslash_only);
}

// Must match exactly the pairs that folded() maps to one byte; otherwise equal() could accept two
// paths that hash() tells apart.
bool folded_equal(char a, char b) {
  unsigned char x = fold_ascii(static_cast<unsigned char>(a));
  unsigned char y = fold_ascii(static_cast<unsigned char>(b));
  if (x == '/') x = '\\';
  if (y == '/') y = '\\';
  return x == y;
}

// The result is unsigned so that bytes from 0x80 up sort above ASCII in compare(), whether or not
// plain char is signed.
unsigned char folded(char c) {
  unsigned char x = fold_ascii(static_cast<unsigned char>(c));
  return x == '/' ? '\\' : x;
}

bool is_bare_drive(std::string_view path) {
  Prefix p = parse_prefix(path);
  return p.kind == PrefixKind::Drive && p.length == path.size();
}

// Start of the components: past the prefix and any separators after it.
size_t body_start(std::string_view path) {
  size_t i = parse_prefix(path).length;
  while (i < path.size() && is_separator(path[i])) ++i;
  return i;
}

// End of the path once trailing separators and `.` components are removed,
// never below `floor`.
size_t trimmed_end(std::string_view path, size_t floor) {
  size_t end = path.size();
  // For `a\b\.` the dot goes, then the separator, leaving `a\b`. The dot in `x\a.` follows a
  // letter and stays. Testing `end - 1 == floor` first also avoids reading before the text when a
  // path is just `.`.
  while (end > floor) {
    if (is_separator(path[end - 1])) {
      --end;
    } else if (path[end - 1] == '.' && (end - 1 == floor || is_separator(path[end - 2]))) {
      --end;
    } else {
      break;
    }
  }
  return end;
}

}  // namespace

Prefix parse_prefix(std::string_view path) {
  const size_t n = path.size();
  if (n >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // Only backslashes match here, so `//?/C:/a` falls through to the share rule below, whereas
    // the device form accepts either separator in its fourth place.
    if (n >= 4 && path.substr(0, 4) == "\\\\?\\") {
      std::string_view rest = path.substr(4);
      // The server name starts at offset 8: four bytes of `\\?\` and four of `UNC\`.
      if (rest.starts_with("UNC\\"))
        return {PrefixKind::VerbatimUnc, two_components(path, 8, true)};
      if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') return {PrefixKind::VerbatimDrive, 6};
      return {PrefixKind::Verbatim, next_separator(path, 4, true)};
    }
    if (n >= 4 && path[2] == '.' && is_separator(path[3]))
      return {PrefixKind::Device, next_separator(path, 4)};
    // `\\server\share`; without a server name it is just a rooted path.
    if (n >= 3 && !is_separator(path[2])) return {PrefixKind::Unc, two_components(path, 2, false)};
    return {};
  }
  if (n >= 2 && is_letter(path[0]) && path[1] == ':') return {PrefixKind::Drive, 2};
  return {};
}

std::string_view prefix(std::string_view path) { return path.substr(0, parse_prefix(path).length); }

bool has_root(std::string_view path) {
  Prefix p = parse_prefix(path);
  if (p.kind != PrefixKind::None && p.kind != PrefixKind::Drive) return true;
  // With no prefix the length is 0, so this looks at the first character; for a drive it looks
  // just after the colon.
  return p.length < path.size() && is_separator(path[p.length]);
}

bool is_absolute(std::string_view path) {
  return parse_prefix(path).kind != PrefixKind::None && has_root(path);
}

std::string join(std::string_view base, std::string_view rel) {
  if (rel.empty()) return std::string(base);
  if (parse_prefix(rel).kind != PrefixKind::None) return std::string(rel);
  // `rel` keeps its own separators: `C:\proj` with `/lib` gives `C:/lib`.
  if (is_separator(rel[0])) {
    std::string out(prefix(base));
    out += rel;
    return out;
  }
  std::string out(base);
  // A bare drive gets no separator, because `C:a` and `C:\a` name different places.
  if (!out.empty() && !is_separator(out.back()) && !is_bare_drive(out)) out += '\\';
  out += rel;
  return out;
}

std::string normalize(std::string_view path) {
  const Prefix p = parse_prefix(path);
  std::string out(path.substr(0, p.length));
  size_t i = p.length;
  if (i < path.size() && is_separator(path[i])) out += '\\';
  // Nothing at or before `floor` is ever removed: the prefix and the root.
  const size_t floor = out.size();
  // Also true for `C:\`, but there `out` already ends in the root separator, so the flag matters
  // only for paths such as `C:a`.
  const bool bare_drive = p.kind == PrefixKind::Drive;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    if (i >= path.size()) break;
    const size_t end = next_separator(path, i);
    const std::string_view comp = path.substr(i, end - i);
    i = end;
    if (comp == ".") continue;
    if (comp == "..") {
      size_t cut = out.rfind('\\');
      // For `a\b` the cut is at 1 and leaves `a`. For `\a` the cut at 0 lies below the floor of 1,
      // so the root stays.
      out.resize(cut == std::string::npos || cut < floor ? floor : cut);
      continue;
    }
    // With no component written yet, a separator is added only after an unrooted prefix that is
    // not a plain drive: `\\?\C:a` becomes `\\?\C:\a`, while `C:a` stays as it is.
    if (out.size() > floor || (!out.empty() && !is_separator(out.back()) && !bare_drive)) out += '\\';
    out += comp;
  }
  return out;
}

std::string_view file_name(std::string_view path) {
  const size_t start = body_start(path);
  const size_t end = trimmed_end(path, start);
  if (end <= start) return {};
  size_t begin = end;
  while (begin > start && !is_separator(path[begin - 1])) --begin;
  std::string_view name = path.substr(begin, end - begin);
  return name == ".." ? std::string_view{} : name;
}

std::string_view file_stem(std::string_view path) {
  std::string_view name = file_name(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string_view extension(std::string_view path) {
  std::string_view name = file_name(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // For `a.` the start equals the size, which substr() allows, and the extension is empty.
  return name.substr(dot + 1);
}

std::optional<std::string_view> parent(std::string_view path) {
  // The start lies past the root, so for `C:\src` it is 3 and the loops below cannot go under it,
  // which leaves `C:\`.
  const size_t start = body_start(path);
  size_t end = trimmed_end(path, start);
  if (end <= start) return std::nullopt;
  while (end > start && !is_separator(path[end - 1])) --end;
  // Drop the separators before the last component, but keep the root.
  while (end > start && is_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

bool equal(std::string_view a, std::string_view b) {
  // Folding works byte by byte and never changes a length, so different sizes settle it at once.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!folded_equal(a[i], b[i])) return false;
  return true;
}

int compare(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = folded(a[i]);
    unsigned char y = folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // One path is the start of the other here, and the shorter sorts first: `a` comes before `ab`.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

uint64_t hash(std::string_view path) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Each byte is folded before it is mixed in, to agree with equal(); the product wraps, as
  // unsigned arithmetic allows.
  for (char c : path) h = (h ^ folded(c)) * 0x100000001b3ull;
  return h;
}

// The prefix is converted too: `\\?\C:\a` becomes `//?/C:/a`, which parse_prefix() no longer takes
// for a verbatim drive.
std::string to_slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// Unlike normalize(), this leaves doubled separators, `.` and `..` in place, so the length does
// not change.
std::string to_backslashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace support::winpath
