/*
 * Derives the install root by taking the parent folder twice from the executable's path, purely as
 * text, and appends the configuration's file name to it.
 */
#include "lumenar-shim/shim_paths.h"

#include <optional>

#include <fmt/format.h>

namespace lumenar::shim {
namespace {

// The parent folder, or none for "/" and a bare name.
std::optional<std::string_view> parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  std::string_view up = path.substr(0, slash);
  while (up.size() > 1 && up.back() == '/') up.remove_suffix(1);
  // An empty rest means the slash was the leading one: "/bin" gives "/", not "".
  return up.empty() ? std::string_view("/") : up;
}

}  // namespace

support::Result<ShimPaths> shim_paths_from_exe(std::string_view exe) {
  auto folder = parent(exe);
  auto root = folder ? parent(*folder) : std::nullopt;
  if (!root) return support::Error(fmt::format("Cannot find the install root: `{}` has no grandparent folder", exe));
  // "/" already ends in a slash, so joining as usual would give "//toolchains.json".
  std::string config = *root == "/" ? "/toolchains.json" : std::string(*root) + "/toolchains.json";
  return ShimPaths{std::string(*root), std::move(config)};
}

}  // namespace lumenar::shim
