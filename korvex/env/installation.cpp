/*
 * Finds IDE installations in the registry and opens their keys. A release and an optional product
 * name become a registry path, and opening it yields an InstallationKey whose handle and version
 * the value readers and the library key lookup then use. Listing goes the other way: it walks
 * vendor, product and version keys and maps the names it meets back to releases. The overloads
 * without a registry argument forward to the same code with the system registry.
 */
#include "korvex/env/installation.h"

#include <algorithm>

#include <fmt/format.h>

#include "korvex/env/errors.h"
#include "platform/fs/linux_file_system.h"
#include "support/core/name_hash.h"
#include "support/core/replace_all.h"

namespace korvex::env {
namespace {

// The inverse of vendor_key and key_number. Both must match: "7.0" is Delphi7 under Borland but
// Delphi2010 under CodeGear.
std::optional<CompilerVersion> version_for_key(std::string_view vendor, std::string_view key) {
  for (size_t i = 0; i < kCompilerVersionCount; ++i) {
    auto v = static_cast<CompilerVersion>(i);
    if (vendor_key(v) == vendor && key_number(v) == key) return v;
  }
  return std::nullopt;
}

// The 32-bit device key depends on the release: "iOSDevice" up to DelphiXE7 and "iOSDevice32" from
// DelphiXE8 on. Platforms without a case of their own use their variant name.
std::string_view platform_registry_name(CompilerVersion v, Platform p) {
  switch (p) {
    case Platform::iOSDevice32: return index_of(v) <= index_of(CompilerVersion::DelphiXE7) ? "iOSDevice" : "iOSDevice32";
    case Platform::iOSSimulator32: return "iOSSimulator";
    case Platform::iOSSimulatorArm64: return "iOSSimARM64";
    default: return variant_name(p);
  }
}

}  // namespace

std::string registry_key_for_version(CompilerVersion v, std::optional<std::string_view> product) {
  return fmt::format("Software\\{}\\{}\\{}", vendor_key(v), product ? *product : default_product(v), key_number(v));
}

// The version is only recorded in the result and not checked against the path, so the caller must
// pass a matching pair; library_key_for_platform later relies on it.
reg::RegResult<InstallationKey> open_registry_key(const reg::Registry& registry, CompilerVersion v,
                                                  std::string_view path) {
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  auto user = registry.open(reg::Root::CurrentUser, path, reg::Access::Read);
  // Any failure here, not just an absent key, leads to the machine-wide attempt, and this first
  // error is dropped.
  if (user) return InstallationKey{std::string(path), std::move(*user), v};
  // "Software\Embarcadero\BDS\23.0" becomes "Software\WOW6432Node\Embarcadero\BDS\23.0".
  std::string machine_path = support::replace_all(path, "Software", "Software\\WOW6432Node");
  auto machine = registry.open(reg::Root::LocalMachine, machine_path, reg::Access::Read);
  if (!machine) return machine.error();
  return InstallationKey{std::move(machine_path), std::move(*machine), v};
}

reg::RegResult<InstallationKey> open_registry_key(CompilerVersion v, std::string_view path) {
  return open_registry_key(reg::system_registry(), v, path);
}

reg::RegResult<InstallationKey> open_installation_key(const reg::Registry& registry, CompilerVersion v,
                                                      std::optional<std::string_view> product) {
  // The temporary path string lives until the call returns, and the callee stores its own copy, so
  // the view does not dangle.
  return open_registry_key(registry, v, registry_key_for_version(v, product));
}

reg::RegResult<InstallationKey> open_installation_key(CompilerVersion v, std::optional<std::string_view> product) {
  return open_installation_key(reg::system_registry(), v, product);
}

reg::RegResult<std::string> read_root_dir(const InstallationKey& key) { return key.key.string_value("RootDir"); }
reg::RegResult<std::string> read_app_path(const InstallationKey& key) { return key.key.string_value("App"); }
reg::RegResult<std::string> read_app_x64_path(const InstallationKey& key) { return key.key.string_value("App x64"); }

support::Result<std::string> library_key_for_platform(const InstallationKey& key, Platform p) {
  // This check has to come first: before DelphiXE2 the key name ignores the platform, so an
  // unsupported one would otherwise be answered with "Library".
  if (!compiler_supports_platform(key.version, p)) return platform_not_supported_error(p, key.version);
  if (index_of(key.version) < index_of(CompilerVersion::DelphiXE2)) return std::string("Library");
  return fmt::format("Library\\{}", platform_registry_name(key.version, p));
}

std::vector<Installation> list_installations(const reg::Registry& registry) {
  std::vector<Installation> out;
  const platform::fs::LinuxFileSystem fs;  // "App" holds a Windows path
  auto software = registry.open(reg::Root::CurrentUser, "Software", reg::Access::Read);
  if (!software) return out;
  for (std::string_view vendor : {"Embarcadero", "CodeGear", "Borland"}) {
    auto vendor_key_open = software->open(vendor);
    if (!vendor_key_open) continue;
    auto products = vendor_key_open->sub_key_names();
    if (!products) continue;
    for (const std::string& product : *products) {
      if (support::names_equal(product, "ELaunch")) continue;
      auto product_key = vendor_key_open->open(product);
      if (!product_key) continue;
      auto versions = product_key->sub_key_names();
      if (!versions) continue;
      for (const std::string& version_name : *versions) {
        auto version_key = product_key->open(version_name);
        if (!version_key) continue;
        auto app = version_key->string_value("App");
        if (!app || !fs.exists(*app)) continue;
        auto version = version_for_key(vendor, version_name);
        if (!version) continue;
        Installation inst{std::nullopt, *version};
        // An empty reg_key means the default product, which is also how registry_key_for_version
        // reads an absent product. Any other product keeps its name, so that the entry can be
        // opened again.
        if (!support::names_equal(product, default_product(*version))) inst.reg_key = product;
        out.push_back(std::move(inst));
      }
    }
  }
  // The second test settles the case where just one side has a product key, so the last line
  // compares either two present keys or two absent ones, which count as equal. Delphi12 with the
  // default product thus precedes Delphi12 with another product, and both precede Delphi11.
  std::stable_sort(out.begin(), out.end(), [](const Installation& a, const Installation& b) {
    if (a.version != b.version) return index_of(a.version) > index_of(b.version);
    if (a.reg_key.has_value() != b.reg_key.has_value()) return !a.reg_key.has_value();
    return a.reg_key && *a.reg_key < *b.reg_key;
  });
  return out;
}

std::vector<Installation> list_installations() { return list_installations(reg::system_registry()); }

}  // namespace korvex::env
