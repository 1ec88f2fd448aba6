/*
 * Runs one HTTPS transfer through libcurl, whose functions are bound by name at run time. The
 * first http_exchange loads the library into a table that later calls share. Each call then sets
 * up its own handle, passes body chunks to the caller's callback through a Sink, and folds
 * libcurl's result code into an HttpFailure with a text. An HTTP status such as 404 is not a
 * failure here, so callers have to look at the status as well.
 */
#include "update/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "support/core/shared_library.h"

namespace update {
namespace {

// The HTTP library and everything it links (TLS, compression, name
// resolution, directories: some thirty libraries) is loaded on the first
// exchange, not at every start of the program: most commands never go online.
struct CurlApi {
  // decltype takes each signature from curl's header without evaluating the name, so these members
  // create no link-time need for the library.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  std::string error;  // why the library could not be loaded
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

CurlApi load_curl_api(const char* file) {
  CurlApi a;
  support::SharedLibrary lib(file);
  lib.bind(a.global_init, "curl_global_init");
  lib.bind(a.easy_init, "curl_easy_init");
  lib.bind(a.easy_cleanup, "curl_easy_cleanup");
  lib.bind(a.easy_setopt, "curl_easy_setopt");
  lib.bind(a.easy_perform, "curl_easy_perform");
  lib.bind(a.easy_getinfo, "curl_easy_getinfo");
  lib.bind(a.easy_strerror, "curl_easy_strerror");
  lib.bind(a.slist_append, "curl_slist_append");
  lib.bind(a.slist_free_all, "curl_slist_free_all");
  if (lib.ok()) {
    a.global_init(CURL_GLOBAL_DEFAULT);
  } else {
    a.error = "cannot load the HTTP client: " + lib.error();
  }
  return a;
}

// The local static is initialised once, even when several threads make their first exchange
// together. A failed load is kept too: later exchanges report the same error and do not try again.
const CurlApi& curl_api() {
  static const CurlApi api = load_curl_api(kCurlLibrary);
  return api;
}

struct Sink {
  const std::function<bool(std::string_view)>* on_body;
  bool stopped = false;
};

// libcurl treats a return value other than n as a write error, which classify would turn into
// Other. The stopped flag lets http_exchange tell a caller's refusal from a real failure.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (!(*sink->on_body)(std::string_view(data, n))) {
    sink->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

HttpFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return HttpFailure::Tls;
    default: return HttpFailure::Other;
  }
}

}  // namespace

std::string http_library_error(const char* file) { return load_curl_api(file).error; }

HttpOutcome http_exchange(const HttpRequest& request, const std::function<bool(std::string_view)>& on_body) {
  const CurlApi& api = curl_api();
  HttpOutcome out;
  if (!api.error.empty()) {
    out.failure = HttpFailure::Other;
    out.error = api.error;
    return out;
  }
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) {
    out.failure = HttpFailure::Other;
    out.error = "cannot start the HTTP client";
    return out;
  }
  CURL* c = curl.get();
  Sink sink{&on_body};
  char error[CURL_ERROR_SIZE] = {0};
  api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // This limits the whole transfer, body included, not just the connection. libcurl reads 0 as no
  // limit.
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (request.ca_file) api.easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  if (request.post_body) {
    api.easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the body, so the request must stay unchanged
    // until easy_perform returns. The explicit size lets the body hold zero bytes.
    api.easy_setopt(c, CURLOPT_POSTFIELDS, request.post_body->data());
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
  }
  curl_slist* headers = nullptr;
  for (const std::string& h : request.headers) headers = api.slist_append(headers, h.c_str());
  // The handle only borrows the header list, so this owner has to live past easy_perform.
  std::unique_ptr<curl_slist, decltype(api.slist_free_all)> header_list(headers, api.slist_free_all);
  if (headers) api.easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = api.easy_perform(c);
  // Read even after a failure: a transfer stopped in mid-body still reports the status it
  // received, and 0 means that no response came.
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (code != CURLE_OK) {
    out.failure = sink.stopped ? HttpFailure::Stopped : classify(code);
    out.error = error[0] != '\0' ? std::string(error) : std::string(api.easy_strerror(code));
  }
  return out;
}

}  // namespace update
