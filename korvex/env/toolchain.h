#pragma once
// A toolchain: one IDE installation used for one processor architecture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/env/compiler_version.h"
#include "platform/registry/registry.h"

namespace korvex::env {

enum class ToolchainKind : uint8_t { Delphi, Fpc };
enum class ToolchainArch : uint8_t { X86, X64, Arm64 };

// "x86", "x64", "arm64"
std::string_view arch_text(ToolchainArch arch);
// "delphi", "fpc"
std::string_view kind_text(ToolchainKind kind);

struct Toolchain {
  std::string id;
  std::optional<std::string> label;
  ToolchainKind kind = ToolchainKind::Delphi;
  std::string version;
  std::optional<ToolchainArch> arch;
  std::optional<std::string> reg_key;
  std::optional<std::string> app;       // file URIs
  std::optional<std::string> root_dir;
  std::optional<std::string> rsvars;

  bool operator==(const Toolchain&) const = default;
};

// The wire form: one JSON object with the keys id, label, kind, version,
// arch, regKey, app, rootDir, rsvars; absent optional fields left out.
std::string toolchain_json(const Toolchain& toolchain);

// The toolchain of an installation for an architecture; none when the
// installation key or its "App"/"App x64" value is missing, or for arm64. A
// missing "RootDir" leaves root_dir and rsvars out; a path that is not
// absolute leaves its URI out.
std::optional<Toolchain> toolchain_for_installation(const platform::registry::Registry& registry, CompilerVersion v,
                                                    ToolchainArch arch, std::optional<std::string_view> reg_key);
std::optional<Toolchain> toolchain_for_installation(CompilerVersion v, ToolchainArch arch,
                                                    std::optional<std::string_view> reg_key);

}  // namespace korvex::env
