/*
 * Provides an HTTPS server on the loopback address for tests, plus a port where nothing listens
 * and an Ed25519 key for signing test data. The constructor makes a self-signed certificate,
 * writes it out as the CA file a client should trust, and starts a thread that runs serve. That
 * thread takes one connection at a time, parses one request, asks the handler for a response and
 * closes. The handler therefore runs outside the test's own thread, and state that both use needs
 * synchronisation.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace update::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Returns false when the peer closes or fails before the request is complete. Reads need not match
// message borders, so body bytes that arrive along with the head are kept and only the rest is
// read afterwards.
bool read_request(SSL* ssl, TestRequest& out) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0 || data.size() > (1 << 20)) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const auto sp1 = first.find(' ');
  const auto sp2 = first.find(' ', sp1 + 1);
  out.method = first.substr(0, sp1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
  // position 4, "/a".
  out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // line_end stands on the line break before the next header. The last header has no break after
  // it, because head stops before the blank line, so find gives npos and the loop ends.
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Header names ignore case in HTTP, so they are stored in lower case and handlers must look
    // them up that way. A repeated header keeps its last value.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    out.headers[name] = value;
  }
  out.body = data.substr(head_end + 4);
  const auto length = out.headers.find("content-length");
  const std::size_t want = length == out.headers.end() ? 0 : std::stoul(length->second);
  while (out.body.size() < want) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    out.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all(SSL* ssl, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // SSL_write takes an int length, so each call is capped at 1 MiB to keep the cast in range for
    // large bodies.
    const int n = SSL_write(ssl, data.data() + done, static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 20)));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

HttpsTestServer::HttpsTestServer(std::function<TestResponse(const TestRequest&)> handler)
    : handler_(std::move(handler)) {
  // A client that stops reading mid-body must not kill the test process.
  ::signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/lumenar-https-XXXXXX";
  check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
  dir_ = tmpl;

  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(key != nullptr, "keygen");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour before now to an hour after, so the certificate serves a single run.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer equals the subject, which makes the certificate self-signed and lets the same PEM
  // file act as its CA.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // Clients check an IP address in the URL against IP entries of the alternative names, so the
  // address has to be listed there. CA:TRUE marks the certificate as fit to be its own issuer.
  for (const char* ext : {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
    const std::string text = ext;
    const auto eq = text.find('=');
    X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &v3, text.substr(0, eq).c_str(), text.substr(eq + 1).c_str());
    check(e != nullptr, "extension");
    X509_add_ext(cert, e, -1);
    X509_EXTENSION_free(e);
  }
  // Signing comes after the extensions because the signature covers them.
  check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
  ca_file_ = dir_ + "/ca.pem";
  std::FILE* f = std::fopen(ca_file_.c_str(), "w");
  check(f != nullptr, "ca file");
  PEM_write_X509(f, cert);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(ctx != nullptr, "SSL_CTX_new");
  check(SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1, "use cert");
  // The context holds its own references to the certificate and the key, so the local ones can go.
  X509_free(cert);
  EVP_PKEY_free(key);
  ctx_ = ctx;

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  check(listen_fd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, so the system picks a free one, and getsockname reads back which.
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since serve uses the context and the listening socket at once.
  thread_ = std::thread([this] { serve(); });
}

// The flag and the shutdown end the accept loop. The join must come before the socket and the
// context are released, because the thread uses both.
HttpsTestServer::~HttpsTestServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

void HttpsTestServer::serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stopping_ even when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      TestRequest request;
      while (!stopping_ && read_request(ssl, request)) {
        // Counted before the handler runs, so a client that has its response finds the request
        // already included.
        ++requests_;
        const TestResponse response = handler_(request);
        if (response.stall) {
          // Held until the client gives up and closes, or the server stops.
          while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char c;
            if (SSL_read(ssl, &c, 1) <= 0) break;
          }
          break;
        }
        // Sent exactly as given, with no status line or length added, so a test can produce
        // malformed or cut-off responses.
        if (response.raw) {
          write_all(ssl, *response.raw);
          break;
        }
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\n";
        for (const auto& [k, v] : response.headers) head += k + ": " + v + "\r\n";
        // The length covers all repeats: a 1000-byte body with repeat 3 announces 3000. Large
        // downloads thus need only one copy of the body in memory. HEAD gets the same length but
        // no body.
        head += "Content-Length: " + std::to_string(response.body.size() * response.repeat) +
                "\r\nConnection: close\r\n\r\n";
        if (write_all(ssl, head) && request.method != "HEAD")
          for (std::uint64_t i = 0; i < response.repeat && write_all(ssl, response.body); ++i) {
          }
        break;
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    // OpenSSL's error queue belongs to the thread, so what a failed handshake leaves there would
    // otherwise carry over to the next connection.
    ERR_clear_error();
  }
}

// Binding to port 0 reserves a free port and closing releases it again. Nothing ever listened
// there, so a connection is refused unless another program takes the port meanwhile.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (key_ == nullptr) throw std::runtime_error("cannot make an Ed25519 key");
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::array<std::uint8_t, 32> SigningKey::public_key() const {
  std::array<std::uint8_t, 32> pub{};
  std::size_t len = pub.size();
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), pub.data(), &len);
  return pub;
}

std::array<std::uint8_t, 64> SigningKey::sign(std::string_view message) const {
  std::array<std::uint8_t, 64> sig{};
  std::size_t len = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument is null because Ed25519 does its own hashing. It also signs only whole
  // messages, hence the single EVP_DigestSign call in place of update and final steps.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
  EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return sig;
}

}  // namespace update::testing
