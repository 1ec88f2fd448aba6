#pragma once
// Method names to handlers, the two dispatchers, and the request and
// notification frames that read params into a record, call the body and
// turn its outcome into the response.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "korvex/server/message.h"
#include "support/error/error.h"
#include "support/json/record.h"
#include "support/log/log.h"

namespace korvex::server {

class Server;

inline constexpr std::string_view kRoutingTarget = "korvex_server::routing";

using RequestHandler = Response (*)(Server&, Request);
using NotificationHandler = void (*)(Server&, Notification);

class Router {
 public:
  // A name registered twice keeps the second handler.
  void add_request_route(std::string_view method, RequestHandler handler) { requests_[std::string(method)] = handler; }
  void add_notification_route(std::string_view method, NotificationHandler handler) {
    notifications_[std::string(method)] = handler;
  }
  bool has_request_route(std::string_view method) const { return requests_.count(std::string(method)) != 0; }

  Response dispatch_message(Server& server, Request request) const;
  void dispatch_notification(Server& server, Notification notification) const;

 private:
  std::unordered_map<std::string, RequestHandler> requests_;
  std::unordered_map<std::string, NotificationHandler> notifications_;
};

// A body's error when an analysis query it made was cancelled (kind
// Canceled, so it is still recognised under added context).
support::Error canceled_error();
inline constexpr std::string_view kCanceledText = "The operation was canceled";
bool is_canceled(const support::Error& e);

// A body's error that starts with this is answered -32602, like params the
// frame could not read.
inline constexpr std::string_view kInvalidParamsPrefix = "Invalid params. ";

// An absent result written as null.
struct NullResult {};

// A result a body wrote as JSON text itself (a large answer, without a
// value per node); sent as it is.
struct JsonText {
  std::string text;
};

// The params of a method that takes none: absent or null.
struct NoParams {};

namespace detail {
// The parameter type of a two-argument body.
template <class F>
struct fn_arg;
template <class R, class S, class P>
struct fn_arg<R (*)(S, P)> {
  using type = P;
};

support::Result<NoParams> read_no_params(const support::json::Value& params);
Response error_to_response(RequestId id, const support::Error& e);

// Takes the params over: a body that wants the raw value gets it without a
// copy (a document's whole text can be in it).
template <class P>
support::Result<P> read_params(support::json::Value&& params) {
  if constexpr (std::is_same_v<P, NoParams>)
    return read_no_params(params);
  else if constexpr (std::is_same_v<P, support::json::Value>)
    return std::move(params);
  else
    return support::json::from_owned_value<P>(std::move(params));
}

template <class R>
support::Result<support::json::Value> write_result(const R& result) {
  if constexpr (std::is_same_v<R, NullResult>)
    return support::json::Value();
  else if constexpr (std::is_same_v<R, support::json::Value>)
    return result;
  else
    return support::json::to_value(result);
}
}  // namespace detail

// The request frame around `Body`: Result<R> Body(Server&, P).
template <auto Body>
Response request_handler(Server& server, Request request) {
  using Fn = decltype(Body);
  using P = std::decay_t<typename detail::fn_arg<Fn>::type>;
  auto params = detail::read_params<P>(std::move(request.params));
  if (!params)
    return Response::fail(std::move(request.id), error_code::InvalidParams,
                          std::string(kInvalidParamsPrefix) + params.error().message());
  auto outcome = Body(server, std::move(params).value());
  if (!outcome) return detail::error_to_response(std::move(request.id), outcome.error());
  if constexpr (std::is_same_v<std::decay_t<decltype(*outcome)>, JsonText>) {
    return Response::ok_text(std::move(request.id), std::move(outcome->text));
  } else {
    auto value = detail::write_result(*outcome);
    if (!value) return Response::fail(std::move(request.id), error_code::InternalError, value.error().message());
    return Response::ok(std::move(request.id), std::move(value).value());
  }
}

// The notification frame around `Body`: void Body(Server&, P).
template <auto Body>
void notification_handler(Server& server, Notification notification) {
  using Fn = decltype(Body);
  using P = std::decay_t<typename detail::fn_arg<Fn>::type>;
  auto params = detail::read_params<P>(std::move(notification.params));
  if (!params) {
    support::log::error(kRoutingTarget, "Invalid params for method {}. {}", notification.method,
                        params.error().message());
    return;
  }
  Body(server, std::move(params).value());
}

}  // namespace korvex::server

