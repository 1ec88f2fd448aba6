#pragma once
// One HTTPS exchange of the update client. Only https URLs are fetched,
// redirects included, so a redirect can never reach a local file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

enum class HttpFailure : std::uint8_t { None, Timeout, Connect, Tls, Stopped, Other };

struct HttpRequest {
  std::string url;
  std::optional<std::string> post_body;  // POST with this body, else GET
  std::vector<std::string> headers;      // "Name: value"
  std::chrono::milliseconds timeout{5000};
  std::optional<std::filesystem::path> ca_file;
};

struct HttpOutcome {
  HttpFailure failure = HttpFailure::None;
  std::string error;  // the client's text when `failure` is set
  long status = 0;
  // "ETag"-like headers are not needed; the check reads only the status.
};

// `on_body` receives the body as it arrives; returning false stops the
// exchange with HttpFailure::Stopped.
HttpOutcome http_exchange(const HttpRequest& request, const std::function<bool(std::string_view)>& on_body);

// Opens the HTTP library from `file` as the first exchange does: empty when
// it loads with every function the client calls, else the exchange's error
// text, which names the file.
std::string http_library_error(const char* file);

}  // namespace update
