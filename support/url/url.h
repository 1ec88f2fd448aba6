#pragma once
// Absolute URLs parsed and serialised by the WHATWG URL Standard (no base
// URL), and the conversion between absolute file paths and file: URLs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace support::url {

class Url {
 public:
  // Fails with the reason: "empty host", "invalid international domain
  // name", "invalid port number", "invalid IPv4 address", "invalid IPv6
  // address", "invalid domain character", "relative URL without a base",
  // "URLs more than 4 GB are not supported".
  static support::Result<Url> parse(std::string_view input);

  // The serialisation ("href").
  const std::string& str() const { return href_; }

  const std::string& scheme() const { return scheme_; }  // lower case, no ":"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Serialised host ("example.com", "127.0.0.1", "[::1]", "" for file:
  // URLs without one); none when the URL has no authority.
  const std::optional<std::string>& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/a/b", or the opaque path of "mailto:x".
  std::string path() const;
  const std::vector<std::string>& path_segments() const { return path_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;
  void serialise();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// How file paths are spelled.
enum class PathStyle : std::uint8_t {
  Posix,    // "/a/b"; every other byte is part of a name
  Windows,  // "C:\a\b" (or "C:/a/b"), "\\server\share\a"
};

// The file: URL of an absolute path; none for a relative path (and, in the
// Windows style, for "\a", "C:a" and device paths "\\?\", "\\.\"). Bytes
// outside the path characters are percent-encoded, so names holding "%",
// "#", "?" or bytes that are not UTF-8 survive the round trip.
std::optional<Url> url_from_file_path(std::string_view path, PathStyle style = PathStyle::Posix);

// The absolute path of a file: URL; none for another scheme, a URL with a
// query or fragment, a host in the Posix style (other than none), an encoded
// separator or NUL inside a name, or (Windows) a path without a drive that
// has no host either.
std::optional<std::string> file_path_from_url(const Url& url, PathStyle style = PathStyle::Posix);

// Whether a link written by a user (a documentation comment) may be put
// into a page as it stands: an http, https or mailto URL, or one without a
// scheme (relative, in-site, a fragment). Any other scheme ("javascript:",
// "data:", "file:", ...) is refused. The scheme is found as a browser finds
// it: surrounding blanks and control characters, and tabs and line ends
// anywhere, are ignored, and letter case does not count.
bool is_safe_link(std::string_view href);

}  // namespace support::url
