/*
 * Builds default compiler options and decides whether two sets of them are equal. The comparison
 * runs from plain fields to lists and stops at the first difference. Names and paths each have
 * their own notion of equality, applied pair by pair, so order matters in lists, while aliases are
 * matched by key.
 */
#include "korvex/options/compiler_options.h"

#include <string_view>

#include "support/winpath/winpath.h"

namespace korvex::options {

CompilerOptions CompilerOptions::create(env::CompilerVersion version, env::Platform platform) {
  // Only the target is set here; every other field keeps its member initializer, whatever the
  // version or platform.
  CompilerOptions o;
  o.version = version;
  o.platform = platform;
  return o;
}

namespace {

// Components of a path: the prefix, a root marker, then the names; "."
// components and repeated separators do not count.
std::vector<std::string_view> components(std::string_view p) {
  // The views point into `p` or at a literal, so the result must not outlive the text passed in.
  std::vector<std::string_view> out;
  const auto pre = support::winpath::parse_prefix(p);
  if (pre.length > 0) out.push_back(p.substr(0, pre.length));
  size_t i = pre.length;
  // The marker keeps `\a` apart from `a`, which would otherwise both yield the single component
  // "a".
  if (i < p.size() && support::winpath::is_separator(p[i])) out.emplace_back("\\");
  while (i < p.size()) {
    while (i < p.size() && support::winpath::is_separator(p[i])) ++i;
    size_t j = i;
    while (j < p.size() && !support::winpath::is_separator(p[j])) ++j;
    std::string_view c = p.substr(i, j - i);
    // A trailing separator leaves an empty piece that is dropped here, so `a\.\b\` equals `a/b`. A
    // ".." is kept as an ordinary component and not resolved, so `a\..\b` differs from `b`.
    if (!c.empty() && c != ".") out.push_back(c);
    i = j;
  }
  return out;
}

bool paths_equal(std::string_view a, std::string_view b) {
  // Identical texts avoid building two component vectors.
  if (a == b) return true;
  return components(a) == components(b);
}

}  // namespace

bool path_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Copies of one options value share their path arrays.
  if (&a == &b) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!paths_equal(a[i], b[i])) return false;
  return true;
}

bool name_lists_equal(const std::vector<wisp::WispText>& a, const std::vector<wisp::WispText>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!support::names_equal(a[i].view(), b[i].view())) return false;
  return true;
}

namespace {

bool aliases_equal(const UnitAliases& a, const UnitAliases& b) {
  // With equal sizes and unique keys, looking up each entry of `a` in `b` is enough; no second
  // pass is needed, and insertion order does not count.
  if (a.size() != b.size()) return false;
  for (const auto& e : a) {
    const wisp::WispText* other = b.find(e.key);
    if (other == nullptr || !support::names_equal(e.value.view(), other->view())) return false;
  }
  return true;
}

}  // namespace

bool operator==(const CompilerOptions& a, const CompilerOptions& b) {
  // Cheap fields first: equality runs on every re-execution.
  if (a.version != b.version || a.platform != b.platform) return false;
// Expands to one test per listed switch. A switch declared in the struct but left out of the list
// would not be compared.
#define KORVEX_OPTIONS_CMP(f) \
  if (a.f != b.f) return false;
  KORVEX_OPTIONS_SWITCHES(KORVEX_OPTIONS_CMP)
#undef KORVEX_OPTIONS_CMP
  if (a.align != b.align || a.min_enum_size != b.min_enum_size || a.app_type != b.app_type) return false;
  if (!name_lists_equal(a.conditional_defines, b.conditional_defines)) return false;
  if (!name_lists_equal(a.unit_scopes, b.unit_scopes)) return false;
  if (!path_lists_equal(a.unit_search_paths, b.unit_search_paths)) return false;
  if (!path_lists_equal(a.library_paths, b.library_paths)) return false;
  if (!path_lists_equal(a.browsing_paths, b.browsing_paths)) return false;
  if (!aliases_equal(a.unit_aliases, b.unit_aliases)) return false;
  // An absent package list differs from an empty one. This test also guarantees that `b` has a
  // value when the next line dereferences it.
  if (a.use_packages.has_value() != b.use_packages.has_value()) return false;
  if (a.use_packages && !name_lists_equal(*a.use_packages, *b.use_packages)) return false;
  return true;
}

}  // namespace korvex::options
