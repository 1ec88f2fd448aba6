// The server in process over an in-memory connection: handshake, main loop,
// routing, the request and notification frames, initialization.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/server/connection.h"
#include "korvex/server/server.h"
#include "platform/fs/temp_dir.h"
#include "support/json/parse.h"
#include "support/json/write.h"
#include "support/log/log.h"

namespace korvex::server {
namespace {

namespace json = support::json;
using namespace std::chrono_literals;

json::Value J(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

ServerConfig config(std::string_view caps = R"({"textDocumentSync":1})") {
  ServerConfig c;
  c.capabilities = J(caps).as_object();
  c.name = "lumenar";
  c.label = "Lumenar";
  c.version = support::Version{1, 2, 3, 4};
  return c;
}

Request req(std::int32_t id, std::string method, std::string_view params = "null") {
  return Request{RequestId{id}, std::move(method), J(params)};
}
Notification note(std::string method, std::string_view params = "null") { return Notification{std::move(method), J(params)}; }

// The server's loop on a thread; the test is the client.
class Session {
 public:
  explicit Session(ServerConfig cfg, Router router = {}) {
    auto [server_end, client_end] = Connection::memory();
    client_ = std::move(client_end);
    thread_ = std::thread([this, cfg = std::move(cfg), router = std::move(router),
                           end = std::move(server_end)]() mutable {
      Server s(std::move(cfg));
      result_ = s.run(end, std::move(router));
      end = {};
    });
  }
  ~Session() {
    if (thread_.joinable()) (void)finish();
  }
  void send(Message m) { client_.sender.send(std::move(m)); }
  // The next message from the server, as text; "" after 10 s.
  std::string next() {
    Message m;
    if (client_.receiver.recv_for(10s, m) != support::channel::RecvStatus::Ok) return "";
    return to_text(m);
  }
  bool quiet() {
    Message m;
    return client_.receiver.recv_for(50ms, m) != support::channel::RecvStatus::Ok;
  }
  void handshake(std::string_view caps = "{}") {
    send(req(0, "initialize", std::string(R"({"capabilities":)") + std::string(caps) + "}"));
    EXPECT_TRUE(next().find("\"result\":{\"capabilities\"") != std::string::npos);
    send(note("initialized", "{}"));
  }
  support::Status finish() {
    client_.sender.reset();
    thread_.join();
    return result_;
  }
  // Waits for the loop to end with the input still open.
  support::Status wait() {
    thread_.join();
    return result_;
  }

 private:
  Connection client_;
  std::thread thread_;
  support::Status result_;
};

TEST(ServerLoop, HandshakeAndShutdownEnds) {
  struct Case {
    std::string name;
    std::vector<Message> messages;
    std::string error;  // "" : ends normally
  };
  const Case cases[] = {
      {"exit before initialize", {note("exit")}, "expected initialize request, got Notification { method: \"exit\", params: null }"},
      {"response before initialize", {Response::ok(RequestId{3}, nullptr)}, "expected initialize request, got Response { id: 3, result: null }"},
      {"second initialize", {req(1, "initialize", R"({"capabilities":{}})"), req(2, "initialize", R"({"capabilities":{}})")},
       "Expect initialized, got Request { id: 2, method: \"initialize\", params: {\"capabilities\":{}} }"},
      {"shutdown then a request",
       {req(1, "initialize", R"({"capabilities":{}})"), note("initialized"), req(2, "shutdown"), req(3, "x")},
       "unexpected message during shutdown: Request { id: 3, method: \"x\", params: null }"},
      {"shutdown then exit", {req(1, "initialize", R"({"capabilities":{}})"), note("initialized"), req(2, "shutdown"), note("exit")}, ""},
  };
  for (const auto& c : cases) {
    Session s(config());
    for (const auto& m : c.messages) s.send(m);
    // Queued messages are still delivered after the input closes.
    auto result = s.finish();
    if (c.error.empty())
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().message();
    else
      EXPECT_EQ(result.ok() ? "" : result.error().message(), c.error) << c.name;
  }
}

TEST(ServerLoop, ExitWaitRunsOutAndClosedInputWhileWaiting) {
  auto cfg = config();
  cfg.exit_wait = 50ms;
  Session s(std::move(cfg));
  s.handshake();
  s.send(req(5, "shutdown"));
  EXPECT_EQ(s.next(), R"({"jsonrpc":"2.0","id":5,"result":null})");
  auto r = s.wait();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "timed out waiting for exit notification");

  Session closed(config());
  closed.handshake();
  closed.send(req(5, "shutdown"));
  EXPECT_FALSE(closed.next().empty());
  auto r2 = closed.finish();
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().message(), "channel disconnected waiting for exit notification");
}

TEST(ServerLoop, RegistrationOnlyForClientsThatAllowIt) {
  const std::string dyn = R"({"textDocument":{"documentSymbol":{"dynamicRegistration":true}}})";
  for (std::string caps : {std::string("{}"), std::string(R"({"textDocument":{"documentSymbol":{"dynamicRegistration":false}}})"),
                           std::string(R"({"textDocument":{}})")}) {
    Session s(config());
    s.handshake(caps);
    s.send(req(1, "tarnwell/workspace/load", "{}"));
    EXPECT_NE(s.next().find("\"id\":1"), std::string::npos);
    s.send(note("tarnwell/project/didChangeConfiguration", "{}"));
    EXPECT_TRUE(s.quiet()) << caps;
  }
  Session s(config());
  s.handshake(dyn);
  // Project-group notifications trigger nothing.
  s.send(note("tarnwell/workspace/didCloseProjectGroup", R"({"projectGroup":{"uri":"file:///g.groupproj"}})"));
  s.send(note("tarnwell/workspace/didChangeToolchain",
              R"({"toolchain":{"id":"t","kind":"delphi","version":"11"}})"));
  EXPECT_NE(s.next().find(R"("id":0,"method":"client/registerCapability")"), std::string::npos);
  // An answer with an id never used, and one with an error, change nothing.
  s.send(Response::ok(RequestId{42}, nullptr));
  s.send(Response::fail(RequestId{0}, -1, "no"));
  s.send(req(2, "tarnwell/workspace/load", "{}"));
  EXPECT_NE(s.next().find(R"("id":1,"method":"client/unregisterCapability")"), std::string::npos);
  EXPECT_NE(s.next().find(R"("id":2,"error")"), std::string::npos);  // the body fails; still registered after
  EXPECT_EQ(s.next(),
            R"({"jsonrpc":"2.0","id":2,"method":"client/registerCapability","params":{"registrations":[{"id":"vellum-document-symbol","method":"textDocument/documentSymbol","registerOptions":{"documentSelector":[{"language":"pascal","scheme":"file"}]}}]}})");
  EXPECT_TRUE(s.finish().ok());
}

TEST(ServerLoop, RoutesGatedByDeclaredProviders) {
  // A provider declared false still routes; undeclared ones do not.
  Session s(config(R"({"textDocumentSync":1,"hoverProvider":false,"completionProvider":{}})"));
  s.handshake();
  s.send(req(1, "textDocument/hover", "{}"));
  EXPECT_EQ(s.next().find("-32601"), std::string::npos);
  s.send(req(2, "textDocument/definition", "{}"));
  EXPECT_NE(s.next().find("Method not found: textDocument/definition"), std::string::npos);
  s.send(req(3, "completionItem/resolve", R"({"label":"x","data":{"k":[1,2]}})"));
  EXPECT_EQ(s.next(), R"({"jsonrpc":"2.0","id":3,"result":{"label":"x","data":{"k":[1,2]}}})");
  s.send(req(4, "Initialize", "{}"));
  EXPECT_EQ(s.next(), R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found: Initialize"}})");
  s.send(req(5, "", "{}"));
  EXPECT_EQ(s.next(), R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: "}})");
  s.send(note("$/cancelRequest", R"({"id":1})"));
  s.send(note("tarnwell/workspace/didChangeProject", "{}"));
  EXPECT_TRUE(s.quiet());
  EXPECT_TRUE(s.finish().ok());
}

TEST(ServerLoop, LogRecordsForwardedAfterHandshake) {
  auto cfg = config();
  auto [tx, rx] = support::channel::unbounded<LogTraceParams>();
  cfg.log_receiver = std::move(rx);
  tx.send(LogTraceParams{"hello", std::nullopt});
  Session s(std::move(cfg));
  s.handshake();
  EXPECT_EQ(s.next(), R"({"jsonrpc":"2.0","method":"$/logTrace","params":{"message":"hello"}})");
  tx.send(LogTraceParams{"m", "v"});
  EXPECT_EQ(s.next(), R"({"jsonrpc":"2.0","method":"$/logTrace","params":{"message":"m","verbose":"v"}})");
  tx.reset();
  EXPECT_TRUE(s.finish().ok());
}

// ---- Frames ----------------------------------------------------------------

support::Result<NullResult> fail_canceled(Server&, json::Value) {
  return support::Error("inner").context(std::string(kCanceledText));
}
support::Result<NullResult> fail_context(Server&, json::Value) {
  return support::Error("lower").context("Failed to load project");
}
support::Result<NullResult> nothing(Server&, json::Value) { return NullResult{}; }
support::Result<NullResult> first(Server&, json::Value) { return support::Error("first"); }
support::Result<NullResult> canceled(Server&, json::Value) { return canceled_error(); }

TEST(RequestFrame, OutcomesBecomeResponses) {
  Router router;
  router.add_request_route("t/first", request_handler<&first>);
  router.add_request_route("t/first", request_handler<&nothing>);  // the second registration wins
  router.add_request_route("t/canceled", request_handler<&canceled>);
  router.add_request_route("t/wrapped", request_handler<&fail_canceled>);
  router.add_request_route("t/context", request_handler<&fail_context>);
  Server server(config());
  struct Case {
    std::string method, params, response;
  };
  const Case cases[] = {
      {"t/first", "{}", R"({"jsonrpc":"2.0","id":"s","result":null})"},
      {"t/canceled", "{}", R"({"jsonrpc":"2.0","id":"s","error":{"code":-32800,"message":"Request canceled"}})"},
      {"t/wrapped", "{}", R"({"jsonrpc":"2.0","id":"s","error":{"code":-32800,"message":"Request canceled"}})"},
      {"t/context", "{}", R"({"jsonrpc":"2.0","id":"s","error":{"code":-32603,"message":"Failed to load project"}})"},
  };
  for (const auto& c : cases) {
    Response r = router.dispatch_message(server, Request{RequestId{"s"}, c.method, J(c.params)});
    EXPECT_EQ(to_text(r), c.response) << c.method;
  }
}

TEST(RequestFrame, UnreadableParamsNeverReachTheBody) {
  // The server's own routes are registered by run().
  Session s(config());
  s.handshake();
  s.send(req(1, "initialize", R"({"processId":1})"));
  EXPECT_EQ(s.next(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params. missing field `capabilities`"}})");
  s.send(req(2, "tarnwell/toolchain/scan", "[]"));
  EXPECT_NE(s.next().find(R"("code":-32602,"message":"Invalid params. invalid type: sequence, expected unit")"),
            std::string::npos);
  EXPECT_TRUE(s.finish().ok());
}

TEST(NotificationFrame, BadParamsAreLoggedAndDropped) {
  support::log::Capture logs;
  Session s(config());
  s.handshake();
  s.send(note("$/setTrace", R"({"value":"loud"})"));
  s.send(note("tarnwell/workspace/didCloseProjectGroup", "{}"));
  s.send(note("tarnwell/workspace/didChangeProjectGroup", R"({"added":[],"removed":[]})"));
  EXPECT_TRUE(s.quiet());
  EXPECT_TRUE(s.finish().ok());
  auto errors = logs.messages(support::log::Level::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("Invalid params for method $/setTrace. ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("Invalid params for method tarnwell/workspace/didCloseProjectGroup. ", 0), 0u) << errors[1];
}

// ---- Initialize -------------------------------------------------------------

TEST(Initialize, PositionEncodingAndResult) {
  struct Case {
    std::string caps;
    PositionEncoding expected;
  };
  const Case cases[] = {
      {R"({"general":{"positionEncodings":["utf-16","utf-8"]}})", PositionEncoding::Utf8},
      {R"({"general":{"positionEncodings":["utf-8"]}})", PositionEncoding::Utf8},
      {R"({"general":{"positionEncodings":["utf-16"]}})", PositionEncoding::Utf16},
      {R"({"general":{"positionEncodings":[]}})", PositionEncoding::Utf16},
      {R"({"general":{"positionEncodings":["UTF-8"]}})", PositionEncoding::Utf16},
      {R"({"general":{}})", PositionEncoding::Utf16},
      {R"({})", PositionEncoding::Utf16},
  };
  for (const auto& c : cases) {
    Server s(config(R"({"textDocumentSync":1,"documentSymbolProvider":true,"hoverProvider":false})"));
    InitializeParams p;
    p.capabilities = J(c.caps);
    InitializeResult r = s.initialize(std::move(p));
    EXPECT_EQ(s.position_encoding(), c.expected) << c.caps;
    std::string enc = c.expected == PositionEncoding::Utf8 ? "utf-8" : "utf-16";
    // documentSymbolProvider is only ever registered dynamically.
    EXPECT_EQ(json::to_text(initialize_result_value(r)),
              R"({"capabilities":{"positionEncoding":")" + enc +
                  R"(","textDocumentSync":1,"hoverProvider":false},"serverInfo":{"name":"Lumenar","version":"1.2.3.4"}})")
        << c.caps;
  }
}

TEST(Initialize, ToolchainOptionsAndWarnings) {
  struct Case {
    std::string options;
    env::CompilerVersion version;
    std::string warning;  // "" : none
  };
  const Case cases[] = {
      {"null", env::CompilerVersion::Delphi12, ""},
      {R"({"toolchain":{"kind":"delphi","version":"11"}})", env::CompilerVersion::Delphi11, ""},
      {R"({"toolchain":{"kind":"fpc","version":"11"}})", env::CompilerVersion::Delphi12,
       "Unsupported toolchain kind: Fpc. Fallback to Delphi 12."},
      {R"({"toolchain":{"kind":"delphi","version":"Delphi 11"}})", env::CompilerVersion::Delphi12,
       "Failed to parse Delphi version string: Delphi 11. Fallback to Delphi 12."},
      {R"({"toolchain":{"kind":"delphi","version":"11.0"}})", env::CompilerVersion::Delphi12,
       "Failed to parse Delphi version string: 11.0. Fallback to Delphi 12."},
      {R"({"toolchain":{"kind":"delphi"}})", env::CompilerVersion::Delphi12,
       "Ignoring unreadable initialization options: missing field `version`"},
  };
  for (const auto& c : cases) {
    support::log::Capture logs;
    Server s(config());
    InitializeParams p;
    p.capabilities = J("{}");
    p.initialization_options = J(c.options);
    p.trace = TraceValue::Verbose;
    s.initialize(std::move(p));
    EXPECT_EQ(s.db().env_options().version, c.version) << c.options;
    EXPECT_EQ(s.db().env_options().platform, env::Platform::Win32);
    EXPECT_EQ(s.trace(), TraceValue::Verbose);
    auto warnings = logs.messages(support::log::Level::Warn);
    if (c.warning.empty()) {
      for (const auto& w : warnings) EXPECT_EQ(w.find("toolchain"), std::string::npos) << w;
    } else {
      bool found = false;
      for (const auto& w : warnings) found = found || w.rfind(c.warning, 0) == 0;
      EXPECT_TRUE(found) << c.options;
    }
  }
}

// ---- Messages and frames on the wire ------------------------------------------

TEST(DecodeMessage, KindsIdsAndRefusals) {
  struct Case {
    std::string body;
    std::string decoded;  // to_text of the message, or "<code>" of the refusal
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"7","method":"m"})", R"({"jsonrpc":"2.0","id":"7","method":"m"})"},
      {R"({"jsonrpc":"2.0","id":-2,"method":"m","params":[1]})", R"({"jsonrpc":"2.0","id":-2,"method":"m","params":[1]})"},
      {R"({"jsonrpc":"2.0","method":"n"})", R"({"jsonrpc":"2.0","method":"n"})"},
      {R"({"jsonrpc":"2.0","id":1,"result":null})", R"({"jsonrpc":"2.0","id":1,"result":null})"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"x"}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"x"}})"},
      {R"({"jsonrpc":"2.0","id":2147483648,"method":"m"})", "-32600"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", "-32600"},
      {R"({"jsonrpc":"1.0","id":1,"method":"m"})", "-32600"},
      {R"({"jsonrpc":"2.0","method":3})", "-32600"},
      {R"([1])", "-32600"},
      {R"({"jsonrpc":"2.0","id":1})", "-32600"},
      {"{", "-32700"},
      {std::string(257, '[') + std::string(257, ']'), "-32700"},
  };
  for (const auto& c : cases) {
    auto d = decode_message(c.body);
    if (auto* e = std::get_if<ResponseError>(&d))
      EXPECT_EQ(std::to_string(e->code), c.decoded) << c.body << ": " << e->message;
    else
      EXPECT_EQ(to_text(std::get<Message>(d)), c.decoded) << c.body;
  }
  // Too deep keeps its own answer; too many values are refused before the
  // parse would build them (about a hundred bytes each).
  auto deep = decode_message(std::string(257, '[') + std::string(257, ']'));
  EXPECT_NE(std::get<ResponseError>(deep).message.find("recursion limit exceeded"), std::string::npos);
  std::string wide = R"({"jsonrpc":"2.0","method":"m","params":[)";
  for (std::size_t i = 0; i < kMaxJsonValues; ++i) wide += "0,";
  wide += "0]}";
  auto refused = decode_message(wide);
  ASSERT_TRUE(std::holds_alternative<ResponseError>(refused));
  EXPECT_EQ(std::get<ResponseError>(refused).code, -32700);
  EXPECT_EQ(std::get<ResponseError>(refused).message, "Parse error: the message holds more than 8388608 values");
}

TEST(DebugString, CutsParamsAtOneKibibyte) {
  std::string big = "\"" + std::string(3000, 'x') + "\"";
  std::string text = debug_string(Message(req(1, "m", big)));
  EXPECT_LT(text.size(), 1200u);
  EXPECT_NE(text.find("id: 1, method: \"m\", params: \"xxx"), std::string::npos);
}

// The client's environment in "initialize": every name, and only the values
// a log may show; the update client's key is never one of them.
TEST(DebugString, InitializeShowsOnlyTheEnvironmentValuesALogMay) {
  const std::string params =
      R"({"initializationOptions":{"envVars":{"LUMENAR_CLI_PATH":"/r/bin/lumenar","BDS":"C:\\RAD",)"
      R"("SERVICE_TOKEN":"tok-2718","LUMENAR_UPDATE_CLIENT_KEY":"U2VjcmV0S2V5MDEy"}}})";
  std::string text = debug_string(Message(req(1, "initialize", params)));
  EXPECT_NE(text.find(R"("LUMENAR_CLI_PATH":"/r/bin/lumenar","BDS":"C:\\RAD","SERVICE_TOKEN":"<not logged>",)"
                      R"("LUMENAR_UPDATE_CLIENT_KEY":"<not logged>")"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("tok-2718"), std::string::npos) << text;
  EXPECT_EQ(text.find("U2VjcmV0S2V5MDEy"), std::string::npos) << text;
  // Another method's params are shown as they are.
  EXPECT_NE(debug_string(Message(req(2, "m", params))).find("tok-2718"), std::string::npos);
}

TEST(FrameReader, HeadersBodiesAndFaults) {
  struct Case {
    std::string input;
    std::vector<std::string> bodies;
    std::string error;  // "" : clean end after the bodies
  };
  const Case cases[] = {
      {"Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"{}", "[1]"}, ""},
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-LENGTH:  2 \r\n\r\n{}", {"{}"}, ""},
      {"Content-Length: 0\r\n\r\n", {""}, ""},
      {"Content-Length: 2\r\n\r\n{", {}, "Read only 1 of 2 bytes of a message body"},
      {"Content-Length: -1\r\n\r\n", {}, "invalid Content-Length header: \"-1\""},
      {"Content-Length: 99999999999999999999999\r\n\r\n", {}, "exceeds the limit"},
      {"garbage\r\n\r\n", {}, "malformed message header: \"garbage\""},
      {"\r\n", {}, "message header without Content-Length"},
      // A header line may be 8 KiB long, its carriage return included.
      {"X: " + std::string(8188, 'a') + "\r\nContent-Length: 2\r\n\r\n{}", {"{}"}, ""},
      {"X: " + std::string(8189, 'a') + "\r\nContent-Length: 2\r\n\r\n{}", {}, "message header line too long"},
      {"Content-Length: 2\r\n", {}, "input ended inside a message header"},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
    close(fds[1]);
    FrameReader reader(fds[0]);
    std::string body;
    std::vector<std::string> got;
    std::string error;
    for (;;) {
      auto r = reader.read_frame(body);
      if (!r) {
        error = r.error().message();
        break;
      }
      if (!*r) break;
      got.push_back(body);
    }
    close(fds[0]);
    EXPECT_EQ(got, c.bodies) << c.input;
    if (c.error.empty())
      EXPECT_EQ(error, "") << c.input;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.input << ": " << error;
  }
}

std::string framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// What a skipped body tells of itself: its top-level id and method only,
// wherever they stand and however the body is cut into pieces.
TEST(MessageHeadScanner, TopLevelIdAndMethodOnly) {
  struct Case {
    std::string body;
    std::optional<RequestId> id;
    std::string method;
  };
  const std::string big(5000, 'x');
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/didChange","params":{"text":")" + big + R"("}})",
       RequestId{7}, "textDocument/didChange"},
      {R"({"params":{"id":1,"method":"inner","x":[{"id":2}]},"method":"m","id":"a,b}"})", RequestId{"a,b}"}, "m"},
      {R"( { "id" : -3 , "method" : "m" } )", RequestId{-3}, "m"},
      {R"({"method":"textDocument/didChange","params":{"text":"\"id\":9,"}})", std::nullopt,
       "textDocument/didChange"},
      {R"({"jsonrpc":"2.0","id":null,"method":"m"})", std::nullopt, "m"},
      {R"({"i\u0064":5,"method":"m"})", std::nullopt, "m"},             // not as JSON-RPC writes it
      {R"({"id":4.5,"method":7})", std::nullopt, ""},                     // no valid id or method
      {R"({"id":")" + big + R"(","method":"m"})", std::nullopt, "m"},    // too long to be an id
      {R"([{"id":1,"method":"m"}])", std::nullopt, ""},                   // a batch: nothing at the top
      {R"({"id":12,"method":"m")", RequestId{12}, ""},                    // cut short: the method never ends
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.body.size()}) {
      MessageHeadScanner scanner;
      for (std::size_t i = 0; i < c.body.size(); i += piece) scanner.feed(std::string_view(c.body).substr(i, piece));
      EXPECT_EQ(scanner.id(), c.id) << c.body.substr(0, 80) << " in pieces of " << piece;
      EXPECT_EQ(scanner.method(), c.method) << c.body.substr(0, 80) << " in pieces of " << piece;
    }
  }
}

// A body above the budget is read through and thrown away; the frames after
// it are read as usual, and bodies within the budget never ask it.
TEST(FrameReader, ABodyAboveTheBudgetIsSkipped) {
  const std::string big = R"({"jsonrpc":"2.0","id":3,"method":"big","params":")" + std::string(3u << 20, 'y') + "\"}";
  const std::string input = framed("{}") + framed(big) + framed("[1]");
  int fd = memfd_create("frames", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  FrameReader reader(fd);
  int asked = 0;
  reader.set_budget([&] {
    ++asked;
    return std::uint64_t{2} << 20;
  });
  std::string body;
  std::vector<std::string> got;
  std::vector<std::optional<SkippedFrame>> skipped;
  for (;;) {
    auto r = reader.read_frame(body);
    ASSERT_TRUE(r.ok()) << r.error().message();
    if (!*r) break;
    got.push_back(body);
    skipped.push_back(reader.skipped());
  }
  close(fd);
  EXPECT_EQ(got, (std::vector<std::string>{"{}", "", "[1]"}));
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_FALSE(skipped[0]);
  EXPECT_FALSE(skipped[2]);
  ASSERT_TRUE(skipped[1]);
  EXPECT_EQ(skipped[1]->length, big.size());
  EXPECT_EQ(skipped[1]->limit, std::uint64_t{2} << 20);
  EXPECT_EQ(skipped[1]->id, RequestId{3});
  EXPECT_EQ(skipped[1]->method, "big");
}

// Ends the input and waits until the reader has seen its end (the incoming
// channel disconnects when the reader returns), so the test may close the
// descriptor the detached reader was reading.
void end_input(Connection& conn, int write_end) {
  close(write_end);
  Message m;
  while (conn.receiver.recv_for(10s, m) == support::channel::RecvStatus::Ok) {
  }
}

// The reader refills its 64 KiB buffer in the middle of the next header or
// body: every split point gives the same frames.
TEST(FrameReader, FramesSplitAcrossBufferRefills) {
  for (std::size_t k = 1; k <= 26; ++k) {
    // "Content-Length: 655xx\r\n\r\n" is 25 bytes: the second frame starts k
    // bytes before the refill.
    const std::string first(65536 - 25 - k, 'x');
    ASSERT_EQ(framed(first).size(), 65536 - k);
    const std::string input = framed(first) + framed("{}") + framed("[1]");
    int fd = memfd_create("frames", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    FrameReader reader(fd);
    std::vector<std::string> got;
    std::string body;
    for (;;) {
      auto r = reader.read_frame(body);
      ASSERT_TRUE(r.ok()) << "k=" << k << ": " << r.error().message();
      if (!*r) break;
      got.push_back(body);
    }
    close(fd);
    EXPECT_EQ(got, (std::vector<std::string>{first, "{}", "[1]"})) << "k=" << k;
  }
}

// The text written for a message is exactly its JSON value's text.
TEST(MessageText, MatchesTheValueForm) {
  Response no_result;
  no_result.id = RequestId{4};
  Response with_data = Response::fail(RequestId{"e"}, -1, "bad");
  with_data.error->data = J(R"({"d":[1,"two"]})");
  const Message messages[] = {
      Request{RequestId{"a\"b\\c"}, "m/x", J(R"({"k":[1,-2,3.5,"\u00e9\u0001"],"e":{}})")},
      Request{RequestId{-7}, "m", J("null")},
      Notification{"$/n", J("[]")},
      Notification{"n\u2028", J("null")},
      Response::ok(RequestId{3}, J(R"({"x":null,"y":"\n"})")),
      Response::ok(RequestId{3}, J("null")),
      no_result,
      Response::fail(std::nullopt, error_code::ParseError, "Parse error: \"x\"\n\x01"),
      with_data,
  };
  for (const auto& m : messages) {
    std::string out = "prefix";
    append_text(out, m);
    EXPECT_EQ(out, "prefix" + json::to_text(to_value(m)));
    EXPECT_EQ(to_text(m), json::to_text(to_value(m)));
  }
}

// Frames of one read() reach the loop before the reader waits for the rest
// of an unfinished frame; everything the loop sends comes out whole and in
// order, through batches, gathered writes and an answer larger than the
// pipe and the writer's kept buffer.
TEST(Connection, BatchedFramesInBothDirections) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto [conn, io] = open_connection(in[0], out[1]);

  const std::string last = R"({"jsonrpc":"2.0","method":"c"})";
  const std::string head = framed(R"({"jsonrpc":"2.0","method":"a"})") + framed(R"({"jsonrpc":"2.0","id":1,"method":"b"})") +
                           framed(last).substr(0, 30);
  ASSERT_EQ(write(in[1], head.data(), head.size()), ssize_t(head.size()));
  Message m;
  ASSERT_EQ(conn.receiver.recv_for(10s, m), support::channel::RecvStatus::Ok);
  EXPECT_EQ(to_text(m), R"({"jsonrpc":"2.0","method":"a"})");
  ASSERT_EQ(conn.receiver.recv_for(10s, m), support::channel::RecvStatus::Ok);
  EXPECT_EQ(to_text(m), R"({"jsonrpc":"2.0","id":1,"method":"b"})");
  const std::string rest = framed(last).substr(30);
  ASSERT_EQ(write(in[1], rest.data(), rest.size()), ssize_t(rest.size()));
  ASSERT_EQ(conn.receiver.recv_for(10s, m), support::channel::RecvStatus::Ok);
  EXPECT_EQ(to_text(m), last);

  std::vector<std::string> sent;
  std::thread client([&sent, fd = out[0]] {
    FrameReader reader(fd);
    std::string body;
    while (reader.read_frame(body).value_or(false)) sent.push_back(body);
  });
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string text = i == 1500 ? std::string(3 << 20, 'z') : std::string(std::size_t(i % 50), 'y');
    Message out_m = Response::ok(RequestId{i}, json::Value(std::move(text)));
    expected.push_back(to_text(out_m));
    ASSERT_TRUE(conn.sender.send(std::move(out_m)));
  }
  end_input(conn, in[1]);
  conn = {};
  EXPECT_TRUE(io.finish(10s).ok());
  close(out[1]);
  client.join();
  EXPECT_EQ(sent.size(), expected.size());
  EXPECT_TRUE(sent == expected);
  close(in[0]);
  close(out[0]);
}

// Several threads send in turn, each message after the one before it (a
// baton passed between threads). Sends race the writer thread: a sender
// writes itself when the output is idle, queues behind a writer that is
// busy or has messages on their way, hands bodies above the direct limit
// to the writer, and leaves it the rest of a frame the pipe took only in
// part. The client reads slowly at times so the pipe fills.
// Every frame must arrive whole and in the baton's order.
TEST(Connection, SendersOnManyThreadsKeepFramesWholeAndInOrder) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // A one-page pipe: a sender's write of a larger frame is cut short (the
  // writer thread writes the rest) or refused outright when the pipe is full.
  ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
  auto [conn, io] = open_connection(in[0], out[1]);

  constexpr int kThreads = 4, kMessages = 4000;
  auto body_size = [](int seq) -> std::size_t {
    if (seq % 151 == 0) return kDirectWriteBytes + 1 + std::size_t(seq % 7);  // handed to the writer
    if (seq % 37 == 0) return 20000;
    return std::size_t(seq % 40);
  };

  std::vector<int> seen;
  std::string fault;
  std::thread client([&, fd = out[0]] {
    FrameReader reader(fd);
    std::string body;
    while (reader.read_frame(body).value_or(false)) {
      auto decoded = decode_message(body);
      auto* m = std::get_if<Message>(&decoded);
      auto* n = m ? std::get_if<Notification>(m) : nullptr;
      if (!n || !n->params.is_object() || !n->params.as_object().find("seq")) {
        fault = "not a whole message: " + body.substr(0, 200);
        return;
      }
      const int seq = static_cast<int>(n->params.as_object().find("seq")->as_unsigned());
      if (n->params.as_object().find("pad")->as_string().size() != body_size(seq)) {
        fault = "message " + std::to_string(seq) + " lost part of its body";
        return;
      }
      seen.push_back(seq);
      if (seq % 500 == 0) std::this_thread::sleep_for(20ms);
    }
  });

  std::atomic<int> baton{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t, tx = conn.sender] {
      for (;;) {
        int seq = baton.load();
        while (seq < kMessages && seq % kThreads != t) {
          std::this_thread::yield();
          seq = baton.load();
        }
        if (seq >= kMessages) return;
        json::Object params;
        params.set("seq", seq);
        params.set("pad", std::string(body_size(seq), 'p'));
        EXPECT_TRUE(tx.send(Notification{"t", json::Value(std::move(params))}));
        baton.store(seq + 1);
      }
    });
  }
  for (auto& t : senders) t.join();
  end_input(conn, in[1]);
  conn = {};
  EXPECT_TRUE(io.finish(10s).ok());
  close(out[1]);
  client.join();
  EXPECT_EQ(fault, "");
  std::vector<int> expected(kMessages);
  for (int i = 0; i < kMessages; ++i) expected[std::size_t(i)] = i;
  EXPECT_TRUE(seen == expected) << "got " << seen.size() << " messages";
  close(in[0]);
  close(out[0]);
}

// A client that writes all its input before it reads anything: the
// reader's answers to undecodable bodies fill the output pipe, yet the
// reader must keep reading (its answers wait for the writer thread), or
// the client and the server would wait on each other for ever.
TEST(Connection, ReaderAnswersNeverStopItReading) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto [conn, io] = open_connection(in[0], out[1]);

  constexpr int kBodies = 3000;  // ~100 bytes of answer each: well past a pipe's 64 KiB
  std::string input;
  for (int i = 0; i < kBodies; ++i) input += framed("not json");
  input += framed(R"({"jsonrpc":"2.0","method":"last"})");
  std::atomic<bool> written{false};
  std::thread client_writes([&, fd = in[1]] {
    std::size_t at = 0;
    while (at < input.size()) {
      ssize_t n = write(fd, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += std::size_t(n);
    }
    written = true;
  });
  // The whole input is taken in while nobody reads the output.
  Message m;
  EXPECT_EQ(conn.receiver.recv_for(10s, m), support::channel::RecvStatus::Ok);
  for (int i = 0; i < 500 && !written; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(written) << "the reader stopped reading while its answers could not be written";

  int answers = 0;
  std::thread client_reads([&answers, fd = out[0]] {
    FrameReader reader(fd);
    std::string body;
    while (reader.read_frame(body).value_or(false))
      if (body.find("-32700") != std::string::npos) ++answers;
  });
  client_writes.join();
  end_input(conn, in[1]);
  conn = {};
  EXPECT_TRUE(io.finish(10s).ok());
  close(out[1]);
  client_reads.join();
  EXPECT_EQ(answers, kBodies);
  close(in[0]);
  close(out[0]);
}

// A client that reads nothing for a while: the sender's own writes fill
// the pipe and must not wait on it (what does not fit goes to the writer
// thread, up to kMaxQueuedBytes), so the sending thread gets through all
// its sends while nobody reads. The writer then meets a queue of more frames than one gathered
// write may carry, and short writes. Everything arrives whole and in order.
TEST(Connection, SendsNeverWaitOnAClientThatDoesNotRead) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto [conn, io] = open_connection(in[0], out[1]);

  constexpr int kMessages = 2500;  // about 250 KB: several pipes' worth
  std::vector<std::string> expected;
  std::atomic<bool> sent{false};
  std::thread server([&, tx = conn.sender] {
    for (int i = 0; i < kMessages; ++i) {
      std::string text = i == 1234 ? std::string(300000, 'q') : std::string(std::size_t(40 + i % 90), 'y');
      Message m = Response::ok(RequestId{i}, json::Value(std::move(text)));
      expected.push_back(to_text(m));
      EXPECT_TRUE(tx.send(std::move(m)));
    }
    sent = true;
  });
  for (int i = 0; i < 1000 && !sent; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(sent) << "a send waited on the client";

  std::vector<std::string> got;
  std::thread client([&got, fd = out[0]] {
    FrameReader reader(fd);
    std::string body;
    while (reader.read_frame(body).value_or(false)) got.push_back(body);
  });
  server.join();
  end_input(conn, in[1]);
  conn = {};
  EXPECT_TRUE(io.finish(10s).ok());
  close(out[1]);
  client.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  close(in[0]);
  close(out[0]);
}

// A client that stops reading for good: once kMaxQueuedBytes wait for the
// writer, the sender waits too, instead of queueing without end. When the
// client reads again, everything arrives whole and in order.
TEST(Connection, ASenderWaitsWhileTooMuchIsQueued) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto [conn, io] = open_connection(in[0], out[1]);

  constexpr std::size_t kBody = std::size_t{1} << 20;
  const int messages = static_cast<int>(kMaxQueuedBytes / kBody) * 3;
  std::atomic<int> sent{0};
  std::thread server([&, tx = conn.sender] {
    for (int i = 0; i < messages; ++i) {
      EXPECT_TRUE(tx.send(Response::ok(RequestId{i}, json::Value(std::string(kBody, 'q')))));
      sent = i + 1;
    }
  });
  // Until the sender has stopped for a while.
  int seen = -1;
  for (int still = 0; still < 5;) {
    std::this_thread::sleep_for(100ms);
    const int now = sent.load();
    still = now == seen ? still + 1 : 0;
    seen = now;
  }
  EXPECT_LT(seen, messages) << "the sender never waited";
  EXPECT_LE(static_cast<std::size_t>(seen) * kBody, kMaxQueuedBytes + 4 * kBody);

  int got = 0;
  bool in_order = true;
  std::thread client([&, fd = out[0]] {
    FrameReader reader(fd);
    std::string body;
    while (reader.read_frame(body).value_or(false)) {
      in_order = in_order && body.find("\"id\":" + std::to_string(got) + ",") != std::string::npos &&
                 body.size() > kBody;
      ++got;
    }
  });
  server.join();
  end_input(conn, in[1]);
  conn = {};
  EXPECT_TRUE(io.finish(10s).ok());
  close(out[1]);
  client.join();
  EXPECT_EQ(got, messages);
  EXPECT_TRUE(in_order);
  close(in[0]);
  close(out[0]);
}

// An output that refuses writes that do not wait (a regular file): sends
// fall back to the writer thread and still arrive whole and in order.
TEST(Connection, OutputWithoutNonWaitingWritesGoesThroughTheWriter) {
  platform::fs::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/out";
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  auto [conn, io] = open_connection(in[0], file);
  std::vector<std::string> expected;
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    Message m = Response::ok(RequestId{i}, json::Value(std::string(std::size_t(i), 'f')));
    expected.push_back(to_text(m));
    if (!conn.sender.send(std::move(m))) ++refused;
  }
  EXPECT_EQ(refused, 0);
  end_input(conn, in[1]);
  conn = {};
  EXPECT_TRUE(io.finish(10s).ok());
  close(file);
  close(in[0]);
  int back = open(path.c_str(), O_RDONLY);
  ASSERT_GE(back, 0);
  FrameReader reader(back);
  std::vector<std::string> got;
  std::string body;
  while (reader.read_frame(body).value_or(false)) got.push_back(body);
  close(back);
  EXPECT_TRUE(got == expected) << "got " << got.size() << " frames";
}

TEST(Connection, ClosedOutputIsASendError) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  signal(SIGPIPE, SIG_IGN);
  close(out[0]);  // nobody reads the output
  auto [conn, io] = open_connection(in[0], out[1]);
  conn.sender.send(note("x"));
  // The writer stops at its failed write; later sends fail.
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = !conn.sender.send(note("y"));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(failed);
  end_input(conn, in[1]);
  conn = {};
  auto status = io.finish(1s);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message().find("failed to write a message"), std::string::npos);
  close(in[0]);
  close(out[1]);
}

}  // namespace
}  // namespace korvex::server

namespace korvex::server {
namespace {

support::Result<NullResult> cancelled_query(Server&, json::Value) {
  auto r = with_analysis([]() -> int { engine::Cancelled::raise(engine::Cancelled::PendingWrite); });
  if (!r) return std::move(r).error();
  return NullResult{};
}

TEST(RequestFrame, EngineCancellationInABodyAnswersRequestCanceled) {
  Router router;
  router.add_request_route("t/q", request_handler<&cancelled_query>);
  Server server(config());
  EXPECT_EQ(to_text(router.dispatch_message(server, Request{RequestId{1}, "t/q", J("null")})),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32800,"message":"Request canceled"}})");
  auto ok = with_analysis([] { return 5; });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 5);
}

}  // namespace
}  // namespace korvex::server
