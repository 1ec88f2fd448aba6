/*
 * Turns path text into its expanded, normalised form and cuts property values into items. Both
 * expansion functions run the text through expand_logged and then normalise it; only
 * expand_search_path joins a relative result to a folder.
 */
#include "korvex/options/paths.h"

#include <optional>
#include <utility>

#include "support/log/log.h"
#include "support/winpath/winpath.h"

namespace korvex::options {

namespace wp = support::winpath;

namespace {
constexpr std::string_view kLogTarget = "korvex_options";

bool is_host_rooted(std::string_view path) {
  return wp::parse_prefix(path).kind == wp::PrefixKind::None && !path.empty() && path[0] == '/';
}
}  // namespace

std::string normalize_path_lexically(std::string_view path) {
  std::string out = wp::normalize(path);
  // The host test reads the text as given, not the normalised copy: "/a/../../b" ends as "/b".
  if (is_host_rooted(path)) return wp::to_slashes(out);
  return out;
}

namespace {

// A path no longer than a Windows path can be; a longer expansion keeps the
// path as written.
std::string expand_logged(const env::EnvironmentMap& vars, std::string_view path) {
  std::optional<std::string> expanded =
      env::expand_variables_bounded(std::string(path), vars, env::kMaxVariableChars);
  // No value means the bound was exceeded; the caller then normalises the path with its variables
  // still in it.
  if (!expanded) {
    support::log::warn(kLogTarget, "The path {} would be longer than {} characters once expanded; kept as written",
                       path.substr(0, 200), env::kMaxVariableChars);
    return std::string(path);
  }
  support::log::trace(kLogTarget, "Expand path `{}` -> `{}`", path, *expanded);
  return std::move(*expanded);
}

}  // namespace

std::string expand_search_path(const env::EnvironmentMap& vars, std::string_view dir, std::string_view path) {
  std::string expanded = expand_logged(vars, path);
  // Expansion has to come first: "$(BDS)\source" looks relative until the variable supplies its
  // drive.
  if (wp::is_absolute(expanded) || is_host_rooted(expanded)) return normalize_path_lexically(expanded);
  std::string joined = wp::join(dir, expanded);
  // A folder of this machine keeps its slashes after joining.
  if (is_host_rooted(dir) && wp::parse_prefix(expanded).kind == wp::PrefixKind::None)
    return wp::to_slashes(wp::normalize(joined));
  return wp::normalize(joined);
}

std::vector<std::string> expand_library_paths(const env::EnvironmentMap& vars, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  // With no folder in front, "..\Source" becomes "Source" and an empty path stays empty.
  for (const std::string& p : paths) out.push_back(normalize_path_lexically(expand_logged(vars, p)));
  return out;
}

void add_environment_variables(env::EnvironmentMap& map,
                               const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [name, value] : pairs) map.insert(name, value);
}

std::vector<std::string_view> split_items(std::string_view value) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // For "a;" start becomes 2 after the first item, which is the size, so the loop ends with one
  // item. The views point into the caller's text, which must outlive them.
  while (start < value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    out.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

const std::vector<wisp::WispText>& default_unit_scopes() {
  static const std::vector<wisp::WispText> scopes = [] {
    constexpr std::string_view kText =
        "Data.Win;Datasnap.Win;Web.Win;Soap.Win;Xml.Win;Bde;Vcl;Vcl.Imaging;Vcl.Touch;Vcl.Samples;Vcl.Shell;"
        "System;Xml;Data;Datasnap;Web;Soap;DUnitX.Loggers.GUI;Winapi;System.Win";
    std::vector<wisp::WispText> v;
    // The views point into a string literal, which lives as long as the program, so the scopes
    // stay valid after kText is gone.
    for (std::string_view s : split_items(kText)) v.push_back(wisp::WispText::from_static(s));
    return v;
  }();
  return scopes;
}

}  // namespace korvex::options
