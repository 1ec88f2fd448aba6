#pragma once
// The two things one run of the launcher can do: one of its own subcommands,
// or forwarding the command line to a toolchain's `lumenar`.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumenar-shim/toolchain_config.h"

namespace lumenar::shim {

// `toolchain add managed|local|alias`: texts as typed, never validated.
struct AddManaged {
  std::string name, channel, version;
  std::optional<ManagedArch> arch;
  bool pinned = false;
  std::optional<std::string> command;
  bool make_default = false;
  bool operator==(const AddManaged&) const = default;
};
struct AddLocal {
  std::string name, path;
  std::optional<std::string> command;
  bool make_default = false;
  bool operator==(const AddLocal&) const = default;
};
struct AddAlias {
  std::string name, target;
  std::optional<std::string> command;
  bool make_default = false;
  bool operator==(const AddAlias&) const = default;
};
using AddCommand = std::variant<AddManaged, AddLocal, AddAlias>;

struct RemoveToolchain {
  std::string name;
  bool operator==(const RemoveToolchain&) const = default;
};
struct DefaultToolchain {
  std::optional<std::string> name;  // none: show the default
  bool operator==(const DefaultToolchain&) const = default;
};
struct ListToolchains {
  bool operator==(const ListToolchains&) const = default;
};
struct GcToolchains {
  bool operator==(const GcToolchains&) const = default;
};

// What the parser chose below `toolchain`: subcommand names outermost first
// ("add", "managed"), the given values by argument id and every flag of the
// chosen leaf by id.
struct ToolchainParseResults {
  std::vector<std::string> subcommands;
  std::map<std::string, std::string, std::less<>> values;
  std::map<std::string, bool, std::less<>> flags;
};

enum class ParserErrorKind : uint8_t { MissingSubcommand, InvalidSubcommand, MissingRequiredArgument, InvalidValue };
struct ParserError {
  ParserErrorKind kind;
  std::string message;
  bool operator==(const ParserError&) const = default;
};

struct ToolchainCommand {
  std::variant<AddCommand, RemoveToolchain, DefaultToolchain, ListToolchains, GcToolchains> action;
  bool operator==(const ToolchainCommand&) const = default;

  static std::variant<ToolchainCommand, ParserError> from_parse_results(const ToolchainParseResults& results);
};

struct DelphiEnable {
  bool operator==(const DelphiEnable&) const = default;
};
struct DelphiDisable {
  bool operator==(const DelphiDisable&) const = default;
};
struct DelphiList {
  bool operator==(const DelphiList&) const = default;
};
// `delphi resolve`: the IDE's file version, its bitness folder and its -r key
// (accepted, not used).
struct DelphiResolve {
  std::string version;
  std::string arch = "x86";
  std::optional<std::string> reg_key;
  bool operator==(const DelphiResolve&) const = default;
};
struct DelphiCommand {
  std::variant<DelphiEnable, DelphiDisable, DelphiList, DelphiResolve> action;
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
