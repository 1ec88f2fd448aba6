#pragma once
// The toolchain environment input: the IDE's library settings for the
// target platform and the toolchain's environment variables, stored with
// the platform and compiler version as EnvOptions.

#include <optional>
#include <string>
#include <string_view>

#include "korvex/db/root_database.h"
#include "korvex/env/compiler_version.h"
#include "korvex/env/environment_map.h"
#include "korvex/env/library_settings.h"
#include "korvex/env/platform.h"
#include "platform/registry/registry.h"

namespace korvex::db {

// `registry_key`: a product key name ("BDS"), or a key path when it holds a
// slash or backslash. Variables: the given map when not empty, else the
// installation's captured environment when there is one, else this
// process's. Library settings only when `read_settings` is set and the
// installation is found; a failure there is a warning and leaves them empty.
// Never fails; waits for snapshots like every input write.
void read_library_paths(RootDatabase& db, const platform::registry::Registry& registry, env::CompilerVersion version,
                        env::Platform platform, const env::EnvironmentMap* variables,
                        std::optional<std::string_view> registry_key, bool read_settings);
// The same with the machine's registry.
void read_library_paths(RootDatabase& db, env::CompilerVersion version, env::Platform platform,
                        const env::EnvironmentMap* variables, std::optional<std::string_view> registry_key,
                        bool read_settings);

// Debug form: "LibraryPaths { browsing_path: [...], ... }".
std::string library_paths_debug(const env::LibraryPaths& paths);

}  // namespace korvex::db
