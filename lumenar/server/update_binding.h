#pragma once
// The update client bound to the language server: the update requests and
// the toolchain change run on the update module with the server's settings.
// It lives here, above both, because the update module itself builds on the
// language server's records.

#include <memory>

#include "korvex/server/server.h"
#include "update/toolchain_change.h"
#include "update/update_settings.h"

namespace lumenar::server {

// The server as the toolchain change sees it: the platform of the
// environment in force and `Server::apply_toolchain`.
class ServerToolchainTarget : public update::ToolchainTarget {
 public:
  explicit ServerToolchainTarget(korvex::server::Server& server) : server_(server) {}
  korvex::env::Platform target_platform() const override;
  void apply_toolchain(const korvex::server::ToolchainOptions& options,
                       const std::optional<std::unordered_map<std::string, std::string>>& env_vars,
                       korvex::env::Platform platform) override;

 private:
  korvex::server::Server& server_;
};

// The update settings of one call: `service` (base URL, keys, CA file,
// timeouts, identity sources) with the app id, display name, version,
// channel and client-information key of the server's configuration.
update::UpdateSettings update_settings_for(const korvex::server::ServerConfig& config,
                                           const update::UpdateSettings& service);

// The update client over the update module; `service` as above.
std::shared_ptr<korvex::server::UpdateClient> make_update_client(update::UpdateSettings service);

}  // namespace lumenar::server
