// The language server over standard input and output with every provider
// declared, for clients that drive the code-insight and symbol requests
// end to end (`lumenar server` itself declares none of them). With
// --incremental it asks for changes as ranges, so that a client's own
// ranges reach the server.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "korvex/server/connection.h"
#include "korvex/server/server.h"
#include "support/json/parse.h"

namespace {

constexpr std::string_view kCapabilities = R"({
  "textDocumentSync": 1,
  "hoverProvider": true,
  "completionProvider": {"triggerCharacters": ["."]},
  "definitionProvider": true,
  "typeDefinitionProvider": true,
  "implementationProvider": true,
  "documentSymbolProvider": true,
  "workspaceSymbolProvider": true,
  "typeHierarchyProvider": true
})";

int run(bool incremental) {
  auto opened = korvex::server::open_stdio_connection();
  if (!opened) {
    std::fprintf(stderr, "insight_host: %s\n", opened.error().message().c_str());
    return 1;
  }
  auto [connection, io] = std::move(opened).value();
  korvex::server::ServerConfig config;
  config.capabilities = support::json::parse(kCapabilities).value().as_object();
  if (incremental) config.capabilities.set("textDocumentSync", 2);
  config.name = "lumenar";
  config.label = "Lumenar";
  config.version = support::Version{0, 0, 0, 0};
  support::Status result;
  {
    korvex::server::Server server(std::move(config));
    result = server.run(connection, korvex::server::Router{});
  }
  connection = {};
  support::Status io_result = io.finish(std::chrono::seconds(1));
  if (!io_result) result = io_result;
  if (!result) {
    std::fprintf(stderr, "insight_host: %s\n", result.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc > 1 && std::string_view(argv[1]) == "--incremental");
  std::fflush(stderr);
  // The reader thread may still sit in read(): end without static destructors.
  std::_Exit(status);
}
