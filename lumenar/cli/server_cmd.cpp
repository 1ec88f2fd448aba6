#include "lumenar/cli/server_cmd.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <variant>

#include "lumenar/cli/run.h"
#include "lumenar/server/doc_server.h"
#include "support/error/panic.h"
#include "support/version/version.h"

namespace lumenar::cli {

namespace {
std::atomic<bool> g_quick_exit{false};
}

bool exit_without_cleanup() { return g_quick_exit.load(); }

update::UpdateSettings update_service_settings() {
  update::UpdateSettings settings;
  if (const char* url = std::getenv(kUpdateUrlVariable)) settings.base_url = url;
  if (const char* key = std::getenv(kUpdateKeyVariable)) {
    if (*key) settings.client_info_key = key;
    // Taken out of the environment so that no environment dump (the
    // library-path reader logs the whole environment) and no child sees it.
    ::unsetenv(kUpdateKeyVariable);
  }
  return settings;
}

support::Status run_server_command(const ServerCmd& cmd, korvex::server::Router router) {
  // Before any thread starts: reading the key changes the environment.
  update::UpdateSettings update_service = update_service_settings();
  return run_server_command(cmd, std::move(router), std::move(update_service));
}

support::Status run_server_command(const ServerCmd&, korvex::server::Router router,
                                   update::UpdateSettings update_service) {
  auto parsed = support::Version::parse(program_version());
  if (!std::holds_alternative<support::Version>(parsed)) support::panic("the build's version text does not parse");
  auto opened = korvex::server::open_stdio_connection();
  if (!opened) return std::move(opened).error();
  g_quick_exit = true;
  auto [connection, io] = std::move(opened).value();
  support::Status result =
      lumenar::server::run_doc_server(connection, std::get<support::Version>(parsed), std::move(router), update_service);
  // The writer ends once the last sending end is gone.
  connection = {};
  support::Status io_result = io.finish(std::chrono::seconds(1));
  // A broken frame or a closed output ends the input or the output; report
  // that rather than what the loop made of it.
  if (!io_result) return io_result;
  return result;
}

}  // namespace lumenar::cli
