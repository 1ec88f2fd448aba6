#pragma once
// JSON-RPC 2.0 messages of the language-server base protocol.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/error/error.h"
#include "support/json/value.h"

namespace korvex::server {

// A request id: an integer or a string, echoed exactly as received.
struct RequestId {
  std::variant<std::int32_t, std::string> value;
  bool operator==(const RequestId&) const = default;
};
std::string to_string(const RequestId& id);
support::json::Value to_value(const RequestId& id);

namespace error_code {
inline constexpr std::int32_t ParseError = -32700;
inline constexpr std::int32_t InvalidRequest = -32600;
inline constexpr std::int32_t MethodNotFound = -32601;
inline constexpr std::int32_t InvalidParams = -32602;
inline constexpr std::int32_t InternalError = -32603;
inline constexpr std::int32_t ServerNotInitialized = -32002;
inline constexpr std::int32_t RequestCancelled = -32800;
}  // namespace error_code

struct ResponseError {
  std::int32_t code = 0;
  std::string message;
  std::optional<support::json::Value> data;
  bool operator==(const ResponseError&) const = default;
};

struct Request {
  RequestId id;
  std::string method;
  support::json::Value params;  // null when absent
};

struct Notification {
  std::string method;
  support::json::Value params;
};

struct Response {
  // None only for the protocol errors answered to a body without a usable id.
  std::optional<RequestId> id;
  std::optional<support::json::Value> result;
  std::optional<ResponseError> error;
  // The result already written as JSON text, sent as it is (a large answer
  // built without a value per node); used in place of `result`.
  std::optional<std::string> result_text;

  static Response ok(RequestId id, support::json::Value result);
  static Response ok_text(RequestId id, std::string json_text);
  static Response fail(std::optional<RequestId> id, std::int32_t code, std::string message);
};

using Message = std::variant<Request, Notification, Response>;

// The whole message as JSON, with "jsonrpc": "2.0" first.
support::json::Value to_value(const Message& message);
std::string to_text(const Message& message);
// The same text appended to `out`.
void append_text(std::string& out, const Message& message);

// A decoded JSON-RPC body, or the response-error for a body that is not JSON
// or holds more than kMaxJsonValues values (-32700) or is not a JSON-RPC 2.0
// message (-32600).
std::variant<Message, ResponseError> decode_message(std::string_view body);

// Deepest nesting accepted in a body.
inline constexpr std::size_t kMaxJsonDepth = 256;
// Most values accepted in a body, counted before it is parsed: a parsed
// value costs about a hundred bytes, so a body of small values (many
// didChange records) would cost ten times its size.
inline constexpr std::size_t kMaxJsonValues = std::size_t{8} << 20;

// Picks the top-level "id" and "method" out of a body fed to it in pieces,
// keeping none of the rest: what can be told of a body that is skipped
// unread. A member that is not where JSON-RPC puts it, or too long to be
// one, is not found.
class MessageHeadScanner {
 public:
  void feed(std::string_view piece);
  const std::optional<RequestId>& id() const { return id_; }
  const std::string& method() const { return method_; }

 private:
  enum class Capture : std::uint8_t { None, Id, Method };
  void step(char c);
  void end_member();

  std::optional<RequestId> id_;
  std::string method_;
  std::size_t depth_ = 0;
  bool in_string_ = false, escape_ = false;
  bool expect_key_ = false, in_key_ = false, have_key_ = false, key_bad_ = false;
  std::string key_;
  Capture capture_ = Capture::None;
  std::string value_;  // the captured member's text, terminator included
};

// Debug form for logs and error texts: kind, id, method and params, the
// params cut at 1 KiB.
std::string debug_string(const Message& message);

}  // namespace korvex::server
