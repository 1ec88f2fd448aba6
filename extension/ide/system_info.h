#pragma once
// What a feedback report says about the user's machine: the operating
// system, the screens, the keyboard layout and the browser engine. The
// layout's name comes from the host (the X keyboard layout); its display
// text and the engine's version from the registry stand-in, read-only.

#include <string>
#include <string_view>

namespace platform::registry {
class Registry;
}

namespace extension::ide {

// "%s (%s)": the "Layout Text" of the layout's key below
// HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Control\Keyboard Layouts"
// ("" when the key lacks it) and the id; the id alone when there is no such
// key; "" without an id.
std::string GetKeyboardLayoutText(std::string_view layout_id, const platform::registry::Registry& registry);

// "svcVersion" of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet Explorer,
// else its "Version"; "" without the key (as on most Linux machines).
std::string GetInternetExplorerVersion(const platform::registry::Registry& registry);

// The operating system as a person names it: the distribution's
// PRETTY_NAME (from `os_release_path`) and the kernel, for example
// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64, x86_64)".
std::string OsVersionText(const std::string& os_release_path = "/etc/os-release");

// What the host knows of its screens and keyboard.
class ISystemInfoHost {
 public:
  virtual ~ISystemInfoHost() = default;
  virtual int PixelsPerInch() const = 0;
  virtual int MonitorCount() const = 0;
  // The active keyboard layout's name ("us", "de"); "" when unknown.
  virtual std::string KeyboardLayoutName() const = 0;
};

struct TMachineInfo {
  std::string OsVersion;
  int PixelsPerInch = 96;
  int MonitorCount = 1;
  std::string KeyboardLayout;  // GetKeyboardLayoutText
  std::string BrowserVersion;  // GetInternetExplorerVersion
};

TMachineInfo CollectMachineInfo(const ISystemInfoHost& host, const platform::registry::Registry& registry);

}  // namespace extension::ide
