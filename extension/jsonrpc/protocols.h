#pragma once
// Method descriptors: every protocol method is declared once, as a class
// with its name and the types of its params, result and error data. A
// connection keeps a table from method name to descriptor and reads what
// arrives for a method with the descriptor's types.
//
//   class TShowRequestType final : public TRequestType<TShowParams, TShowResult> {
//    public:
//     std::string_view Method() const override { return "window/show"; }
//   };
//   connection.RegisterProtocol(DescriptorOf<TShowRequestType>());
//
// TVoid as a params or result type means that there is nothing to write or
// read; descriptors without params and result derive from TRequestType<>
// or TNotificationType<>.

#include <functional>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "extension/base/json_serializer.h"

namespace extension::jsonrpc {

// An empty record: "no params", "no result".
struct TVoid {};

// A type named by a descriptor, with the reader that turns a JSON value into
// a boxed value of that type.
struct TMessageType {
  const std::type_info* Type = nullptr;
  base::TValue (*Read)(const base::TJsonSerializer& serializer, const base::TJsonNode& node) = nullptr;
};

namespace protocols_detail {
template <class T>
base::TValue ReadBoxed(const base::TJsonSerializer& serializer, const base::TJsonNode& node) {
  T value{};
  serializer.Deserialize(value, node);
  return base::TValue(std::move(value));
}
}  // namespace protocols_detail

// The message type of T; null for TVoid.
template <class T>
const TMessageType* MessageTypeOf() {
  if constexpr (std::is_same_v<T, TVoid>) {
    return nullptr;
  } else {
    static_assert(base::IsJsonReadable<T> && base::IsJsonWritable<T>, "a message type is written and read as JSON");
    static const TMessageType type{&typeid(T), &protocols_detail::ReadBoxed<T>};
    return &type;
  }
}

class TRequestOrNotificationType {
 public:
  virtual ~TRequestOrNotificationType() = default;
  virtual std::string_view Method() const = 0;
  // Null: the method has no params.
  virtual const TMessageType* ParamsType() const { return nullptr; }
  virtual bool IsRequest() const = 0;
  virtual bool IsNotification() const = 0;
};

// A class reference: the one instance of a descriptor class (DescriptorOf).
using TRequestOrNotificationClass = const TRequestOrNotificationType*;

// What every request descriptor derives from.
class TRequestTypeBase : public TRequestOrNotificationType {
 public:
  // Null: a result is not read.
  virtual const TMessageType* ResponseType() const { return nullptr; }
  // Null: the data of an error is not read.
  virtual const TMessageType* ResponseErrorDataType() const { return nullptr; }
  bool IsRequest() const final { return true; }
  bool IsNotification() const final { return false; }
};

// What every notification descriptor derives from.
class TNotificationTypeBase : public TRequestOrNotificationType {
 public:
  bool IsRequest() const final { return false; }
  bool IsNotification() const final { return true; }
};

template <class TParams = TVoid, class TResult = TVoid, class TErrorData = TVoid>
class TRequestType : public TRequestTypeBase {
 public:
  using ParamsRecord = TParams;
  using ResultRecord = TResult;
  using ErrorDataRecord = TErrorData;
  const TMessageType* ParamsType() const override { return MessageTypeOf<TParams>(); }
  const TMessageType* ResponseType() const override { return MessageTypeOf<TResult>(); }
  const TMessageType* ResponseErrorDataType() const override { return MessageTypeOf<TErrorData>(); }
};

template <class TParams = TVoid>
class TNotificationType : public TNotificationTypeBase {
 public:
  using ParamsRecord = TParams;
  const TMessageType* ParamsType() const override { return MessageTypeOf<TParams>(); }
};

// The instance that stands for descriptor class D.
template <class D>
  requires std::is_base_of_v<TRequestOrNotificationType, D>
TRequestOrNotificationClass DescriptorOf() {
  static const D descriptor;
  return &descriptor;
}

using TRegisterProtocolProc = std::function<void(TRequestOrNotificationClass)>;

// A set of descriptors: a subclass declares
//   static void RegisterProtocols(const TRegisterProtocolProc& registerProc);
// calling registerProc once per descriptor.
struct TMessageProtocols {};

}  // namespace extension::jsonrpc
