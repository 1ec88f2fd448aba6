#include "korvex/xmldoc/relative_path.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace korvex::xmldoc {

namespace {

enum class PrefixKind : uint8_t { Verbatim, VerbatimUnc, VerbatimDisk, DeviceNs, Unc, Disk };
enum class CompKind : uint8_t { Prefix, RootDir, CurDir, ParentDir, Normal };

struct Component {
  CompKind kind;
  PrefixKind prefix_kind = PrefixKind::Disk;  // for Prefix only
  std::string_view text;

  bool operator==(const Component& o) const {
    if (kind != o.kind) return false;
    if (kind == CompKind::Prefix) return prefix_kind == o.prefix_kind && text == o.text;
    if (kind == CompKind::Normal) return text == o.text;
    return true;
  }
};

constexpr bool is_sep(char c) { return c == '\\' || c == '/'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool starts_sep_sep(std::string_view p, char third) {
  return p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && p[2] == third && p[3] == '\\';
}

// Length of the next component of `rest` up to a separator.
size_t next_len(std::string_view rest, bool verbatim) {
  size_t i = 0;
  while (i < rest.size() && !(verbatim ? rest[i] == '\\' : is_sep(rest[i]))) ++i;
  return i;
}

struct ParsedPrefix {
  PrefixKind kind;
  size_t len;
};

std::optional<ParsedPrefix> parse_prefix(std::string_view p) {
  if (starts_sep_sep(p, '?')) {
    std::string_view rest = p.substr(4);
    if (rest.substr(0, 4) == "UNC\\") {
      size_t at = 8;
      size_t server = next_len(p.substr(at), true);
      at += server;
      if (at < p.size()) at += 1 + next_len(p.substr(at + 1), true);
      return ParsedPrefix{PrefixKind::VerbatimUnc, at};
    }
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\'))
      return ParsedPrefix{PrefixKind::VerbatimDisk, 6};
    return ParsedPrefix{PrefixKind::Verbatim, 4 + next_len(rest, true)};
  }
  if (p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && p[2] == '.' && is_sep(p[3])) {
    return ParsedPrefix{PrefixKind::DeviceNs, 4 + next_len(p.substr(4), false)};
  }
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    size_t server = next_len(p.substr(2), false);
    size_t at = 2 + server;
    if (server == 0 || at >= p.size()) return std::nullopt;
    size_t share = next_len(p.substr(at + 1), false);
    if (share == 0) return std::nullopt;
    return ParsedPrefix{PrefixKind::Unc, at + 1 + share};
  }
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') return ParsedPrefix{PrefixKind::Disk, 2};
  return std::nullopt;
}

struct Parsed {
  std::vector<Component> components;
  bool absolute = false;
};

Parsed components_of(std::string_view p) {
  Parsed out;
  std::optional<ParsedPrefix> prefix = parse_prefix(p);
  size_t at = 0;
  bool verbatim = false;
  if (prefix) {
    out.components.push_back({CompKind::Prefix, prefix->kind, p.substr(0, prefix->len)});
    at = prefix->len;
    verbatim = prefix->kind == PrefixKind::Verbatim || prefix->kind == PrefixKind::VerbatimUnc ||
               prefix->kind == PrefixKind::VerbatimDisk;
  }
  auto sep = [&](char c) { return verbatim ? c == '\\' : is_sep(c); };
  bool physical_root = at < p.size() && sep(p[at]);
  bool implicit_root = prefix && prefix->kind != PrefixKind::Disk;
  bool has_root = physical_root || implicit_root;
  if (physical_root) {
    out.components.push_back({CompKind::RootDir, PrefixKind::Disk, "\\"});
    ++at;
  }
  // A leading "." is kept only in a path without a root.
  bool first = true;
  while (at <= p.size()) {
    size_t len = 0;
    while (at + len < p.size() && !sep(p[at + len])) ++len;
    std::string_view name = p.substr(at, len);
    if (name.empty()) {
      // repeated or trailing separators
    } else if (name == ".") {
      if (verbatim || (first && !has_root)) out.components.push_back({CompKind::CurDir, PrefixKind::Disk, "."});
    } else if (name == "..") {
      out.components.push_back({CompKind::ParentDir, PrefixKind::Disk, ".."});
    } else {
      out.components.push_back({CompKind::Normal, PrefixKind::Disk, name});
    }
    first = false;
    at += len + 1;
  }
  out.absolute = has_root && prefix.has_value();
  return out;
}

// Joins like successive pushes onto a Windows path: a prefix replaces what
// was joined so far, a root keeps only a prefix joined before it.
std::string join(const std::vector<Component>& comps) {
  std::string r;
  size_t prefix_len = 0;  // of r
  bool bare_disk = false;  // r is exactly a drive such as "C:"
  for (const Component& c : comps) {
    if (c.kind == CompKind::Prefix) {
      r.assign(c.text);
      prefix_len = r.size();
      bare_disk = c.prefix_kind == PrefixKind::Disk;
      continue;
    }
    if (c.kind == CompKind::RootDir) {
      r.resize(prefix_len);
      r += '\\';
      bare_disk = false;
      continue;
    }
    if (!r.empty() && !is_sep(r.back()) && !bare_disk) r += '\\';
    r += c.text;
    bare_disk = false;
  }
  return r;
}

}  // namespace

std::string make_relative_path(std::string_view path, std::string_view base) {
  Parsed p = components_of(path);
  Parsed b = components_of(base);
  if (p.absolute != b.absolute) return std::string(path);

  std::vector<Component> taken;
  size_t i = 0, j = 0;
  const auto& pc = p.components;
  const auto& bc = b.components;
  const Component parent{CompKind::ParentDir, PrefixKind::Disk, ".."};
  while (true) {
    bool p_done = i == pc.size();
    bool b_done = j == bc.size();
    if (p_done && b_done) break;
    if (b_done) {
      taken.insert(taken.end(), pc.begin() + static_cast<std::ptrdiff_t>(i), pc.end());
      break;
    }
    if (p_done) {
      taken.push_back(parent);
      ++j;
      continue;
    }
    const Component& a = pc[i];
    const Component& c = bc[j];
    if (taken.empty() && a == c) {
      ++i, ++j;
    } else if (c.kind == CompKind::CurDir) {
      taken.push_back(a);
      ++i, ++j;
    } else if (c.kind == CompKind::ParentDir) {
      return std::string(path);
    } else {
      for (; j < bc.size(); ++j) taken.push_back(parent);
      taken.insert(taken.end(), pc.begin() + static_cast<std::ptrdiff_t>(i), pc.end());
      break;
    }
  }
  return join(taken);
}

}  // namespace korvex::xmldoc
