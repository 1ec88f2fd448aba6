// The request and notification records the language server reads beyond
// the workspace, toolchain and update ones (fuzz/server_records.cpp): the
// documents' notifications, the code-insight requests and the editor
// service's "lumenar/" params, each read from the params of a decoded
// message.
#include "fuzz/fuzz_input.h"
#include "korvex/server/convert.h"
#include "korvex/server/insight_requests.h"
#include "korvex/server/message.h"
#include "korvex/server/workspace.h"
#include "lumenar/editor/values.h"
#include "support/json/record.h"

namespace {

template <class... T>
void lsp_records_read_as(const support::json::Value& params) {
  ((void)support::json::from_value<T>(params), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  auto decoded = korvex::server::decode_message(fuzz::as_text(data, size));
  auto* message = std::get_if<korvex::server::Message>(&decoded);
  if (!message) return 0;
  const support::json::Value* params = nullptr;
  if (auto* r = std::get_if<korvex::server::Request>(message)) params = &r->params;
  if (auto* n = std::get_if<korvex::server::Notification>(message)) params = &n->params;
  if (!params) return 0;
  namespace ks = korvex::server;
  namespace le = lumenar::editor;
  lsp_records_read_as<ks::DidOpenTextDocumentParams, ks::DidChangeTextDocumentParams, ks::DidCloseTextDocumentParams,
                      ks::PositionParams, ks::DocumentParams, ks::WorkspaceSymbolParams, ks::HierarchyParams,
                      ks::TypeHierarchyItem>(*params);
  lsp_records_read_as<le::DocumentStructureParams, le::DocCommentFoldingRangeParams, le::ResolveElementParams,
                      le::LoadDocumentationParams, le::SaveDocumentationParams, le::CheckDocParams,
                      le::FormatDocParams>(*params);
  return 0;
}
