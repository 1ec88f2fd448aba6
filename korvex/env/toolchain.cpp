/*
 * Turns an IDE installation found in the registry into a Toolchain, and a Toolchain into JSON. The
 * lookup gives up with no result as soon as a required piece is missing, and fills in the fields
 * only after that. Paths are stored as file URIs, and the id and label are composed from the
 * version, architecture and optional registry key.
 */
#include "korvex/env/toolchain.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/winpath/winpath.h"

#include "korvex/env/file_uri.h"
#include "korvex/env/installation.h"
#include "support/core/name_hash.h"

namespace korvex::env {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127 from turning negative on their way into the
  // fold.
  for (char& c : out) c = static_cast<char>(support::fold_ascii(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string_view arch_text(ToolchainArch arch) {
  switch (arch) {
    case ToolchainArch::X86: return "x86";
    case ToolchainArch::X64: return "x64";
    case ToolchainArch::Arm64: return "arm64";
  }
  // Reached only by a value outside the enum, since the switch covers all three names.
  return "";
}

std::string_view kind_text(ToolchainKind kind) { return kind == ToolchainKind::Delphi ? "delphi" : "fpc"; }

std::string toolchain_json(const Toolchain& t) {
  // The ordered variant writes keys in insertion order, so the order of the assignments below is
  // the order in the output.
  nlohmann::ordered_json j;
  auto optional = [&](const char* key, const std::optional<std::string>& value) {
    if (value) j[key] = *value;
  };
  j["id"] = t.id;
  optional("label", t.label);
  j["kind"] = kind_text(t.kind);
  j["version"] = t.version;
  if (t.arch) j["arch"] = arch_text(*t.arch);
  optional("regKey", t.reg_key);
  optional("app", t.app);
  optional("rootDir", t.root_dir);
  optional("rsvars", t.rsvars);
  return j.dump();
}

std::optional<Toolchain> toolchain_for_installation(const platform::registry::Registry& registry, CompilerVersion v,
                                                    ToolchainArch arch, std::optional<std::string_view> reg_key) {
  auto key = open_installation_key(registry, v, reg_key);
  if (!key) return std::nullopt;
  auto app = arch == ToolchainArch::X64 ? read_app_x64_path(*key) : read_app_path(*key);
  if (!app) return std::nullopt;
  auto root = read_root_dir(*key);
  // Arm64 has passed through the plain app path read above and is turned away here.
  if (arch != ToolchainArch::X86 && arch != ToolchainArch::X64) return std::nullopt;

  Toolchain t;
  if (root) {
    t.rsvars = file_uri_from_path(support::winpath::join(*root, arch == ToolchainArch::X86 ? "bin/rsvars.bat" : "bin64/rsvars64.bat"));
    t.root_dir = file_uri_from_path(*root);
  }
  t.app = file_uri_from_path(*app);
  // Version XE7 for X86 gives the id "delphi-xe7-x86" and the label "Delphi XE7".
  t.id = fmt::format("delphi-{}-{}", ascii_lower(name(v)), arch_text(arch));
  t.label = fmt::format("Delphi {}{}", name(v), arch == ToolchainArch::X64 ? " (x64)" : "");
  // With the key "Foo" the id ends in "-foo" and the label in " - Foo". Keys differing only in
  // case share an id, while reg_key keeps the spelling given.
  if (reg_key) {
    t.id += "-" + ascii_lower(*reg_key);
    *t.label += fmt::format(" - {}", *reg_key);
    t.reg_key = std::string(*reg_key);
  }
  t.version = std::string(name(v));
  t.kind = ToolchainKind::Delphi;
  t.arch = arch;
  return t;
}

std::optional<Toolchain> toolchain_for_installation(CompilerVersion v, ToolchainArch arch,
                                                    std::optional<std::string_view> reg_key) {
  return toolchain_for_installation(platform::registry::system_registry(), v, arch, reg_key);
}

}  // namespace korvex::env
