#pragma once
// `lumenar server`: the language server over standard input and output.

#include "korvex/server/routing.h"
#include "lumenar/cli/args.h"
#include "support/error/error.h"
#include "update/update_settings.h"

namespace lumenar::cli {

// Opens the connection, runs the server, lets the writer write out what is
// queued (at most a second) and returns the server's result, or the
// connection's framing or write error when that is what ended it. `router`
// carries extra routes (test programs).
support::Status run_server_command(const ServerCmd& cmd, korvex::server::Router router = {});
// The same with the update service's settings given (test programs that
// stand in a service of their own); `update_service_settings` has been
// read before any thread started.
support::Status run_server_command(const ServerCmd& cmd, korvex::server::Router router,
                                   update::UpdateSettings update_service);

// The update service of `lumenar server`: its base URL and the
// client-information key shared with it come from the environment (the key
// has no built-in value, is never logged, and is removed from the process
// environment once read); the rest keeps its defaults.
inline constexpr const char* kUpdateUrlVariable = "LUMENAR_UPDATE_URL";
inline constexpr const char* kUpdateKeyVariable = update::kClientKeyVariable;
update::UpdateSettings update_service_settings();

// Set once a command left threads running that must not see static
// destructors (the connection's reader may sit in read()): main then ends
// the process with _Exit after flushing.
bool exit_without_cleanup();

}  // namespace lumenar::cli
