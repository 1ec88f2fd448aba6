/*
 * Gathers the toolchain environment from the registry, the caller or this process and stores it as
 * one EnvOptions value. A single installation key, opened first, serves both the variables and the
 * library settings, and is released before the write. A source that yields nothing leads to a
 * fallback or to empty paths, not to an early return, so the input is written in those cases too.
 * The debug printers show the chosen values in the log on the way.
 */
#include "korvex/db/library_paths.h"

#include <fmt/format.h>

#include "korvex/db/input_ops.h"
#include "korvex/env/installation.h"
#include "korvex/env/library_settings.h"
#include "korvex/env/load_environment.h"
#include "korvex/options/compiler_options_format.h"
#include "korvex/options/versions.h"
#include "platform/registry/registry.h"
#include "support/log/log.h"

extern char** environ;

namespace korvex::db {

namespace {
constexpr std::string_view kLibraryPathsLog = "korvex_db";

env::EnvironmentMap process_environment() {
  env::EnvironmentMap map;
  // The array ends with a null pointer, and environ itself may be null.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Splits at the first '=', so "A=b=c" gives the key "A" and the value "b=c"; an entry without
    // '=' is skipped.
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    map.insert(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return map;
}

std::string environment_debug(const env::EnvironmentMap& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& e : map) {
    if (!first) out += ", ";
    first = false;
    out += options::debug_quoted(e.key) + ": ";
    // The key is printed either way; only the value is withheld.
    out += env::value_may_be_logged(e.key) ? options::debug_quoted(e.value) : std::string("<not logged>");
  }
  return out + "}";
}

// Leaves a trailing ", " so that the next field can follow directly.
void list(std::string& out, std::string_view name, const std::vector<std::string>& items) {
  out += fmt::format("{}: [", name);
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + options::debug_quoted(items[i]);
  out += "], ";
}

}  // namespace

std::string library_paths_debug(const env::LibraryPaths& p) {
  std::string out = "LibraryPaths { ";
  list(out, "browsing_path", p.browsing_path);
  list(out, "debug_dcu_path", p.debug_dcu_path);
  out += "hpp_output_directory: " + options::debug_quoted(p.hpp_output_directory) + ", ";
  list(out, "language_library_path", p.language_library_path);
  list(out, "namespace_search_path", p.namespace_search_path);
  out += "package_dcp_output: " + options::debug_quoted(p.package_dcp_output) + ", ";
  out += "package_dpl_output: " + options::debug_quoted(p.package_dpl_output) + ", ";
  list(out, "package_search_path", p.package_search_path);
  list(out, "search_path", p.search_path);
  list(out, "translated_debug_library_path", p.translated_debug_library_path);
  list(out, "translated_library_path", p.translated_library_path);
  list(out, "translated_resource_path", p.translated_resource_path);
  // Drops the ", " left by the last field; whichever field comes last must end with those two
  // characters.
  out.resize(out.size() - 2);
  return out + " }";
}

void read_library_paths(RootDatabase& db, const platform::registry::Registry& registry, env::CompilerVersion version,
                        env::Platform platform, const env::EnvironmentMap* variables,
                        std::optional<std::string_view> registry_key, bool read_settings) {
  std::optional<env::InstallationKey> key;
  {
    // The null test comes first because the search dereferences registry_key; without a key name,
    // the empty optional goes on to open_installation_key.
    auto opened = registry_key && registry_key->find_first_of("/\\") != std::string_view::npos
                      ? env::open_registry_key(registry, version, *registry_key)
                      : env::open_installation_key(registry, version, registry_key);
    if (opened) key.emplace(std::move(*opened));
  }

  env::EnvironmentMap vars;
  if (variables != nullptr && !variables->empty()) {
    vars = *variables;
  } else {
    // Stays false when there is no key, when loading fails and when the loaded environment is
    // empty; all three fall back to the process environment.
    bool captured = false;
    if (key) {
      auto loaded = env::load_environment(*key);
      if (loaded && !loaded->empty()) {
        vars = std::move(*loaded);
        captured = true;
      }
    }
    if (!captured) vars = process_environment();
  }
  support::log::debug(kLibraryPathsLog, "Environment variables: {}", environment_debug(vars));

  env::LibraryPaths paths;
  // Without a key the paths stay empty and no warning is logged; only a failed read warns.
  if (read_settings && key) {
    auto settings = env::read_library_settings(*key, platform);
    if (settings) {
      paths = std::move(*settings);
    } else {
      support::log::warn(kLibraryPathsLog, "Failed to read library paths: {} - {}", options::display_name(version),
                         options::platform_name(platform));
    }
  }
  // The write below may wait for snapshots to be dropped, and the key is not held open meanwhile.
  key.reset();  // closes the registry key
  support::log::debug(kLibraryPathsLog, "{}", library_paths_debug(paths));

  // The setter replaces the whole value, so paths left empty above also overwrite those of an
  // earlier call.
  EnvOptions value;
  value.library_paths = std::move(paths);
  value.env_vars = std::move(vars);
  value.platform = platform;
  value.version = version;
  env_options::set(db, std::move(value));
}

void read_library_paths(RootDatabase& db, env::CompilerVersion version, env::Platform platform,
                        const env::EnvironmentMap* variables, std::optional<std::string_view> registry_key,
                        bool read_settings) {
  read_library_paths(db, platform::registry::system_registry(), version, platform, variables, registry_key,
                     read_settings);
}

}  // namespace korvex::db
