/*
 * Looks a toolchain up in the config and follows its alias chain to gather what a launch needs.
 * `resolve_toolchain` drives the work in a fixed order: folder, command, existence of the CLI
 * file, then environment. The folder comes from the end of the chain, the command from the first
 * entry that sets one, and a variable from the nearest entry that sets it. Each of these three
 * walks starts again at the requested entry with its own `AliasWalk`, so they share just the const
 * config. Failures come back as `support::Error` texts.
 */
#include "lumenar-shim/resolve.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/fs/file_system.h"
#include "platform/fs/local_file.h"
#include "platform/process/executable.h"
#include "wisp-text/name_set.h"

namespace lumenar::shim {
namespace {

support::Error missing(std::string_view name) { return support::Error(fmt::format("Missing toolchain '{}'", name)); }

// One step along an alias chain: records `name` as visited and moves to the
// target. Every walk goes through here, so each stops at a cycle.
struct AliasWalk {
  const ToolchainConfig& config;
  // Views the caller's text at first and the config's own key after a step, so both must outlive
  // the walk. The checks pass it on so that an error names the entry at fault, not the requested
  // one.
  std::string_view name;
  const Toolchain* entry;
  wisp::NameSet visited;

  support::Status follow(const AliasToolchain& alias) {
    // Records the entry being left; a true result means it was left before. With A -> B -> A the
    // first two steps record A and B, and the third finds A again and fails at 'A'. An alias to
    // itself fails on its second step.
    if (visited.insert(wisp::WispText(name)))
      return support::Error(fmt::format("Alias cycle detected at '{}'", name));
    auto i = config.toolchains.index_of(std::string_view(alias.target));
    if (!i) return missing(alias.target);
    const auto& target = config.toolchains[*i];
    name = target.key.view();
    entry = &target.value;
    return {};
  }
};

// A pair the environment can carry as given: the system stores NAME=VALUE
// as one NUL-ended text, so a name that is empty or holds "=" or NUL, or a
// value that holds NUL, would reach the program as another variable or cut
// short.
support::Status check_env_pair(std::string_view toolchain, std::string_view name, std::string_view value) {
  std::string_view fault;
  if (name.empty()) fault = "the name is empty";
  else if (name.find('=') != std::string_view::npos) fault = "the name contains \"=\"";
  else if (name.find('\0') != std::string_view::npos) fault = "the name contains NUL";
  else if (value.find('\0') != std::string_view::npos) fault = "the value contains NUL";
  if (fault.empty()) return {};
  // The name is printed with `{:?}`, quoted and escaped, so that an empty name or a NUL stays
  // visible in the message.
  return support::Error(
      fmt::format("Invalid environment variable {:?} of toolchain '{}': {}", name, toolchain, fault));
}

// A path is handed to the system as a NUL-ended text: one that holds NUL
// would name another file, the part before it.
support::Status check_no_nul(std::string_view toolchain, std::string_view field, std::string_view value) {
  if (value.find('\0') == std::string_view::npos) return {};
  return support::Error(fmt::format("Invalid {} {:?} of toolchain '{}': the {} contains NUL", field, value, toolchain, field));
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view rel) {
  // Tested first, so an absolute `command` replaces the toolchain folder instead of being appended
  // to it.
  if (!rel.empty() && rel.front() == '/') return std::string(rel);
  if (dir.empty()) return std::string(rel);
  if (rel.empty()) return std::string(dir);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += rel;
  return out;
}

support::Result<std::string> absolute_path(std::string_view path) {
  if (path.empty()) return support::Error("cannot make an empty path absolute");
  std::string full;
  if (path.front() == '/') {
    full = path;
  } else {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return support::Error(platform::fs::os_error_text(ec.value()));
    full = join_path(cwd.string(), path);
  }
  // Lexical clean-up, iterating over the components.
  std::vector<std::string_view> parts;
  // `parts` holds views into `full`, which must not change until `out` is built. For
  // "/a/./b/../c/" the loop keeps a, drops ".", pushes b, pops it at "..", and pushes c; the
  // trailing slash is then put back, giving "/a/c/".
  std::string_view rest(full);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped, so "/../x" becomes "/x". Symbolic
      // links are not consulted.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) out.append("/").append(part);
  if (out.empty()) out = "/";
  else if (full.back() == '/') out += '/';
  return out;
}

support::Result<std::optional<std::string>> resolve_toolchain_dir(const ToolchainConfig& config,
                                                                  const Toolchain& entry, std::string_view name,
                                                                  const std::string& install_root) {
  AliasWalk walk{config, name, &entry, {}};
  while (true) {
    const ToolchainKind& kind = walk.entry->kind;
    // A managed folder is derived, not stored: root "/r" and version "1.2.3" give
    // "/r/toolchains/1.2.3".
    if (const auto* managed = std::get_if<ManagedToolchain>(&kind))
      return std::optional<std::string>(join_path(join_path(install_root, "toolchains"), managed->version));
    if (const auto* local = std::get_if<LocalToolchain>(&kind)) {
      SUPPORT_TRY(check_no_nul(walk.name, "path", local->path));
      // The path is returned as configured and may be relative; `resolve_toolchain` makes just the
      // CLI path absolute.
      return std::optional<std::string>(local->path);
    }
    if (const auto* alias = std::get_if<AliasToolchain>(&kind)) {
      SUPPORT_TRY(walk.follow(*alias));
      continue;
    }
    return std::optional<std::string>();
  }
}

support::Result<std::optional<std::string>> resolve_toolchain_command(const ToolchainConfig& config,
                                                                      const Toolchain& entry, std::string_view name) {
  AliasWalk walk{config, name, &entry, {}};
  while (true) {
    // The command is tested before the kind, so an alias with its own `command` overrides its
    // target's, while the folder still comes from the end of the chain.
    if (walk.entry->command) {
      SUPPORT_TRY(check_no_nul(walk.name, "command", *walk.entry->command));
      return walk.entry->command;
    }
    const auto* alias = std::get_if<AliasToolchain>(&walk.entry->kind);
    if (alias == nullptr) return std::optional<std::string>();
    SUPPORT_TRY(walk.follow(*alias));
  }
}

support::Result<ResolvedToolchain> resolve_toolchain(const ToolchainConfig& config, std::string_view name,
                                                     const std::string& install_root) {
  auto i = config.toolchains.index_of(name);
  if (!i) return missing(name);
  const Toolchain& entry = config.toolchains[*i].value;

  // This walk runs to the end of the chain, so a cycle or a missing target is reported here,
  // before the command or the environment is looked at.
  auto dir = resolve_toolchain_dir(config, entry, name, install_root);
  if (!dir) return std::move(dir).error();
  if (!*dir) return support::Error(fmt::format("Cannot resolve dir for the toolchain {}", name));
  auto command = resolve_toolchain_command(config, entry, name);
  if (!command) return std::move(command).error();
  std::string_view cmd = *command ? std::string_view(**command) : platform::process::kLumenarCliPath;

  auto cli_path = absolute_path(join_path(**dir, cmd));
  if (!cli_path) return std::move(cli_path).error();
  if (!platform::fs::is_local_file(*cli_path))
    return support::Error(
        fmt::format("Lumenar CLI not found for toolchain '{}'.\nExpected path '{}'", name, *cli_path));

  EnvMap env;
  AliasWalk walk{config, name, &entry, {}};
  while (true) {
    for (const auto& pair : walk.entry->env) {
      // The nearest entry wins: a name set closer to the requested entry hides the same name
      // further along. A hidden pair is skipped before the check, so a bad value in it raises no
      // error.
      if (env.contains(pair.key)) continue;
      SUPPORT_TRY(check_env_pair(walk.name, pair.key, pair.value));
      env.try_insert(pair.key, pair.value);
    }
    const auto* alias = std::get_if<AliasToolchain>(&walk.entry->kind);
    if (alias == nullptr) break;
    SUPPORT_TRY(walk.follow(*alias));
  }
  // `dir` is moved from here, which is possible because the CLI path was already built from it.
  return ResolvedToolchain{wisp::WispText(name), entry, std::move(**dir), std::move(*cli_path), std::move(env)};
}

std::vector<std::string> managed_toolchain_versions(const ToolchainConfig& config) {
  std::vector<std::string> out;
  // The views point at the config's strings, not at those in `out`, which may move when the vector
  // grows.
  std::unordered_set<std::string_view> seen;
  for (const auto& e : config.toolchains) {
    const auto* managed = std::get_if<ManagedToolchain>(&e.value.kind);
    if (managed != nullptr && seen.insert(managed->version).second) out.push_back(managed->version);
  }
  return out;
}

}  // namespace lumenar::shim
