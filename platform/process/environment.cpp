#include "platform/process/environment.h"

#include <cstdlib>

#include "platform/fs/file_system.h"

namespace platform::process {

support::Result<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return support::Error("environment variable not found");
  if (platform::fs::find_invalid_utf8(value)) return support::Error("environment variable was not valid unicode");
  return std::string(value);
}

support::Result<std::string> appdata_dir() {
  auto appdata = env_var("APPDATA");
  if (appdata || appdata.error().message() != "environment variable not found") return appdata;
  auto xdg = env_var("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty() && xdg->front() == '/') return xdg;
  auto home = env_var("HOME");
  if (!home) return appdata;  // the APPDATA error names what the caller asked for
  return *home + "/.config";
}

}  // namespace platform::process
