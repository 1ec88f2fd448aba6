/*
 * Turns messages into JSON text and received JSON objects into typed messages, taking the types
 * from a table of method descriptors. An incoming object is sorted by which members it has.
 * Requests and notifications look up the method name they carry, while a response is matched
 * through its id to the method that RegisterRequest stored. That entry has to exist before the
 * answer is deserialized, and reading the response does not remove it. The descriptor table and
 * the id table have separate locks.
 */
#include "extension/jsonrpc/message_serializer.h"

#include <fmt/format.h>

#include <cstdint>

namespace extension::jsonrpc {

void TMethodContracts::Add(TRequestOrNotificationClass descriptor) {
  std::unique_lock lock(lock_);
  table_.insert_or_assign(std::string(descriptor->Method()), descriptor);
}

TRequestOrNotificationClass TMethodContracts::Find(std::string_view method) const {
  // A shared lock lets lookups on several threads run side by side, while Add excludes them. The
  // transparent hash lets the string_view be looked up without building a std::string.
  std::shared_lock lock(lock_);
  auto it = table_.find(method);
  return it == table_.end() ? nullptr : it->second;
}

std::string TJsonRpcMessageSerializer::Serialize(const TJsonRpcMessage& message) const {
  // The JSON contract is chosen by static type, so the cast is what selects the right member list.
  // The three classes are final, so at most one test matches and their order does not matter.
  if (const auto* request = dynamic_cast<const TRequestMessage*>(&message)) return serializer_.SerializeToText(*request);
  if (const auto* notification = dynamic_cast<const TNotificationMessage*>(&message)) {
    return serializer_.SerializeToText(*notification);
  }
  if (const auto* response = dynamic_cast<const TResponseMessage*>(&message)) {
    return serializer_.SerializeToText(*response);
  }
  throw base::EJsonSerializationException("Cannot resolve JSON contract for the type.");
}

void TJsonRpcMessageSerializer::RegisterRequest(const TRequestId& id, std::string method) {
  std::lock_guard lock(methods_lock_);
  request_methods_.insert_or_assign(id, std::move(method));
}

void TJsonRpcMessageSerializer::UnregisterRequest(const TRequestId& id) {
  std::lock_guard lock(methods_lock_);
  // Erasing an absent id does nothing. An answer that arrives after this point is refused as an
  // unknown id.
  request_methods_.erase(id);
}

std::string TJsonRpcMessageSerializer::GetId(const base::TJsonNode& obj) {
  if (!obj.is_object()) return {};
  const base::TJsonNode* id = obj.as_object().find("id");
  if (id == nullptr) return {};
  return base::json_detail::TextView(*id);
}

namespace {

std::string message_serializer_text_of(const support::json::Object& obj, std::string_view name) {
  const base::TJsonNode* member = obj.find(name);
  return member == nullptr ? std::string() : base::json_detail::TextView(*member);
}

// Params of a request or notification, when the method is known and has a
// params type.
base::TValue message_serializer_params(const support::json::Object& obj, const TMethodContracts& contracts,
                                       std::string_view method, const base::TJsonSerializer& serializer) {
  const base::TJsonNode* params = obj.find("params");
  if (params == nullptr) return {};
  TRequestOrNotificationClass descriptor = contracts.Find(method);
  // An unknown method is not a failure here: the message is still built, with its Method set and
  // its Params empty even though the peer sent some.
  if (descriptor == nullptr || descriptor->ParamsType() == nullptr) return {};
  return descriptor->ParamsType()->Read(serializer, *params);
}

}  // namespace

std::unique_ptr<TJsonRpcMessage> TJsonRpcMessageSerializer::Deserialize(const base::TJsonNode* obj) const {
  if (obj == nullptr) throw base::EArgumentNilException("obj");
  // This runs outside the try block, so a failure of this call reaches the caller as it is,
  // without the "Deserialize error." wrapping.
  const support::json::Object& object = base::json_detail::ObjectView(*obj);
  try {
    const base::TJsonNode* id = object.find("id");
    const base::TJsonNode* method = object.find("method");
    // An answer that lost its id is still an answer, not a notification of
    // no method.
    const bool answer_without_id =
        id == nullptr && method == nullptr && (object.find("result") != nullptr || object.find("error") != nullptr);
    if (id != nullptr && method == nullptr) return ReadResponse(object);
    if (answer_without_id) return ReadResponse(object);
    if (id == nullptr) {
      auto notification = std::make_unique<TNotificationMessage>();
      notification->JsonRpc = message_serializer_text_of(object, "jsonrpc");
      notification->Method = message_serializer_text_of(object, "method");
      notification->Params = message_serializer_params(object, contracts_, notification->Method, serializer_);
      return notification;
    }
    auto request = std::make_unique<TRequestMessage>();
    request->JsonRpc = message_serializer_text_of(object, "jsonrpc");
    request->Id = base::json_detail::TextView(*id);
    request->Method = message_serializer_text_of(object, "method");
    request->Params = message_serializer_params(object, contracts_, request->Method, serializer_);
    return request;
  } catch (const base::EJsonException&) {
    // The views of the members themselves (an id or code that is an object).
    throw base::EJsonSerializationException("Deserialize error.", std::current_exception());
  }
}

std::unique_ptr<TJsonRpcMessage> TJsonRpcMessageSerializer::ReadResponse(const support::json::Object& obj) const {
  const base::TJsonNode* id = obj.find("id");
  // An id that is null or of another type cannot name a request. Such an answer skips both
  // lookups, and its Id, Result and error data stay empty.
  const bool usable = id != nullptr && (id->is_string() || id->is_integer());
  std::string id_text;
  const TRequestTypeBase* descriptor = nullptr;
  if (usable) {
    id_text = base::json_detail::TextView(*id);
    std::string method;
    {
      std::lock_guard lock(methods_lock_);
      auto it = request_methods_.find(id_text);
      if (it == request_methods_.end()) {
        throw EJsonRpcException(fmt::format("Received a response to the unknown request id \"{}\".", id_text));
      }
      // Copied because UnregisterRequest may erase the entry once the lock is released. The lock
      // ends before contracts_.Find takes its own, so the two are not held together.
      method = it->second;
    }
    descriptor = dynamic_cast<const TRequestTypeBase*>(contracts_.Find(method));
    if (descriptor == nullptr) {
      throw EJsonRpcException(
          fmt::format("Received a response to the request id \"{}\" whose method \"{}\" has no request contract.",
                      id_text, method));
    }
  }
  auto response = std::make_unique<TResponseMessage>();
  response->JsonRpc = message_serializer_text_of(obj, "jsonrpc");
  if (usable) response->Id = id_text;
  const base::TJsonNode* result = obj.find("result");
  const base::TJsonNode* error = obj.find("error");
  const TMessageType* result_type = usable ? descriptor->ResponseType() : nullptr;
  // A typed result wins over an error when both are present. When the result has no type, it is
  // dropped and the error, if there is one, is read instead.
  if (result != nullptr && result_type != nullptr) {
    response->Result = result_type->Read(serializer_, *result);
  } else if (error != nullptr) {
    const support::json::Object& e = base::json_detail::ObjectView(*error);
    const base::TJsonNode* code = e.find("code");
    const int64_t code_value = code == nullptr ? 0 : base::json_detail::IntegerView(*code);
    // Checked before narrowing: a code of 2147483648 would otherwise become -2147483648 in the
    // cast. A missing code counts as 0.
    if (code_value < INT32_MIN || code_value > INT32_MAX) base::json_detail::RaiseInvalidCast();
    response->Error = TResponseError::Create(static_cast<int32_t>(code_value), message_serializer_text_of(e, "message"));
    const base::TJsonNode* data = e.find("data");
    // The data type comes from the descriptor, which is non-null whenever the id is usable.
    if (usable && data != nullptr) {
      if (const TMessageType* type = descriptor->ResponseErrorDataType()) {
        response->Error->Data = type->Read(serializer_, *data);
      }
    }
  }
  return response;
}

}  // namespace extension::jsonrpc
