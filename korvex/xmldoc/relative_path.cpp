#include "korvex/xmldoc/relative_path.h"

#include <cstdint>
#include <vector>

#include "support/winpath/winpath.h"

namespace korvex::xmldoc {

namespace {

namespace winpath = support::winpath;

enum class CompKind : uint8_t { Prefix, RootDir, CurDir, ParentDir, Normal };

struct Component {
  CompKind kind;
  winpath::PrefixKind prefix_kind = winpath::PrefixKind::None;  // for Prefix only
  std::string_view text;

  // Names compare byte for byte with case; prefixes by kind and text.
  bool operator==(const Component& o) const {
    if (kind != o.kind) return false;
    if (kind == CompKind::Prefix) return prefix_kind == o.prefix_kind && text == o.text;
    if (kind == CompKind::Normal) return text == o.text;
    return true;
  }
};

bool is_verbatim(winpath::PrefixKind k) {
  return k == winpath::PrefixKind::Verbatim || k == winpath::PrefixKind::VerbatimDrive ||
         k == winpath::PrefixKind::VerbatimUnc;
}

// Repeated and trailing separators vanish; "." is kept only as the first
// component of a path without a root (and everywhere in verbatim paths,
// where "/" is no separator either).
std::vector<Component> components_of(std::string_view p) {
  std::vector<Component> out;
  const winpath::Prefix prefix = winpath::parse_prefix(p);
  const bool verbatim = is_verbatim(prefix.kind);
  auto sep = [&](char c) { return verbatim ? c == '\\' : winpath::is_separator(c); };
  size_t at = prefix.length;
  if (prefix.kind != winpath::PrefixKind::None) out.push_back({CompKind::Prefix, prefix.kind, p.substr(0, at)});
  const bool has_root = winpath::has_root(p);
  if (at < p.size() && sep(p[at])) {
    out.push_back({CompKind::RootDir, winpath::PrefixKind::None, "\\"});
    ++at;
  }
  bool first = true;
  while (at < p.size()) {
    size_t len = 0;
    while (at + len < p.size() && !sep(p[at + len])) ++len;
    std::string_view name = p.substr(at, len);
    if (name == ".") {
      if (verbatim || (first && !has_root)) out.push_back({CompKind::CurDir, winpath::PrefixKind::None, "."});
    } else if (name == "..") {
      out.push_back({CompKind::ParentDir, winpath::PrefixKind::None, ".."});
    } else if (!name.empty()) {
      out.push_back({CompKind::Normal, winpath::PrefixKind::None, name});
    }
    first = false;
    at += len + 1;
  }
  return out;
}

}  // namespace

std::string make_relative_path(std::string_view path, std::string_view base) {
  if (winpath::is_absolute(path) != winpath::is_absolute(base)) return std::string(path);
  const std::vector<Component> pc = components_of(path);
  const std::vector<Component> bc = components_of(base);
  const Component parent{CompKind::ParentDir, winpath::PrefixKind::None, ".."};

  std::vector<Component> taken;
  size_t i = 0, j = 0;
  while (i < pc.size() || j < bc.size()) {
    if (j == bc.size()) {
      taken.insert(taken.end(), pc.begin() + static_cast<std::ptrdiff_t>(i), pc.end());
      break;
    }
    if (i == pc.size()) {
      taken.push_back(parent);
      ++j;
      continue;
    }
    const Component& a = pc[i];
    const Component& b = bc[j];
    if (taken.empty() && a == b) {
      ++i, ++j;
    } else if (b.kind == CompKind::CurDir) {
      taken.push_back(a);
      ++i, ++j;
    } else if (b.kind == CompKind::ParentDir) {
      return std::string(path);
    } else {
      for (; j < bc.size(); ++j) taken.push_back(parent);
      taken.insert(taken.end(), pc.begin() + static_cast<std::ptrdiff_t>(i), pc.end());
      break;
    }
  }

  // Joined one by one like pushes onto a Windows path: a prefix replaces
  // what came before, a root keeps only the prefix.
  std::string result;
  for (const Component& c : taken) result = winpath::join(result, c.text);
  return result;
}

}  // namespace korvex::xmldoc
