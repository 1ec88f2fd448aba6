/*
 * Sets up the documentation editor's language server and runs its loop on the caller's connection.
 * The editor routes must be added before the router is moved into the loop.
 */
#include "lumenar/server/doc_server.h"

#include "korvex/db/root_database.h"
#include "lumenar/editor/routes.h"
#include "lumenar/server/update_binding.h"
#include "update/update_response.h"

namespace lumenar::server {

namespace ks = korvex::server;

ks::ServerConfig doc_server_config(support::Version version, const update::UpdateSettings& service) {
  ks::ServerConfig config;
  config.capabilities.set("textDocumentSync", 1);
  config.name = "lumenar";
  config.label = "Lumenar";
  config.version = version;
  config.prerelease = true;
  config.trace = ks::TraceValue::Off;
  config.update_channel = std::string(update::channel_name(service.channel));
  // The configuration holds a plain string, so a missing key is stored as empty;
  // update_settings_for turns an empty one back into no key.
  config.client_info_key = service.client_info_key.value_or("");
  config.update_client = make_update_client(service);
  return config;
}

support::Status run_doc_server(ks::Connection& connection, support::Version version, ks::Router router,
                               const update::UpdateSettings& service) {
  editor::add_editor_routes(router);
  ks::Server server(doc_server_config(version, service));
  server.db().set_kibitz(std::nullopt);
  return server.run(connection, std::move(router));
}

}  // namespace lumenar::server
