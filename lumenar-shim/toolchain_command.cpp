/*
 * Turns parsed command-line results into a typed toolchain command and carries it out on the
 * config file. ToolchainCommand::from_parse_results checks the arguments and builds the command;
 * run_toolchain_command takes the file lock where needed and passes the command to one handler.
 * Each handler loads the config afresh, and those that change it save it as their last step, so
 * they rely on the caller holding the lock. The gc handler leaves the config alone and deletes
 * version folders that it does not mention, using is_semver to tell which folders are candidates.
 */
#include "lumenar-shim/toolchain_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "lumenar-shim/resolve.h"
#include "platform/fs/file_system.h"
#include "support/core/name_hash.h"
#include "support/utf8/utf8.h"

namespace lumenar::shim {
namespace {

namespace stdfs = std::filesystem;

void print(FILE* stream, const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The default name is compared through this helper and not with ==, so that remove and list agree
// on when two spellings are the same name.
bool names_equal(std::string_view a, std::string_view b) { return support::NameEq{}(a, b); }

support::Error system_error(const std::error_code& ec) { return support::Error(platform::fs::os_error_text(ec.value())); }

// A dot-separated list of non-empty identifiers of [0-9A-Za-z-]; numeric
// ones without leading zeros when `numeric_rule`.
bool identifiers(std::string_view text, bool numeric_rule) {
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part covers empty text, a leading or trailing dot and two dots in a row. After a
    // trailing dot, start equals the text size, which substr still accepts.
    if (part.empty()) return false;
    bool digits = true;
    for (char c : part) {
      bool digit = c >= '0' && c <= '9';
      bool alnum = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      digits = digits && digit;
    }
    // The zero rule applies to parts made of digits alone: "0" and "01a" pass, "01" fails.
    if (numeric_rule && digits && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

support::Status add(const AddCommand& command, const ShimPaths& paths) {
  ToolchainConfig config;
  // Only a missing file starts empty: one that exists but cannot be read or
  // parsed would be wiped by the save.
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone counts as present and
  // goes to load instead of starting empty. The same holds when the status itself cannot be read.
  if (stdfs::symlink_status(paths.config_path, ec).type() != stdfs::file_type::not_found) {
    auto loaded = ToolchainConfig::load(paths.config_path);
    if (!loaded) return std::move(loaded).error();
    config = std::move(*loaded);
  }

  // Brings the three add variants to one shape. The pointers refer into the command argument,
  // which outlives this struct, while kind is a fresh value with empty extra keys.
  struct Fields {
    const std::string* name;
    const std::optional<std::string>* command;
    bool make_default;
    ToolchainKind kind;
  };
  Fields f = std::visit(
      [](const auto& c) -> Fields {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, AddManaged>)
          return {&c.name, &c.command, c.make_default, ManagedToolchain{c.channel, c.version, c.arch, c.pinned, {}}};
        else if constexpr (std::is_same_v<T, AddLocal>)
          return {&c.name, &c.command, c.make_default, LocalToolchain{c.path, {}}};
        else
          return {&c.name, &c.command, c.make_default, AliasToolchain{c.target, {}}};
      },
      command);
  const std::string& name = *f.name;

  if (Toolchain* entry = config.toolchains.find(std::string_view(name))) {
    // Equal indexes mean both variants hold the same alternative, so the std::get below cannot
    // throw. When the kind changes, the old extra keys are dropped with the old kind.
    if (entry->kind.index() == f.kind.index()) {
      // Keys the launcher does not know survive an update of the same kind.
      std::visit(
          [&](auto& fresh) {
            using T = std::decay_t<decltype(fresh)>;
            // The visitor is compiled for each alternative of the variant, hence the test for
            // UnknownToolchain, although the fields above never build that kind.
            if constexpr (!std::is_same_v<T, UnknownToolchain>) fresh.extra = std::move(std::get<T>(entry->kind).extra);
          },
          f.kind);
    }
    // This must come after the extra keys have been moved out, because the assignment destroys the
    // old kind. The rest of the entry stays as it was.
    entry->kind = std::move(f.kind);
    // Without a command in the request the stored one is kept, so an update cannot clear it.
    if (*f.command) entry->command = **f.command;
    print(stdout, fmt::format("Updated existing toolchain '{}'", name));
  } else {
    Toolchain fresh{std::move(f.kind), *f.command, {}, std::nullopt};
    config.toolchains.try_insert(wisp::WispText(name), std::move(fresh));
    print(stdout, fmt::format("Added new toolchain '{}'", name));
  }

  std::string_view current = config.default_toolchain.view();
  // The check runs after the insert, so a default that names the entry just added counts as
  // present. With a default of "dev" that has no entry, adding "stable" makes "stable" the
  // default, while adding "dev" leaves the default alone.
  if (f.make_default || current.empty() || !config.toolchains.contains(current)) {
    config.default_toolchain = wisp::WispText(name);
    print(stdout, fmt::format("Set '{}' as default toolchain", name));
  }
  return config.save(paths.config_path);
}

support::Status remove(const RemoveToolchain& command, const ShimPaths& paths) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  // This comes before the lookup, so the default name is refused even if it has no entry.
  if (names_equal(command.name, config->default_toolchain.view()))
    return support::Error(
        fmt::format("Cannot remove the default toolchain '{}'. Set another default first.", command.name));
  auto i = config->toolchains.index_of(std::string_view(command.name));
  // An unknown name is reported on stderr but still returns success, and the file is not saved
  // again.
  if (!i) {
    print(stderr, fmt::format("Toolchain '{}' not found", command.name));
    return {};
  }
  config->toolchains.shift_remove(*i);
  print(stdout, fmt::format("Removed toolchain '{}'", command.name));
  return config->save(paths.config_path);
}

support::Status set_default(const std::string& name, const ShimPaths& paths) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  // Refusing a name without an entry keeps this command from storing a default that points
  // nowhere.
  if (!config->toolchains.contains(std::string_view(name)))
    return support::Error(fmt::format("Missing configuration for the toolchain '{}'", name));
  config->default_toolchain = wisp::WispText(name);
  return config->save(paths.config_path);
}

support::Status show_default(const ShimPaths& paths) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  // The name and entry printed below are those that resolve_toolchain returns, and a failure to
  // resolve ends the command with no output.
  auto resolved = resolve_toolchain(*config, config->default_toolchain.view(), paths.install_root);
  if (!resolved) return std::move(resolved).error();
  std::string_view name = resolved->name.view();
  const Toolchain& entry = resolved->toolchain;
  std::string text;
  if (const auto* managed = std::get_if<ManagedToolchain>(&entry.kind))
    text = fmt::format("{} (managed)\n  version: {}\n", name, managed->version);
  else if (const auto* local = std::get_if<LocalToolchain>(&entry.kind))
    text = fmt::format("{} (local)\n  path:    {}\n", name, local->path);
  else if (const auto* alias = std::get_if<AliasToolchain>(&entry.kind))
    text = fmt::format("{} (alias)\n  target:  {}\n", name, alias->target);
  if (entry.command) text += fmt::format("  command: {}\n", *entry.command);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

support::Status list(const ShimPaths& paths) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  std::string text;
  for (const auto& e : config->toolchains) {
    std::string_view key = e.key.view();
    const Toolchain& t = e.value;
    std::string detail;
    if (const auto* managed = std::get_if<ManagedToolchain>(&t.kind)) detail = managed->version;
    else if (const auto* local = std::get_if<LocalToolchain>(&t.kind)) detail = local->path;
    else if (const auto* alias = std::get_if<AliasToolchain>(&t.kind)) detail = "->" + alias->target;
    else detail = "<unknown type>";
    // The key is padded to 12 columns and not cut when longer: "dev" is followed by nine blanks
    // and then its detail.
    text += fmt::format("{:<12}{}", key, detail);
    if (t.command) text += fmt::format(" [command: {}]", *t.command);
    if (names_equal(key, config->default_toolchain.view())) text += " (active)";
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

support::Status gc(const ShimPaths& paths) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  std::vector<std::string> versions = managed_toolchain_versions(*config);
  // The set holds views into the strings of versions, so that vector must stay alive and unchanged
  // while the set is used.
  std::unordered_set<std::string_view> in_use(versions.begin(), versions.end());

  stdfs::path folder = stdfs::path(paths.install_root) / "toolchains";
  // Unused folders are first renamed into this one and then deleted. A deletion that stops halfway
  // therefore leaves its remains here and not under a version name.
  stdfs::path holding = folder / "pending_delete";
  std::error_code ec;
  // What an interrupted run left behind. remove_all removes links, never
  // what they point to.
  stdfs::remove_all(holding, ec);

  std::vector<stdfs::path> doomed;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return system_error(ec);
  // A read error partway ends the scan, and the folders collected up to then are still deleted.
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // is_directory follows links, so a link to a folder can be collected too. The later rename and
    // delete act on the link and leave its target in place.
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    std::string name = it->path().filename().string();
    // Names that are not full versions are left alone, which also keeps pending_delete itself out
    // of the list.
    if (!support::utf8::is_valid(name) || !is_semver(name) || in_use.count(name) != 0) continue;
    // Folders are collected first and moved later, because it is unspecified whether a running
    // directory iterator sees changes to the folder it walks.
    doomed.push_back(it->path());
  }
  if (doomed.empty()) return {};

  stdfs::create_directories(holding, ec);
  if (ec) return system_error(ec);
  // A folder that cannot be moved stays for a later run.
  for (const stdfs::path& p : doomed) stdfs::rename(p, holding / p.filename(), ec);
  stdfs::remove_all(holding, ec);
  return {};
}

}  // namespace

bool is_semver(std::string_view text) {
  // The build part is cut off first because it may contain a dash: "1.2.3+a-b" has no pre-release.
  // A second plus ends up inside the build part, where identifiers refuses it.
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return false;
    text = text.substr(0, plus);
  }
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    // Leading zeros matter here but not in the build part: "1.0.0-01" fails and "1.0.0+01" passes.
    // Only the first dash splits, so "1.0.0-rc-1" has the pre-release "rc-1".
    if (!identifiers(text.substr(dash + 1), true)) return false;
    text = text.substr(0, dash);
  }
  int parts = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The numbers are checked as text and not converted, so their length cannot cause an overflow.
    // "0.2.3" passes and "01.2.3" does not.
    if (part.empty() || (part.size() > 1 && part.front() == '0')) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

support::Status run_toolchain_command(const ToolchainCommand& command, const ShimPaths& paths) {
  // From load to save: the commands that change the file, and gc, which
  // deletes the folders the file it read does not use.
  const auto* default_command = std::get_if<DefaultToolchain>(&command.action);
  const bool only_reads =
      std::holds_alternative<ListToolchains>(command.action) || (default_command != nullptr && !default_command->name);
  // Declared outside the branch so that the lock lasts until the handler has returned. For
  // commands that only read it stays empty.
  platform::fs::FileLock held;
  if (!only_reads) {
    auto lock = ToolchainConfig::lock(paths.config_path);
    if (!lock) return std::move(lock).error();
    held = std::move(*lock);
  }
  // The final else takes whatever type is left, which is gc. A new action type needs a branch of
  // its own here, or it would delete folders.
  return std::visit(
      [&](const auto& c) -> support::Status {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, AddCommand>) return add(c, paths);
        else if constexpr (std::is_same_v<T, RemoveToolchain>) return remove(c, paths);
        else if constexpr (std::is_same_v<T, DefaultToolchain>) return c.name ? set_default(*c.name, paths) : show_default(paths);
        else if constexpr (std::is_same_v<T, ListToolchains>) return list(paths);
        else return gc(paths);
      },
      command.action);
}

std::variant<ToolchainCommand, ParserError> ToolchainCommand::from_parse_results(const ToolchainParseResults& r) {
  auto missing = [](std::string_view id) {
    return ParserError{ParserErrorKind::MissingRequiredArgument,
                       fmt::format("The following required argument was not provided: {}", id)};
  };
  auto unknown = [](std::string_view name) {
    return ParserError{ParserErrorKind::InvalidSubcommand, fmt::format("The subcommand '{}' wasn't recognized", name)};
  };
  const ParserError no_subcommand{ParserErrorKind::MissingSubcommand, "A subcommand is required but one was not provided."};
  // Returns a pointer into r, or null when the id is absent, so that an empty value still counts
  // as provided.
  auto text = [&](std::string_view id) -> const std::string* {
    auto i = r.values.find(id);
    return i == r.values.end() ? nullptr : &i->second;
  };
  auto optional = [&](std::string_view id) {
    const std::string* v = text(id);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  };
  auto flag = [&](std::string_view id) -> const bool* {
    auto i = r.flags.find(id);
    return i == r.flags.end() ? nullptr : &i->second;
  };

  if (r.subcommands.empty()) return no_subcommand;
  const std::string& sub = r.subcommands.front();
  if (sub == "list") return ToolchainCommand{ListToolchains{}};
  if (sub == "gc") return ToolchainCommand{GcToolchains{}};
  if (sub == "default") return ToolchainCommand{DefaultToolchain{optional("name")}};
  if (sub == "remove") {
    if (!text("name")) return missing("name");
    return ToolchainCommand{RemoveToolchain{*text("name")}};
  }
  if (sub != "add") return unknown(sub);
  if (r.subcommands.size() < 2) return no_subcommand;

  const std::string& kind = r.subcommands[1];
  // Unused slots stay null and are skipped by the loop below. The first missing id in this order
  // is the one reported, so a managed add without channel and version names channel.
  const char* required[3] = {"name", nullptr, nullptr};
  if (kind == "managed") required[1] = "channel", required[2] = "version";
  else if (kind == "local") required[1] = "path";
  else if (kind == "alias") required[1] = "target";
  else return unknown(kind);
  for (const char* id : required)
    if (id != nullptr && !text(id)) return missing(id);
  // The flag must be present in the map even when it is false; absence is an error and not a
  // default. The same goes for pinned.
  if (!flag("default")) return missing("default");
  bool make_default = *flag("default");
  std::optional<std::string> command = optional("command");

  if (kind == "managed") {
    if (!flag("pinned")) return missing("pinned");
    // An absent arch stays empty and is accepted, while a given one must match one of the two
    // spellings exactly.
    std::optional<ManagedArch> arch;
    if (const std::string* a = text("arch")) {
      if (*a == "x64") arch = ManagedArch::X64;
      else if (*a == "arm64") arch = ManagedArch::Arm64;
      else
        return ParserError{ParserErrorKind::InvalidValue,
                           fmt::format("invalid value '{}' for '--arch <ARCH>' [possible values: x64, arm64]", *a)};
    }
    // The dereferences rely on the checks above: the loop has shown that name, channel and version
    // exist, and pinned was tested on its own.
    return ToolchainCommand{AddCommand{
        AddManaged{*text("name"), *text("channel"), *text("version"), arch, *flag("pinned"), command, make_default}}};
  }
  if (kind == "local") return ToolchainCommand{AddCommand{AddLocal{*text("name"), *text("path"), command, make_default}}};
  // Alias is the one kind left, since any unknown kind has already been returned as an error.
  return ToolchainCommand{AddCommand{AddAlias{*text("name"), *text("target"), command, make_default}}};
}

}  // namespace lumenar::shim
