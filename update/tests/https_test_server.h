#pragma once
// A small HTTPS server on 127.0.0.1 for the update client's tests: a fresh
// self-signed certificate per server, one connection at a time, answers
// from a handler.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace update::testing {

struct TestRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct TestResponse {
  int status = 200;
  std::map<std::string, std::string> headers;
  std::string body;
  std::uint64_t repeat = 1;  // the body is sent this many times (large bodies, little memory)
  bool stall = false;  // never answer; held until the client closes the connection
  // Sent as it is in place of the status line, headers and body (answers
  // of any shape, for the fuzz target); the connection closes after it.
  std::optional<std::string> raw;
};

class HttpsTestServer {
 public:
  explicit HttpsTestServer(std::function<TestResponse(const TestRequest&)> handler);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // PEM of the server's certificate, to trust it.
  const std::string& ca_file() const { return ca_file_; }
  int requests() const { return requests_.load(); }

 private:
  void serve();

  std::function<TestResponse(const TestRequest&)> handler_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string ca_file_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// An Ed25519 key made for the test run, standing in for the update
// service's signing key.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::array<std::uint8_t, 32> public_key() const;
  std::array<std::uint8_t, 64> sign(std::string_view message) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY
};

// A port with nothing listening on it (bound, then closed).
int closed_port();

}  // namespace update::testing
