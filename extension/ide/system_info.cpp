/*
 * Gathers facts about the machine as display text: the system version from an os-release file and
 * uname, the keyboard layout and browser version from the registry, and the screen figures from
 * the host. CollectMachineInfo runs the lookups, and a source that cannot be read yields a shorter
 * or empty text instead of an error.
 */
#include "extension/ide/system_info.h"

#include <sys/utsname.h>

#include <fmt/format.h>

#include <fstream>

#include "platform/registry/registry.h"

namespace extension::ide {

namespace {

namespace reg = platform::registry;

constexpr std::string_view kKeyboardLayoutsKey = "SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts";
constexpr std::string_view kBrowserKey = "SOFTWARE\\Microsoft\\Internet Explorer";

// The value as text; "" when it is missing or not text.
std::string sysinfo_string(const reg::Key& key, std::string_view name) {
  auto value = key.string_value(name);
  return value.ok() ? *value : std::string();
}

// The value of KEY=VALUE or KEY="VALUE" in an os-release file.
std::string sysinfo_os_release_value(const std::string& path, std::string_view name) {
  std::ifstream in(path);
  std::string line;
  // Bounded: the file is small; a huge one is read line by line only up to a cap.
  for (int n = 0; n < 1000 && std::getline(in, line); ++n) {
    // The '=' must follow the name directly, so asking for VERSION passes over VERSION_ID=. The
    // length test comes first and keeps the index within the line.
    if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != '=') continue;
    std::string value = line.substr(name.size() + 1);
    // Quotes go only as a matching pair; the length test keeps a lone quote character from
    // counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

}  // namespace

std::string GetKeyboardLayoutText(std::string_view layout_id, const reg::Registry& registry) {
  if (layout_id.empty()) return {};
  auto key = registry.open(reg::Root::LocalMachine, fmt::format("{}\\{}", kKeyboardLayoutsKey, layout_id));
  // An unknown layout is still reported by its bare id.
  if (!key.ok()) return std::string(layout_id);
  return fmt::format("{} ({})", sysinfo_string(*key, "Layout Text"), layout_id);
}

std::string GetInternetExplorerVersion(const reg::Registry& registry) {
  auto key = registry.open(reg::Root::LocalMachine, kBrowserKey);
  if (!key.ok()) return {};
  std::string version = sysinfo_string(*key, "svcVersion");
  // From Internet Explorer 10 on, Version holds a 9.x number and svcVersion the real one, so
  // Version is only the fallback.
  if (version.empty()) version = sysinfo_string(*key, "Version");
  return version;
}

std::string OsVersionText(const std::string& os_release_path) {
  std::string name = sysinfo_os_release_value(os_release_path, "PRETTY_NAME");
  struct utsname uts {};
  if (uname(&uts) != 0) return name.empty() ? std::string("Linux") : name;
  if (name.empty()) name = uts.sysname;
  // For example "Some Linux 1 (Linux 6.1.0, x86_64)".
  return fmt::format("{} ({} {}, {})", name, uts.sysname, uts.release, uts.machine);
}

TMachineInfo CollectMachineInfo(const ISystemInfoHost& host, const reg::Registry& registry) {
  TMachineInfo info;
  info.OsVersion = OsVersionText();
  info.PixelsPerInch = host.PixelsPerInch();
  info.MonitorCount = host.MonitorCount();
  info.KeyboardLayout = GetKeyboardLayoutText(host.KeyboardLayoutName(), registry);
  info.BrowserVersion = GetInternetExplorerVersion(registry);
  return info;
}

}  // namespace extension::ide
