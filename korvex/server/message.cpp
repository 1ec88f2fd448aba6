/*
 * Turns JSON-RPC bodies into typed messages and back, and renders messages for logs.
 * decode_message checks a body step by step and moves its parts into a Request, Notification or
 * Response. Outgoing messages take one of two routes that must agree on member order and on what
 * is left out: to_value builds a JSON value, while append_text writes straight into a string.
 * MessageHeadScanner works apart from both, as a character-driven state machine that keeps its
 * state between pieces and parses nothing but the captured members. debug_string shortens long
 * params and results and masks environment values before they reach a log.
 */
#include "korvex/server/message.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "korvex/env/environment_map.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace korvex::server {

namespace json = support::json;

// A string id keeps its JSON quotes, so the integer 7 and the string "7" stay distinct in a log.
std::string to_string(const RequestId& id) {
  if (auto* n = std::get_if<std::int32_t>(&id.value)) return std::to_string(*n);
  std::string out;
  json::append_quoted(out, std::get<std::string>(id.value));
  return out;
}

json::Value to_value(const RequestId& id) {
  if (auto* n = std::get_if<std::int32_t>(&id.value)) return json::Value(*n);
  return json::Value(std::get<std::string>(id.value));
}

Response Response::ok(RequestId id, json::Value result) {
  Response r;
  r.id = std::move(id);
  r.result = std::move(result);
  return r;
}

// The text is not checked here, and append_text copies it verbatim into the message, so it must be
// one complete JSON value.
Response Response::ok_text(RequestId id, std::string json_text) {
  Response r;
  r.id = std::move(id);
  r.result_text = std::move(json_text);
  return r;
}

Response Response::fail(std::optional<RequestId> id, std::int32_t code, std::string message) {
  Response r;
  r.id = std::move(id);
  r.error = ResponseError{code, std::move(message), std::nullopt};
  return r;
}

namespace {

json::Value error_value(const ResponseError& e) {
  json::Object o;
  o.set("code", json::Value(e.code));
  o.set("message", json::Value(e.message));
  if (e.data) o.set("data", *e.data);
  return json::Value(std::move(o));
}

// Visitor that adds the members of each message kind to `o`. The caller sets "jsonrpc" beforehand,
// which is what puts it first.
struct ToValue {
  json::Object o;
  void operator()(const Request& r) {
    o.set("id", to_value(r.id));
    o.set("method", json::Value(r.method));
    // Null stands for absent params, so they are left out rather than written as null.
    if (!r.params.is_null()) o.set("params", r.params);
  }
  void operator()(const Notification& n) {
    o.set("method", json::Value(n.method));
    if (!n.params.is_null()) o.set("params", n.params);
  }
  void operator()(const Response& r) {
    o.set("id", r.id ? to_value(*r.id) : json::Value());
    // The order of precedence is error, then result_text, then result. AppendText tests them in
    // the same order, and the two must be changed together.
    if (r.error) {
      o.set("error", error_value(*r.error));
    } else if (r.result_text) {
      support::Result<json::Value> parsed = json::parse(*r.result_text);
      o.set("result", parsed ? std::move(*parsed) : json::Value());
    } else {
      o.set("result", r.result ? *r.result : json::Value());
    }
  }
};

ResponseError invalid(std::string what) { return ResponseError{error_code::InvalidRequest, std::move(what), {}}; }

// Integers must fit in 32 bits: 2147483647 is accepted, while 2147483648 passes neither range test
// and gives none, as does a value that is neither string nor integer.
std::optional<RequestId> read_id(const json::Value& v) {
  if (v.is_string()) return RequestId{v.as_string()};
  if (v.kind() == json::Kind::Unsigned && v.as_unsigned() <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
    return RequestId{static_cast<std::int32_t>(v.as_unsigned())};
  if (v.kind() == json::Kind::Signed && v.as_signed() >= std::numeric_limits<std::int32_t>::min())
    return RequestId{static_cast<std::int32_t>(v.as_signed())};
  return std::nullopt;
}

}  // namespace

json::Value to_value(const Message& message) {
  ToValue t;
  t.o.set("jsonrpc", json::Value("2.0"));
  // `t` is passed as an lvalue, so the visit fills this very object and `t.o` can be moved out
  // afterwards.
  std::visit(t, message);
  return json::Value(std::move(t.o));
}

namespace {
// Writes the same text as to_text(to_value(message)) without building (and
// copying the params or result into) an intermediate value.
void append_id(std::string& out, const RequestId& id) {
  if (auto* n = std::get_if<std::int32_t>(&id.value))
    fmt::format_to(std::back_inserter(out), "{}", *n);
  else
    json::append_quoted(out, std::get<std::string>(id.value));
}

// Each overload starts with a comma because append_text has already written the opening brace and
// the "jsonrpc" member; append_text also adds the closing brace.
struct AppendText {
  std::string& out;
  void operator()(const Request& r) {
    out += ",\"id\":";
    append_id(out, r.id);
    out += ",\"method\":";
    json::append_quoted(out, r.method);
    params(r.params);
  }
  void operator()(const Notification& n) {
    out += ",\"method\":";
    json::append_quoted(out, n.method);
    params(n.params);
  }
  void operator()(const Response& r) {
    out += ",\"id\":";
    if (r.id)
      append_id(out, *r.id);
    else
      out += "null";
    if (r.error) {
      out += ",\"error\":{\"code\":";
      fmt::format_to(std::back_inserter(out), "{}", r.error->code);
      out += ",\"message\":";
      json::append_quoted(out, r.error->message);
      if (r.error->data) {
        out += ",\"data\":";
        json::append_text(out, *r.error->data);
      }
      out += '}';
    } else {
      out += ",\"result\":";
      if (r.result_text)
        out += *r.result_text;
      else if (r.result)
        json::append_text(out, *r.result);
      else
        out += "null";
    }
  }
  void params(const json::Value& p) {
    if (p.is_null()) return;
    out += ",\"params\":";
    json::append_text(out, p);
  }
};
}  // namespace

// Appends without clearing, so whatever `out` already holds stays in front of the message.
void append_text(std::string& out, const Message& message) {
  out += "{\"jsonrpc\":\"2.0\"";
  std::visit(AppendText{out}, message);
  out += '}';
}

std::string to_text(const Message& message) {
  std::string out;
  append_text(out, message);
  return out;
}

std::variant<Message, ResponseError> decode_message(std::string_view body) {
  if (json::count_values(body, kMaxJsonValues) > kMaxJsonValues)
    return ResponseError{error_code::ParseError,
                         fmt::format("Parse error: the message holds more than {} values", kMaxJsonValues), {}};
  json::ParseOptions opts;
  opts.max_depth = kMaxJsonDepth;
  auto parsed = json::parse(body, opts);
  if (!parsed) return ResponseError{error_code::ParseError, "Parse error: " + parsed.error().message(), {}};
  json::Value v = std::move(parsed).value();
  if (!v.is_object()) return invalid("Invalid request: a message must be a JSON object");
  json::Object& o = v.as_object();
  const json::Value* version = o.find("jsonrpc");
  if (!version || !version->is_string() || version->as_string() != "2.0")
    return invalid("Invalid request: \"jsonrpc\" must be \"2.0\"");
  json::Value params;
  // Moving the value out leaves the member itself in place, so the other pointers found in `o`
  // remain valid.
  if (json::Value* p = o.find("params")) params = std::move(*p);
  const json::Value* id = o.find("id");
  std::optional<RequestId> rid;
  // `id` tells whether the member is present and `rid` whether it is usable. With a method, no id
  // member means a notification, while "id": null is refused; without a method, a null id is
  // accepted and gives a response whose id is none.
  if (id && !id->is_null()) {
    rid = read_id(*id);
    if (!rid) return invalid("Invalid request: \"id\" must be a 32-bit integer or a string");
  }
  // The parsed value is ours: its parts are moved out, not copied.
  if (json::Value* m = o.find("method")) {
    if (!m->is_string()) return invalid("Invalid request: \"method\" must be a string");
    if (id) {
      if (!rid) return invalid("Invalid request: a request needs an id");
      return Message(Request{std::move(*rid), std::move(m->as_string()), std::move(params)});
    }
    return Message(Notification{std::move(m->as_string()), std::move(params)});
  }
  json::Value* result = o.find("result");
  json::Value* error = o.find("error");
  if (!id || (!result && !error)) return invalid("Invalid request: neither a request, a notification nor a response");
  Response r;
  r.id = rid;
  if (error) {
    ResponseError e;
    // A code or message that is missing or of the wrong type keeps its default, 0 or empty,
    // instead of failing the whole response.
    if (error->is_object()) {
      if (auto* c = error->as_object().find("code"); c && c->is_integer()) e.code = static_cast<std::int32_t>(c->kind() == json::Kind::Signed ? c->as_signed() : static_cast<std::int64_t>(c->as_unsigned()));
      if (auto* msg = error->as_object().find("message"); msg && msg->is_string()) e.message = msg->as_string();
      if (auto* d = error->as_object().find("data")) e.data = std::move(*d);
    }
    r.error = std::move(e);
  } else {
    r.result = std::move(*result);
  }
  return Message(std::move(r));
}

namespace {
// Longer than any id or method a client sends; a longer member is not kept.
constexpr std::size_t kMaxScannedMember = 1024;
}  // namespace

// All state lives in members, so a piece may end anywhere, even inside a string or between a
// backslash and the character it escapes.
void MessageHeadScanner::feed(std::string_view piece) {
  for (char c : piece) step(c);
}

void MessageHeadScanner::step(char c) {
  // Capturing comes before the state handling so that strings, nested brackets and the terminator
  // all land in `value_`. Growth stops at 1025 bytes, one over the limit, and that extra byte is
  // how end_member recognises a member that is too long.
  if (capture_ != Capture::None) {
    if (value_.size() <= kMaxScannedMember) value_ += c;
  }
  if (in_string_) {
    if (escape_) {
      escape_ = false;
    } else if (c == '\\') {
      escape_ = true;
      key_bad_ |= in_key_;  // "id" and "method" are written without escapes
    } else if (c == '"') {
      in_string_ = false;
      if (in_key_) {
        in_key_ = false;
        have_key_ = true;
      }
    } else if (in_key_) {
      // Eight characters are enough to tell "id" and "method" apart from other keys. A longer key
      // is marked bad, so its stored prefix is never compared.
      if (key_.size() < 8)
        key_ += c;
      else
        key_bad_ = true;
    }
    // Brackets, commas and colons inside a string are plain text and must not reach the switch
    // below.
    return;
  }
  switch (c) {
    case '"':
      in_string_ = true;
      // At depth 1 a string is a key only after the opening brace or a comma; after a colon it is
      // a value, so "method": "id" does not start an id capture.
      if (depth_ == 1 && expect_key_) {
        expect_key_ = false;
        in_key_ = true;
        key_bad_ = false;
        key_.clear();
      }
      return;
    case '{':
    case '[':
      if (depth_ == 0 && c == '{') expect_key_ = true;
      ++depth_;
      return;
    case '}':
    case ']':
      // The last member has no comma after it, so the closing bracket ends it.
      if (depth_ == 1) end_member();
      // A stray closing bracket must not wrap the unsigned depth around.
      if (depth_ > 0) --depth_;
      return;
    case ',':
      if (depth_ == 1) {
        end_member();
        expect_key_ = true;
      }
      return;
    case ':':
      if (depth_ == 1 && have_key_) {
        have_key_ = false;
        // Capture begins after this colon has been handled, so `value_` starts with the next
        // character. For {"id":7,"method":"x"} it holds "7," when the comma ends the member.
        if (!key_bad_ && key_ == "id") capture_ = Capture::Id;
        if (!key_bad_ && key_ == "method") capture_ = Capture::Method;
        value_.clear();
      }
      return;
    default: return;
  }
}

void MessageHeadScanner::end_member() {
  const Capture what = std::exchange(capture_, Capture::None);
  have_key_ = false;
  // The size includes the terminator, so the longest member kept is 1023 bytes, surrounding
  // whitespace counted.
  if (what == Capture::None || value_.empty() || value_.size() > kMaxScannedMember) return;
  value_.pop_back();  // the comma or bracket that ended it
  auto parsed = json::parse(value_);
  if (!parsed) return;
  if (what == Capture::Id) {
    if (!parsed->is_null()) id_ = read_id(*parsed);
  } else if (parsed->is_string()) {
    method_ = std::move(parsed->as_string());
  }
}

namespace {
constexpr std::size_t kParamsCut = 1024;

// The size test guarantees that text[1024] exists. If a three-byte character starts at byte 1023,
// byte 1024 is a continuation byte, so the cut moves back to 1023 and drops the character whole.
// The dots come on top of the limit.
std::string cut_text(std::string text) {
  if (text.size() > kParamsCut) {
    std::size_t n = kParamsCut;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // keep UTF-8 whole
    text.resize(n);
    text += "...";
  }
  return text;
}

std::string cut_params(const json::Value& params) { return cut_text(json::to_text(params)); }

// The params of "initialize" carry the client's environment variables: they
// keep their names, and their values only where a log may show them.
std::string request_params_text(const Request& r) {
  if (r.method != "initialize" || !r.params.is_object()) return cut_params(r.params);
  const json::Value* options = r.params.as_object().find("initializationOptions");
  const json::Value* vars = options && options->is_object() ? options->as_object().find("envVars") : nullptr;
  if (vars == nullptr || !vars->is_object()) return cut_params(r.params);
  // Masking works on a copy, because the request itself still needs the real values. The lookups
  // below cannot fail, since the same path was just checked on the original.
  json::Value params = r.params;
  json::Object& shown = params.as_object().find("initializationOptions")->as_object().find("envVars")->as_object();
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (!env::value_may_be_logged(shown[i].key)) shown[i].value = json::Value("<not logged>");
  // Cutting comes after masking, so the shortened text is taken from the masked copy.
  return cut_params(params);
}
}  // namespace

std::string debug_string(const Message& message) {
  if (auto* r = std::get_if<Request>(&message))
    return fmt::format("Request {{ id: {}, method: {:?}, params: {} }}", to_string(r->id), r->method,
                       request_params_text(*r));
  if (auto* n = std::get_if<Notification>(&message))
    return fmt::format("Notification {{ method: {:?}, params: {} }}", n->method, cut_params(n->params));
  const auto& r = std::get<Response>(message);
  std::string id = r.id ? to_string(*r.id) : "null";
  if (r.error) return fmt::format("Response {{ id: {}, error: {} {:?} }}", id, r.error->code, r.error->message);
  // Copies at most 1028 bytes of a possibly huge result. The four extra bytes keep a long text
  // above the 1024 limit, so cut_text still sees that it must shorten it and add the dots.
  if (r.result_text)
    return fmt::format("Response {{ id: {}, result: {} }}", id,
                       cut_text(r.result_text->substr(0, std::min(r.result_text->size(), kParamsCut + 4))));
  return fmt::format("Response {{ id: {}, result: {} }}", id, cut_params(r.result ? *r.result : json::Value()));
}

}  // namespace korvex::server
