#pragma once
// The outcome of an editor request's operation as the payload of its
// JSON-RPC answer: the encoded value, or an error object. A cancelled query
// answers -32800; any other failure -32603 with the outermost message only;
// an absent optional value is the result null.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "korvex/server/message.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"
#include "support/json/record.h"
#include "support/json/value.h"

namespace lumenar::editor {

using ResponsePayload = std::variant<support::json::Value, korvex::server::ResponseError>;

// -32800 "Request canceled" when the error or its direct cause is a
// cancellation; else -32603 with the error's own message.
korvex::server::ResponseError error_payload(support::Error error);

// Any result type with a JSON encoder.
template <class T>
ResponsePayload result_to_response(support::Result<T> outcome) {
  if (!outcome) return error_payload(std::move(outcome).error());
  support::Result<support::json::Value> value = support::json::to_value(*outcome);
  if (!value) return korvex::server::ResponseError{korvex::server::error_code::InternalError, value.error().message(), {}};
  return std::move(value).value();
}

ResponsePayload folding_range_result_to_response(
    support::Result<std::optional<std::vector<support::lsp::Range>>> outcome);
ResponsePayload check_result_to_response(support::Result<std::vector<DocumentDiagnostic>> outcome);
ResponsePayload structure_result_to_response(support::Result<std::vector<StructureNode>> outcome);
ResponsePayload resolve_element_result_to_response(support::Result<std::optional<SymbolLocation>> outcome);
ResponsePayload enclosing_element_result_to_response(support::Result<EnclosingElementResponse> outcome);

}  // namespace lumenar::editor
