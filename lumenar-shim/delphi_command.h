#pragma once
// The `delphi` subcommands: the IDE loader's registration in the detected
// Delphi installations, and the environment the loader hands to the
// extension.

#include <optional>
#include <string>
#include <vector>

#include "korvex/env/installation.h"
#include "lumenar-shim/resolve.h"
#include "lumenar-shim/shim_command.h"
#include "lumenar-shim/shim_paths.h"
#include "support/error/error.h"

namespace lumenar::shim {

// One registrable IDE of one bitness.
struct IdeInstallation {
  korvex::env::CompilerVersion version;
  std::optional<std::string> reg_key;  // the alternative product key; none for the default
  bool is_x64 = false;
  bool enabled = false;  // a "Lumenar" string value is in its experts subkey
  bool operator==(const IdeInstallation&) const = default;
};

// Version, then reg_key (none first, then bytewise), then 32-bit first.
bool operator<(const IdeInstallation& a, const IdeInstallation& b);

// The usable installations of XE7 and later, sorted; never fails.
std::vector<IdeInstallation> detect_installations(const korvex::env::reg::Registry& registry);

// One candidate: its key opens, its "App"/"App x64" file exists.
support::Result<IdeInstallation> inspect_installation(const korvex::env::reg::Registry& registry,
                                                      korvex::env::CompilerVersion version,
                                                      const std::optional<std::string>& reg_key, bool is_x64);

// The named string value of the "Experts" / "Experts x64" subkey; the subkey
// is opened for the call only and never created.
korvex::env::reg::RegResult<std::string> read_expert_value(const korvex::env::InstallationKey& key, std::string_view name);
korvex::env::reg::RegResult<std::string> read_expert_x64_value(const korvex::env::InstallationKey& key,
                                                               std::string_view name);
korvex::env::reg::RegStatus set_expert_value(const korvex::env::InstallationKey& key, std::string_view name,
                                             std::string_view text);
korvex::env::reg::RegStatus set_expert_x64_value(const korvex::env::InstallationKey& key, std::string_view name,
                                                 std::string_view text);
korvex::env::reg::RegStatus delete_expert_value(const korvex::env::InstallationKey& key, std::string_view name);
korvex::env::reg::RegStatus delete_expert_x64_value(const korvex::env::InstallationKey& key, std::string_view name);

// `enable`, `disable`, `list` against `registry`; `shim_exe` is the running
// shim (the loaders lie beside it).
support::Status enable_loader(const korvex::env::reg::Registry& registry, const std::string& shim_exe);
void disable_loader(const korvex::env::reg::Registry& registry);
std::string list_installations_text(const korvex::env::reg::Registry& registry);

// The NAME=VALUE lines of `resolve` for a resolved default toolchain; fails
// on a bad version and on a pair no line can carry.
support::Result<std::string> resolve_lines(const ResolvedToolchain& resolved, const DelphiResolve& options,
                                           const std::optional<std::string>& shim_exe);

support::Status run_delphi_command(const DelphiCommand& command, const ShimPaths& paths);

}  // namespace lumenar::shim
