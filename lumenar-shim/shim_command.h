#pragma once
// The two things one run of the launcher can do: one of its own subcommands,
// or forwarding the command line to a toolchain's `lumenar`.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumenar::shim {

// Parsed subcommands below `toolchain` and `delphi`: the name of the leaf
// chosen. Their trees and handlers come with those commands.
struct ToolchainCommand {
  std::string subcommand;
  bool operator==(const ToolchainCommand&) const = default;
};
struct DelphiCommand {
  std::string subcommand;
  bool operator==(const DelphiCommand&) const = default;
};

struct WhichCommand {
  std::optional<std::string> name;
  bool operator==(const WhichCommand&) const = default;
};

using ShimCommand = std::variant<ToolchainCommand, WhichCommand, DelphiCommand>;

// The first argument names an own subcommand; the whole command line is
// parsed again by the command-line definition.
struct CommandMode {
  bool operator==(const CommandMode&) const = default;
};

struct ProxyMode {
  std::optional<std::string> toolchain_override;  // from a leading "+name"
  std::vector<std::string> args;
  bool operator==(const ProxyMode&) const = default;
};

using LaunchMode = std::variant<CommandMode, ProxyMode>;

// Sorts the arguments after the program name by the first one only:
// "toolchain", "tc", "which" and "delphi" (exact case) are own subcommands;
// anything else is forwarded, a leading non-empty "+..." choosing the
// toolchain.
LaunchMode sort_command_line(std::vector<std::string> args);

}  // namespace lumenar::shim
