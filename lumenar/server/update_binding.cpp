/*
 * Connects the language server to the update operations. Each check or download combines the
 * server's current configuration with the service settings fixed at start, and runs on a
 * downloader made for that call, so no update state is carried here between requests. Toolchain
 * changes go through a small adapter that reads the server's platform and applies the new
 * toolchain to it.
 */
#include "lumenar/server/update_binding.h"

#include "korvex/db/root_database.h"
#include "update/update_check.h"
#include "update/update_download.h"

namespace lumenar::server {

namespace ks = korvex::server;

korvex::env::Platform ServerToolchainTarget::target_platform() const {
  return server_.db().env_options().platform;
}

void ServerToolchainTarget::apply_toolchain(const ks::ToolchainOptions& options,
                                            const std::optional<std::unordered_map<std::string, std::string>>& env_vars,
                                            korvex::env::Platform platform) {
  server_.apply_toolchain(options, env_vars, platform);
}

// Starts from a copy of the service settings and lets the configuration override the name, label,
// version, channel and client key. Everything else, such as the base URL, public key and timeouts,
// comes from the service.
update::UpdateSettings update_settings_for(const ks::ServerConfig& config, const update::UpdateSettings& service) {
  update::UpdateSettings settings = service;
  settings.app_id = config.name;
  settings.display_name = config.label;
  settings.version = config.version;
  // Any name other than the stable channel's, even an empty or unknown one, selects Beta.
  settings.channel = config.update_channel == update::channel_name(update::UpdateChannel::Stable)
                         ? update::UpdateChannel::Stable
                         : update::UpdateChannel::Beta;
  // An empty key is no key: the check then fails naming the setting.
  settings.client_info_key = config.client_info_key.empty() ? std::nullopt
                                                            : std::optional<std::string>(config.client_info_key);
  return settings;
}

namespace {

class BoundUpdateClient : public ks::UpdateClient {
 public:
  explicit BoundUpdateClient(update::UpdateSettings service) : service_(std::move(service)) {}

  support::Result<ks::UpdateCheckResponse> check_for_updates(ks::Server& server,
                                                             ks::UpdateCheckRequestParams params) override {
    update::UpdateSettings settings = update_settings_for(server.config(), service_);
    update::ClientIdentity client;
    // If the server has no client information, the identity stays default-constructed and the
    // check still goes ahead.
    if (const auto& info = server.client_info()) client = {info->name, info->version};
    update::UpdateDownloader operations(settings);
    return update::check_for_updates(settings, client, params, operations);
  }

  support::Result<ks::UpdateDownloadResponse> download_update(ks::Server& server,
                                                              ks::UpdateDownloadParams params) override {
    update::UpdateDownloader operations(update_settings_for(server.config(), service_));
    return update::download_installer(params, operations);
  }

  void did_change_toolchain(ks::Server& server, const ks::DidChangeToolchainParams& params) override {
    // The adapter is a local that works on the server passed in, so it must not be kept beyond
    // this call.
    ServerToolchainTarget target(server);
    update::did_change_toolchain(target, params);
  }

 private:
  update::UpdateSettings service_;
};

}  // namespace

std::shared_ptr<ks::UpdateClient> make_update_client(update::UpdateSettings service) {
  return std::make_shared<BoundUpdateClient>(std::move(service));
}

}  // namespace lumenar::server
