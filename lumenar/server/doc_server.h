#pragma once
// The start of the documentation editor service's language server: the
// router, the configuration and the server state, then the main loop.

#include "korvex/server/connection.h"
#include "korvex/server/routing.h"
#include "korvex/server/server.h"
#include "support/error/error.h"
#include "support/version/version.h"
#include "update/update_settings.h"

namespace lumenar::server {

// The configuration `lumenar server` runs with: full-text document sync and
// no provider, no log receiver, trace "off", the channel and
// client-information key of `service`, and the update client bound to the
// update service `service` names.
korvex::server::ServerConfig doc_server_config(support::Version version, const update::UpdateSettings& service = {});

// Runs the server on the calling thread until it stops. `router` holds the
// routes registered before the server's own (tests add theirs there); the
// editor service's "lumenar/" routes join them, replacing any of the same
// name.
support::Status run_doc_server(korvex::server::Connection& connection, support::Version version,
                               korvex::server::Router router = {}, const update::UpdateSettings& service = {});

}  // namespace lumenar::server
