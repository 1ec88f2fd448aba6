#pragma once
// The launcher's in-memory form of toolchains.json. Toolchain names compare
// and hash ignoring the case of A-Z and keep the spelling first stored;
// environment names, versions and every other text compare exactly.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/fs/local_file.h"
#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "support/error/error.h"
#include "support/json/value.h"
#include "wisp-text/wisp_text.h"

namespace lumenar::shim {

struct ExactHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct ExactEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Environment pairs in their configured order; names compare exactly.
using EnvMap = support::IndexMap<std::string, std::string, ExactHash, ExactEq>;

enum class ManagedArch : uint8_t { X64, Arm64 };

struct ManagedToolchain {
  std::string channel;
  std::string version;  // plain text; names the folder below toolchains/
  std::optional<ManagedArch> arch;
  bool pinned = false;
  support::json::Object extra;  // keys of the entry this kind does not know, in order
  bool operator==(const ManagedToolchain&) const = default;
};

struct LocalToolchain {
  std::string path;
  support::json::Object extra;
  bool operator==(const LocalToolchain&) const = default;
};

struct AliasToolchain {
  std::string target;
  support::json::Object extra;
  bool operator==(const AliasToolchain&) const = default;
};

// An entry that reads as none of the kinds above: all its keys except
// "command", "env" and "description", as read, so it is written back as it was.
struct UnknownToolchain {
  support::json::Object fields;
  bool operator==(const UnknownToolchain&) const = default;
};

// index() is the kind's tag: Managed 0, Local 1, Alias 2, Unknown 3.
using ToolchainKind = std::variant<ManagedToolchain, LocalToolchain, AliasToolchain, UnknownToolchain>;

struct Toolchain {
  ToolchainKind kind;
  std::optional<std::string> command;  // the CLI relative to the toolchain's folder
  EnvMap env;
  std::optional<std::string> description;
  bool operator==(const Toolchain&) const = default;
};

using ToolchainMap = support::IndexMap<wisp::WispText, Toolchain, support::NameHash, support::NameEq>;

struct ToolchainConfig {
  wisp::WispText default_toolchain;
  ToolchainMap toolchains;
  support::json::Object extra;  // other top-level keys, in order, kept as read
  bool operator==(const ToolchainConfig&) const = default;

  // The file at `path`: "Failed to read config file: {path}" (caused by the
  // system's error, or by invalid UTF-8) or "Failed to parse config JSON:
  // {path}" (caused by the reader's message). Never creates the file.
  static support::Result<ToolchainConfig> load(const std::string& path);
  // Replaces the file at `path` in one rename (its folder created first);
  // a symbolic link is written through to its target, whose mode is kept.
  support::Status save(const std::string& path) const;
  // Holds off other launchers' changes to the file at `path` until dropped:
  // a command that loads, changes and saves takes it first, so that
  // concurrent commands do not lose each other's changes. The lock file is
  // "<file>.lock" beside the file the links lead to. "Failed to lock config
  // file: {path}", caused by the system's error or the time-out.
  static support::Result<platform::fs::FileLock> lock(const std::string& path);
};

// The whole text of toolchains.json; errors are the reader's messages, each
// ending " at line {} column {}".
support::Result<ToolchainConfig> parse_toolchain_config(std::string_view text);

// The written form: two-space indentation, no final line feed.
std::string write_toolchain_config(const ToolchainConfig& config);

}  // namespace lumenar::shim
