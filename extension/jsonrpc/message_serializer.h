#pragma once
// Messages to JSON text and received JSON objects back to typed messages,
// with the types of the method's descriptor; and the table of methods a
// connection knows.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "extension/base/json_serializer.h"
#include "extension/jsonrpc/messages.h"
#include "extension/jsonrpc/protocols.h"

namespace extension::jsonrpc {

// Method name to descriptor. Thread-safe; a later registration of a method
// replaces the earlier one.
class TMethodContracts {
 public:
  void Add(TRequestOrNotificationClass descriptor);
  // Null when the method has no descriptor.
  TRequestOrNotificationClass Find(std::string_view method) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  mutable std::shared_mutex lock_;
  std::unordered_map<std::string, TRequestOrNotificationClass, Hash, std::equal_to<>> table_;
};

class TJsonRpcMessageSerializer {
 public:
  // `contracts` is read only and must outlive the serializer.
  explicit TJsonRpcMessageSerializer(const TMethodContracts& contracts) : contracts_(contracts) {}

  // The message's compact JSON text (UTF-8), by its class. Failures are the
  // JSON serializer's (EJsonSerializationException).
  std::string Serialize(const TJsonRpcMessage& message) const;

  // A JSON object to a message: without "id" a notification (a response
  // when it has "result" or "error" and no "method"), with "id" and
  // "method" a request, with "id" alone a response. Params, result and
  // error data are read with the descriptor's types, where there is one.
  // A null `obj` raises EArgumentNilException "obj"; an answer to an id
  // this side did not send (or whose method has no request descriptor)
  // raises EJsonRpcException naming the id; a member that does not fit its
  // type raises the JSON serializer's "Deserialize error.".
  std::unique_ptr<TJsonRpcMessage> Deserialize(const base::TJsonNode* obj) const;

  // The method of a request this side sends, from before it is written
  // until it ends (UnregisterRequest).
  void RegisterRequest(const TRequestId& id, std::string method);
  void UnregisterRequest(const TRequestId& id);

  // The "id" member as text: a number's decimal text, a string itself;
  // empty without one.
  static std::string GetId(const base::TJsonNode& obj);

  const base::TJsonSerializer& JsonSerializer() const { return serializer_; }

 private:
  std::unique_ptr<TJsonRpcMessage> ReadResponse(const support::json::Object& obj) const;

  const TMethodContracts& contracts_;
  base::TJsonSerializer serializer_{base::TJsonNamingPolicy::LowerFirst};
  mutable std::mutex methods_lock_;
  std::unordered_map<TRequestId, std::string> request_methods_;
};

}  // namespace extension::jsonrpc
