#pragma once
// JSON-RPC 2.0 messages as the connection sends and receives them, the
// error object of a response and the layer's exceptions. A message has one
// owner at a time (std::unique_ptr); its params, result and error data are
// boxed values of the types the method's descriptor names.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "extension/base/exceptions.h"
#include "extension/base/json_serializer.h"

namespace extension::jsonrpc {

// Ids made by this side are the decimal texts of a counter ("1", "2", ...);
// received ids are kept in their text form.
using TRequestId = std::string;

// The layer's own failures ("Pipe closed.", an answer to an unknown id).
class EJsonRpcException : public base::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EJsonRpcException"; }
};

// An error answer of the peer: its message, code and data.
class EJsonRpcResponseError : public EJsonRpcException {
 public:
  EJsonRpcResponseError(int32_t code, std::string message, base::TValue data)
      : EJsonRpcException(std::move(message)), code_(code), data_(std::move(data)) {}
  const char* ClassName() const noexcept override { return "EJsonRpcResponseError"; }
  int32_t ErrorCode() const noexcept { return code_; }
  const base::TValue& Data() const noexcept { return data_; }

 private:
  int32_t code_;
  base::TValue data_;
};

struct TResponseError {
  int32_t Code = 0;
  std::string Message;
  base::TValue Data;  // empty when the peer sent none

  static std::unique_ptr<TResponseError> Create(int32_t code, std::string message, base::TValue data = {});
  // The failure the error stands for: EOperationCanceled "Operation
  // Canceled" for -32800, EJsonRpcResponseError for any other code.
  std::exception_ptr CreateException() const;
};

class TJsonRpcMessage {
 public:
  virtual ~TJsonRpcMessage() = default;
  // "TRequestMessage", "TNotificationMessage", "TResponseMessage".
  virtual const char* ClassName() const noexcept = 0;

  std::string JsonRpc = "2.0";
};

class TRequestMessage final : public TJsonRpcMessage {
 public:
  const char* ClassName() const noexcept override { return "TRequestMessage"; }

  TRequestId Id;
  std::string Method;
  base::TValue Params;  // empty: no "params" member
};

class TNotificationMessage final : public TJsonRpcMessage {
 public:
  const char* ClassName() const noexcept override { return "TNotificationMessage"; }

  std::string Method;
  base::TValue Params;
};

class TResponseMessage final : public TJsonRpcMessage {
 public:
  const char* ClassName() const noexcept override { return "TResponseMessage"; }
  static std::unique_ptr<TResponseMessage> CreateError(std::optional<TRequestId> id, int32_t code, std::string message,
                                                       base::TValue data = {});

  std::optional<TRequestId> Id;  // none: the answer carried no usable id
  base::TValue Result;           // empty: no "result" member
  std::unique_ptr<TResponseError> Error;
};

// Wire forms: members in the order of the class's own fields, then its
// ancestor's ("jsonrpc"); empty params, result and data are left out, an id
// is a JSON string (null when a response has none), "error" is null when
// there is none.
constexpr auto JsonContract(std::type_identity<TResponseError>) {
  return std::tuple{base::JsonField("Code", &TResponseError::Code), base::JsonField("Message", &TResponseError::Message),
                    base::JsonField("Data", &TResponseError::Data)};
}
constexpr auto JsonContract(std::type_identity<TRequestMessage>) {
  return std::tuple{base::JsonField("Id", &TRequestMessage::Id), base::JsonField("Method", &TRequestMessage::Method),
                    base::JsonField("Params", &TRequestMessage::Params),
                    base::JsonField("JsonRpc", &TJsonRpcMessage::JsonRpc).JsonProperty("jsonrpc")};
}
constexpr auto JsonContract(std::type_identity<TNotificationMessage>) {
  return std::tuple{base::JsonField("Method", &TNotificationMessage::Method),
                    base::JsonField("Params", &TNotificationMessage::Params),
                    base::JsonField("JsonRpc", &TJsonRpcMessage::JsonRpc).JsonProperty("jsonrpc")};
}
constexpr auto JsonContract(std::type_identity<TResponseMessage>) {
  return std::tuple{base::JsonField("Id", &TResponseMessage::Id), base::JsonField("Result", &TResponseMessage::Result),
                    base::JsonField("Error", &TResponseMessage::Error),
                    base::JsonField("JsonRpc", &TJsonRpcMessage::JsonRpc).JsonProperty("jsonrpc")};
}

}  // namespace extension::jsonrpc
