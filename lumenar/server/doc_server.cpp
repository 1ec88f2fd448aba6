#include "lumenar/server/doc_server.h"

#include "korvex/db/root_database.h"

namespace lumenar::server {

namespace ks = korvex::server;

ks::ServerConfig doc_server_config(support::Version version) {
  ks::ServerConfig config;
  config.capabilities.set("textDocumentSync", 1);
  config.name = "lumenar";
  config.label = "Lumenar";
  config.version = version;
  config.prerelease = true;
  config.trace = ks::TraceValue::Off;
  return config;
}

support::Status run_doc_server(ks::Connection& connection, support::Version version, ks::Router router) {
  // The editor service's "lumenar/" routes join `router` here once that
  // service is built.
  ks::Server server(doc_server_config(version));
  server.analysis_host().raw_database().set_kibitz(std::nullopt);
  return server.run(connection, std::move(router));
}

}  // namespace lumenar::server
