/*
 * Reads variables through getenv with a UTF-8 check and builds two folder lookups on that, which
 * share one order: the Windows variable, the XDG one, then HOME. Separately, environment_with
 * merges name and value pairs into a copy of environ and leaves the process's own environment
 * unchanged.
 */
#include "platform/process/environment.h"

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "platform/fs/file_system.h"

extern char** environ;

namespace platform::process {

support::Result<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return support::Error("environment variable not found");
  if (platform::fs::find_invalid_utf8(value)) return support::Error("environment variable was not valid unicode");
  return std::string(value);
}

support::Result<std::string> appdata_dir() {
  auto appdata = env_var("APPDATA");
  // Only an unset APPDATA leads on to the fallbacks: one that is not UTF-8 returns its error, and
  // an empty one is returned as an empty path. The test compares text, so the message must stay
  // the same as in env_var.
  if (appdata || appdata.error().message() != "environment variable not found") return appdata;
  auto xdg = env_var("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty() && xdg->front() == '/') return xdg;
  auto home = env_var("HOME");
  if (!home) return appdata;  // the APPDATA error names what the caller asked for
  return *home + "/.config";
}

support::Result<std::string> local_appdata_dir() {
  auto local = env_var("LOCALAPPDATA");
  if (local || local.error().message() != "environment variable not found") return local;
  auto xdg = env_var("XDG_DATA_HOME");
  if (xdg && !xdg->empty() && xdg->front() == '/') return xdg;
  auto home = env_var("HOME");
  if (!home) return local;  // the LOCALAPPDATA error names what the caller asked for
  return *home + "/.local/share";
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  std::vector<std::string> out;
  std::unordered_map<std::string_view, size_t> index;  // name -> entry in `out`
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    // The first entry wins when environ holds a name twice; an entry without '=' is a name as a
    // whole.
    auto [it, fresh] = index.try_emplace(name, out.size());
    if (fresh) out.emplace_back(entry);
  }
  // Keys point into `environ` and `pairs`, which stay put while this runs.
  for (const auto& [name, value] : pairs) {
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append(1, '=').append(value);
    auto it = index.find(name);
    if (it != index.end()) {
      // Replaced in its place, so the stored positions stay right: pairs A=1 then A=2 leave the
      // single entry A=2.
      out[it->second] = std::move(entry);
    } else {
      index.emplace(name, out.size());
      out.push_back(std::move(entry));
    }
  }
  return out;
}

}  // namespace platform::process
