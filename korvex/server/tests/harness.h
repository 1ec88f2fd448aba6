#pragma once
// The server's loop on its own thread over an in-memory connection; the
// test is the client and may look at the server's database between
// messages (every message before a sync() has been handled).

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "korvex/server/connection.h"
#include "korvex/server/server.h"
#include "support/json/parse.h"

namespace korvex::server::testing {

inline support::json::Value parse_json(std::string_view text) {
  auto v = support::json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : support::json::Value();
}

inline ServerConfig plain_config() {
  ServerConfig c;
  c.capabilities = parse_json(R"({"textDocumentSync":1})").as_object();
  c.name = "lumenar";
  c.label = "Lumenar";
  c.version = support::Version{1, 2, 3, 4};
  return c;
}

class Harness {
 public:
  // `encodings`: the client's general.positionEncodings.
  explicit Harness(std::string_view encodings = R"(["utf-8"])") : Harness(plain_config(), encodings) {}
  Harness(ServerConfig config, std::string_view encodings) : server_(std::move(config)) {
    auto [server_end, client_end] = Connection::memory();
    client_ = std::move(client_end);
    thread_ = std::thread([this, end = std::move(server_end)]() mutable {
      result_ = server_.run(end, Router{});
      end = {};
    });
    request("initialize", std::string(R"({"capabilities":{"general":{"positionEncodings":)") + std::string(encodings) + "}}}");
    client_.sender.send(Notification{"initialized", parse_json("{}")});
  }
  ~Harness() {
    request("shutdown", "null");
    client_.sender.send(Notification{"exit", support::json::Value()});
    thread_.join();
    EXPECT_TRUE(result_.ok()) << result_.error().message();
  }

  Server& server() { return server_; }

  // The server's answer (none after 60 s).
  std::optional<Response> request(std::string method, std::string_view params) {
    const std::int32_t id = next_id_++;
    client_.sender.send(Request{RequestId{id}, std::move(method), parse_json(params)});
    for (;;) {
      Message m;
      if (client_.receiver.recv_for(std::chrono::seconds(60), m) != support::channel::RecvStatus::Ok) return std::nullopt;
      if (auto* r = std::get_if<Response>(&m); r && r->id == RequestId{id}) return *r;
    }
  }
  // Sends and waits until it has been handled.
  void notify(std::string method, std::string_view params) {
    client_.sender.send(Notification{std::move(method), parse_json(params)});
    sync();
  }
  void sync() { request("test/sync", "null"); }

 private:
  Server server_;
  Connection client_;
  std::thread thread_;
  support::Status result_;
  std::int32_t next_id_ = 0;
};

}  // namespace korvex::server::testing
