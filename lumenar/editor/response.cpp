/*
 * Turns the outcomes of editor operations into JSON-RPC payloads. The typed functions all forward
 * to the result_to_response template, which encodes a value or passes a failed outcome to
 * error_payload, where cancellation is told apart from other failures.
 */
#include "lumenar/editor/response.h"

#include <string>

namespace lumenar::editor {

namespace error_code = korvex::server::error_code;

// Only the error's own kind and the first cause are examined: a cancellation second in the list
// still gives -32603. The empty check guards front().
korvex::server::ResponseError error_payload(support::Error error) {
  const std::vector<support::ErrorKind>& causes = error.cause_kinds();
  // The analysis answers a cancelled query with the cancellation itself;
  // callers that add context keep it as the direct cause.
  if (error.kind() == support::ErrorKind::Canceled ||
      (!causes.empty() && causes.front() == support::ErrorKind::Canceled))
    return {error_code::RequestCancelled, "Request canceled", std::nullopt};
  // The causes are left out, so the client sees just the outermost message.
  return {error_code::InternalError, std::string(error.message()), std::nullopt};
}

ResponsePayload folding_range_result_to_response(
    support::Result<std::optional<std::vector<support::lsp::Range>>> outcome) {
  return result_to_response(std::move(outcome));
}
ResponsePayload check_result_to_response(support::Result<std::vector<DocumentDiagnostic>> outcome) {
  return result_to_response(std::move(outcome));
}
ResponsePayload structure_result_to_response(support::Result<std::vector<StructureNode>> outcome) {
  return result_to_response(std::move(outcome));
}
ResponsePayload resolve_element_result_to_response(support::Result<std::optional<SymbolLocation>> outcome) {
  return result_to_response(std::move(outcome));
}
ResponsePayload enclosing_element_result_to_response(support::Result<EnclosingElementResponse> outcome) {
  return result_to_response(std::move(outcome));
}

}  // namespace lumenar::editor
