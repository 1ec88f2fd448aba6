// A toolchain's environment from its three sources, each a part of the
// input: the user's environment.proj, the installation's rsvars.bat (run by
// the command-interpreter stand-in) and the registry's "Environment
// Variables" overrides (NAME=VALUE lines). Every value that comes out holds
// at most 32,767 characters.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"
#include "korvex/env/environment_map.h"
#include "korvex/env/installation.h"
#include "korvex/env/load_environment.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "platform/registry/memory_registry.h"

namespace {

namespace env = korvex::env;
namespace reg = platform::registry;

struct ToolchainEnvFiles {
  // Declared before the two paths, so the directory exists by the time the constructor body builds
  // names under it.
  platform::fs::TempDir dir{"lumenar-fuzz-env"};
  std::string proj;
  std::string batch;
  ToolchainEnvFiles() {
    std::filesystem::create_directories(dir / "appdata/Embarcadero/BDS/23.0");
    std::filesystem::create_directories(dir / "root/bin");
    proj = dir / "appdata/Embarcadero/BDS/23.0/environment.proj";
    batch = dir / "root/bin/rsvars.bat";
    ::setenv("APPDATA", (dir / "appdata").c_str(), 1);
  }
};

// Counts with count_chars, not with the byte length of the value, and traps only above the limit:
// a value of exactly kMaxVariableChars passes.
void check_values(const env::EnvironmentMap& map) {
  for (const auto& e : map)
    if (env::count_chars(e.value) > env::kMaxVariableChars) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  // Static, so the directories and APPDATA are set up by the first input alone; later inputs only
  // replace the contents of the two files.
  static const ToolchainEnvFiles files;
  const std::vector<std::string_view> parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
  // The first two parts also go straight to their parsers, so they are checked even when the load
  // below stops early. Text that is no valid environment.proj is an ordinary outcome, not a
  // finding.
  if (auto proj = env::read_environment_proj(parts[0])) check_values(*proj);
  check_values(env::parse_set_output(parts[1]));
  if (!platform::fs::write_file(files.proj, parts[0]).ok() || !platform::fs::write_file(files.batch, parts[1]).ok())
    return 0;

  // A new registry for each input keeps one input's overrides from reaching the next.
  reg::MemoryRegistry registry;
  const std::string key = env::registry_key_for_version(env::CompilerVersion::Delphi12);
  registry.add_key(reg::Root::CurrentUser, key);
  // RootDir names the directory whose bin holds the rsvars.bat written above.
  registry.set_string(reg::Root::CurrentUser, key, "RootDir", files.dir / "root");
  registry.add_key(reg::Root::CurrentUser, key + "\\Environment Variables");
  std::string_view overrides = parts[2];
  while (!overrides.empty()) {
    // One line per pass. For "A=1\nB=2" the first pass finds the newline at 3 and leaves "B=2";
    // the second finds none, takes the rest and empties the view, which ends the loop.
    const size_t nl = overrides.find('\n');
    const std::string_view line = overrides.substr(0, nl);
    overrides.remove_prefix(nl == std::string_view::npos ? overrides.size() : nl + 1);
    const size_t eq = line.find('=');
    // Only the first "=" splits, so "A=b=c" sets A to "b=c" and "A=" sets an empty value; a line
    // with no "=" or no name is skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    registry.set_string(reg::Root::CurrentUser, key + "\\Environment Variables", line.substr(0, eq),
                        line.substr(eq + 1));
  }
  auto installation = env::open_installation_key(registry, env::CompilerVersion::Delphi12);
  if (!installation) return 0;
  if (auto map = env::load_environment(*installation)) check_values(*map);
  return 0;
}
