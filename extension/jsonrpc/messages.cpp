/*
 * Builds error objects and error responses, and turns a received error into an exception that the
 * caller can store or rethrow later.
 */
#include "extension/jsonrpc/messages.h"

namespace extension::jsonrpc {

std::unique_ptr<TResponseError> TResponseError::Create(int32_t code, std::string message, base::TValue data) {
  auto error = std::make_unique<TResponseError>();
  error->Code = code;
  error->Message = std::move(message);
  error->Data = std::move(data);
  return error;
}

std::exception_ptr TResponseError::CreateException() const {
  constexpr int32_t kRequestCancelled = -32800;
  // Nothing is thrown here, only packed. A cancellation loses Message and Data, whereas a code
  // such as -5 keeps all three values in the exception.
  if (Code == kRequestCancelled) return std::make_exception_ptr(base::EOperationCanceled("Operation Canceled"));
  return std::make_exception_ptr(EJsonRpcResponseError(Code, Message, Data));
}

std::unique_ptr<TResponseMessage> TResponseMessage::CreateError(std::optional<TRequestId> id, int32_t code,
                                                                std::string message, base::TValue data) {
  auto response = std::make_unique<TResponseMessage>();
  response->Id = std::move(id);
  response->Error = TResponseError::Create(code, std::move(message), std::move(data));
  return response;
}

}  // namespace extension::jsonrpc
