#pragma once
// The body of the toolchain change notification: the new toolchain is
// applied like the one given at `initialize`, keeping the target platform in
// force.

#include <optional>
#include <string>
#include <unordered_map>

#include "korvex/env/platform.h"
#include "korvex/env/toolchain.h"
#include "korvex/server/protocol_toolchain.h"

namespace update {

// Kind, version, arch and regKey as received; id, label, app, rootDir and
// rsvars play no part.
korvex::server::ToolchainOptions toolchain_options(const korvex::env::Toolchain& toolchain);

// What the change needs of the language server.
class ToolchainTarget {
 public:
  virtual ~ToolchainTarget() = default;
  // The platform of the environment now in force.
  virtual korvex::env::Platform target_platform() const = 0;
  virtual void apply_toolchain(const korvex::server::ToolchainOptions& options,
                               const std::optional<std::unordered_map<std::string, std::string>>& env_vars,
                               korvex::env::Platform platform) = 0;
};

// No extra environment variables: the notification carries none.
void did_change_toolchain(ToolchainTarget& server, const korvex::server::DidChangeToolchainParams& params);

}  // namespace update
