#pragma once
// Delphi IDE installations in the registry: opening an installation's key,
// its values, the library sub-key of a platform, and the list of the
// current user's installations. Every operation has a form that takes the
// registry and one that uses the machine's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"
#include "platform/registry/registry.h"
#include "support/error/error.h"

namespace korvex::env {

namespace reg = platform::registry;

// An open installation key; the key is closed when the record is dropped.
struct InstallationKey {
  std::string path;  // the path actually opened (with WOW6432Node when it came from HKLM)
  reg::Key key;
  CompilerVersion version;
};

struct Installation {
  std::optional<std::string> reg_key;  // product key, when not the release's default
  CompilerVersion version;
  bool operator==(const Installation&) const = default;
};

// Software\<vendor>\<product>\<key number>, the product being `product` or
// the release's default one.
std::string registry_key_for_version(CompilerVersion v, std::optional<std::string_view> product = std::nullopt);

// Opens `path` (one leading backslash dropped) under HKEY_CURRENT_USER, else
// with every "Software" turned into "Software\WOW6432Node" under
// HKEY_LOCAL_MACHINE; fails with the second attempt's error.
reg::RegResult<InstallationKey> open_registry_key(const reg::Registry& registry, CompilerVersion v, std::string_view path);
reg::RegResult<InstallationKey> open_registry_key(CompilerVersion v, std::string_view path);

reg::RegResult<InstallationKey> open_installation_key(const reg::Registry& registry, CompilerVersion v,
                                                      std::optional<std::string_view> product = std::nullopt);
reg::RegResult<InstallationKey> open_installation_key(CompilerVersion v,
                                                      std::optional<std::string_view> product = std::nullopt);

// The string values "RootDir", "App" and "App x64".
reg::RegResult<std::string> read_root_dir(const InstallationKey& key);
reg::RegResult<std::string> read_app_path(const InstallationKey& key);
reg::RegResult<std::string> read_app_x64_path(const InstallationKey& key);

// "Library" before DelphiXE2, else "Library\<registry name of the platform>";
// an unsupported platform gives platform_not_supported_error.
support::Result<std::string> library_key_for_platform(const InstallationKey& key, Platform p);

// The current user's installations (HKEY_CURRENT_USER only) whose "App"
// file exists: higher versions first, then the default product, then by
// product key. Never fails: every problem skips the entry concerned.
std::vector<Installation> list_installations(const reg::Registry& registry);
std::vector<Installation> list_installations();

}  // namespace korvex::env
