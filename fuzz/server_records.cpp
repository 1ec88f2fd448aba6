// The server's JSON-RPC message decoder and the records of its parameters:
// the params of a decoded message are read as every parameter record.
// A decoded message must write back to text that decodes again.
#include <string>

#include "fuzz/fuzz_input.h"
#include "korvex/server/message.h"
#include "korvex/server/protocol_project.h"
#include "korvex/server/protocol_toolchain.h"
#include "korvex/server/protocol_update.h"
#include "korvex/server/server.h"
#include "support/json/record.h"
#include "support/lsp/types_json.h"

namespace {

using namespace korvex::server;

template <class... T>
void read_as(const support::json::Value& params) {
  ((void)support::json::from_value<T>(params), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  auto decoded = decode_message(fuzz::as_text(data, size));
  auto* message = std::get_if<Message>(&decoded);
  if (!message) return 0;
  (void)debug_string(*message);
  const std::string text = to_text(*message);
  if (!std::holds_alternative<Message>(decode_message(text))) __builtin_trap();
  const support::json::Value* params = nullptr;
  if (auto* r = std::get_if<Request>(message)) params = &r->params;
  if (auto* n = std::get_if<Notification>(message)) params = &n->params;
  if (!params) return 0;
  read_as<InitializeParams, InitializationOptions, LoadWorkspaceParams, DidOpenProjectGroupParams,
          DidCloseProjectGroupParams, DidChangeActiveProjectParams, DidChangeProjectGroupParams,
          DidChangeProjectConfigurationParams, DidChangeToolchainParams, UpdateCheckRequestParams,
          UpdateDownloadParams, support::lsp::TextDocumentItem, support::lsp::Range>(*params);
  return 0;
}
