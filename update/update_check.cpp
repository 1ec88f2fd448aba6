/*
 * Runs an update check from request to response. check_for_updates posts a request, collects at
 * most 1 MiB of answer, parses it and verifies the signature of each offer present before using
 * its fields. keep_offer then drops releases of another application or of no newer version, and
 * the minor update, or else the major one, gets a release-notes page and an installer lookup.
 * Transfer, parse and signature failures end the check with an error, while a page that cannot be
 * written only leaves its path unset. The Markdown renderer is a shared library opened on first
 * use.
 */
#include "update/update_check.h"

#include <md4c-html.h>

#include <chrono>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "platform/fs/local_file.h"
#include "support/core/name_hash.h"
#include "support/core/shared_library.h"
#include "support/json/write.h"
#include "support/log/log.h"
#include "update/hex.h"
#include "update/http_client.h"
#include "update/update_errors.h"
#include "update/update_request.h"

namespace update {
namespace {

using namespace korvex::server;

constexpr std::string_view kUpdateCheckLog = "update";
constexpr std::string_view kCheckPath = "/v1/updates/check";
// An answer of exactly 1,048,576 bytes still passes; the limit keeps an endless answer from
// filling memory.
constexpr std::size_t kMaxAnswer = 1 << 20;

constexpr std::string_view kReleaseNotesTemplate =
    "<!DOCTYPE html>\r\n"
    "<html lang=\"en\">\r\n"
    "<head>\r\n"
    "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\r\n"
    "<meta charset=\"utf-8\">\r\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
    "<title>Release Notes</title>\r\n"
    "<style>\r\n"
    ":root {\r\n"
    "  --background: #f5f6f8;\r\n"
    "  --text: #1f2328;\r\n"
    "  --text-muted: #4d5560;\r\n"
    "  --text-faint: #7a828c;\r\n"
    "  --accent: #2f6fdb;\r\n"
    "  --border: #d8dde3;\r\n"
    "}\r\n"
    "body {\r\n"
    "  margin: 0;\r\n"
    "  padding: 24px;\r\n"
    "  background: var(--background);\r\n"
    "  color: var(--text);\r\n"
    "  font-family: -apple-system, \"Segoe UI\", Roboto, \"Helvetica Neue\", Arial, sans-serif;\r\n"
    "  line-height: 1.5;\r\n"
    "}\r\n"
    ".container {\r\n"
    "  max-width: 900px;\r\n"
    "  margin: 0 auto;\r\n"
    "  padding: 24px 32px;\r\n"
    "  background: #ffffff;\r\n"
    "  border: 1px solid var(--border);\r\n"
    "}\r\n"
    "h1 { font-size: 24px; padding-bottom: 8px; border-bottom: 1px solid var(--border); }\r\n"
    "h2 { font-size: 18px; color: var(--text-muted); }\r\n"
    "h3 { font-size: 15px; color: var(--text-faint); }\r\n"
    "ul { list-style: none; padding-left: 16px; }\r\n"
    "li::before { content: \"\\2022\"; color: var(--accent); display: inline-block; width: 1em; margin-left: -1em; }\r\n"
    "table { border-collapse: collapse; }\r\n"
    "th, td { border: 1px solid var(--border); padding: 4px 8px; }\r\n"
    "@media (max-width: 768px) {\r\n"
    "  body { padding: 8px; }\r\n"
    "  .container { padding: 12px 16px; }\r\n"
    "  h1 { font-size: 20px; }\r\n"
    "  h2 { font-size: 16px; }\r\n"
    "}\r\n"
    "::-webkit-scrollbar { width: 6px; height: 6px; }\r\n"
    "::-webkit-scrollbar-thumb { background: var(--border); }\r\n"
    "</style>\r\n"
    "</head>\r\n"
    "<body>\r\n"
    "<div class=\"container\">\r\n"
    "{{contents}}\r\n"
    "</div>\r\n"
    "</body>\r\n"
    "</html>\r\n";

// The 2xx codes are left out because check_for_updates asks for a text only when the status is
// outside 200 to 299. An empty result means the code is not listed.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

std::string status_text(long status) {
  const std::string_view phrase = reason_phrase(status);
  return phrase.empty() ? fmt::format("{} <unknown status code>", status) : fmt::format("{} {}", status, phrase);
}

bool newer(const support::Version& a, const support::Version& b) {
  return std::tie(a.major, a.minor, a.patch, a.build_number) > std::tie(b.major, b.minor, b.patch, b.build_number);
}

// A replayed signed release of an older version, or one of another
// product, would otherwise be offered as an update.
bool keep_offer(const UpdateSettings& settings, const std::optional<SignedUpdate>& offer, std::string_view which) {
  if (!offer) return false;
  const UpdateRelease& r = offer->release;
  // The application id and version belong to the signed text, which check_for_updates has verified
  // before calling this. A refusal is logged but is no error, and the other offer is still
  // considered.
  if (r.app_id != settings.app_id) {
    support::log::warn(kUpdateCheckLog, "Ignoring the {} update for another application `{}`", which, r.app_id);
    return false;
  }
  if (!newer(r.version, settings.version)) {
    support::log::warn(kUpdateCheckLog, "Ignoring the {} update {}: not newer than {}", which, r.version, settings.version);
    return false;
  }
  return true;
}

// The Markdown renderer (and the parser it links) is opened when release
// notes are first shown, not at every start of the program.
struct MarkdownApi {
  // Null when loading failed, and error then holds the reason; callers test only this pointer.
  decltype(&::md_html) md_html = nullptr;
  std::string error;
};

// The name carries the ABI number, as runtime packages install it; the bare .so name usually comes
// only with development packages.
constexpr const char* kMarkdownLibrary = "libmd4c-html.so.0";

MarkdownApi load_markdown_api(const char* file) {
  MarkdownApi a;
  support::SharedLibrary lib(file);
  lib.bind(a.md_html, "md_html");
  if (!lib.ok()) {
    a.md_html = nullptr;
    a.error = "cannot load the Markdown renderer: " + lib.error();
  }
  return a;
}

// The static is filled once, on the first call, even with several threads. A failed load is kept
// too, so installing the library later has no effect until the program restarts.
const MarkdownApi& markdown_api() {
  static const MarkdownApi api = load_markdown_api(kMarkdownLibrary);
  return api;
}

// md4c hands over its output in pieces that are not null-terminated, hence the explicit size; out
// is the string release_notes_html passes as user data.
void append_html(const MD_CHAR* text, MD_SIZE size, void* out) { static_cast<std::string*>(out)->append(text, size); }

// Whether the page may follow `url` as md4c wrote it ("&" as "&amp;",
// every other character outside URL text percent-escaped, so no blank or
// control character hides a scheme): a relative address, or a web or mail
// one.
bool release_notes_url_allowed(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return true;
  const std::string_view scheme = url.substr(0, colon);
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme.front())) return true;
  // In docs/a:b the slash comes before the colon, so docs/a is no scheme and the address passes.
  // In javascript:x every character before the colon fits a scheme, and the list below then
  // refuses it.
  for (char c : scheme)
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return true;  // a path, not a scheme
  for (std::string_view allowed : {"http", "https", "mailto"})
    if (support::names_equal(scheme, allowed)) return true;
  return false;
}

// The release notes come signed, but the page must not run what they say
// either: raw HTML is shown as text (no script, no event handler), and a
// link or image whose address has another scheme (javascript:, data:,
// file: ...) loses it. With raw HTML off, every tag in md4c's output is its
// own, so its address attributes are found by their exact spelling.
std::optional<std::string> release_notes_html(std::string_view markdown) {
  const MarkdownApi& api = markdown_api();
  if (api.md_html == nullptr) {
    support::log::warn(kUpdateCheckLog, "Cannot show the release notes: {}", api.error);
    return std::nullopt;
  }
  std::string html;
  // The NOHTML flag covers raw HTML both as blocks and inside lines; dropping it would let through
  // tags whose spelling the search below does not match.
  api.md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &append_html, &html,
              MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML, 0);
  // The attribute must follow the tag name directly, as md4c writes it, so a longer tag name that
  // begins with the same letters does not match.
  static constexpr std::pair<std::string_view, std::string_view> kAddressed[] = {{"<a", " href=\""},
                                                                                 {"<img", " src=\""}};
  std::string out;
  out.reserve(html.size());
  // Everything in html before this index has been copied to out or dropped on purpose.
  std::size_t done = 0;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    for (const auto& [tag, attribute] : kAddressed) {
      // Index of the first character of the address if this tag matches. For a link to
      // javascript:x that starts at index 0 it is 0 + 2 + 7 = 9, and the closing quote is at 21.
      const std::size_t value = at + tag.size() + attribute.size();
      if (html.compare(at, tag.size(), tag) != 0 || html.compare(at + tag.size(), attribute.size(), attribute) != 0)
        continue;
      const std::size_t end = html.find('"', value);
      if (end == std::string::npos) break;
      if (!release_notes_url_allowed(std::string_view(html).substr(value, end - value))) {
        // Keeps the text up to the end of the tag name and skips the attribute with its closing
        // quote. In the example above, out gets the first 2 characters and copying resumes at 22,
        // so the link text stays.
        out.append(html, done, at + tag.size() - done);
        done = end + 1;
      }
      break;
    }
  }
  out.append(html, done);
  return out;
}

}  // namespace

// Loads anew instead of asking markdown_api, so a call neither uses nor changes the result kept
// for the release notes.
std::string markdown_library_error(const char* file) { return load_markdown_api(file).error; }

UpdateInfo update_info_from_release(const UpdateRelease& release) {
  UpdateInfo info;
  info.version = fmt::format("{}", release.version);
  info.release_date = fmt::format("{:04}-{:02}-{:02}", release.release_date.year, release.release_date.month,
                                  release.release_date.day);
  if (release.release_notes)
    info.release_notes = support::lsp::MarkupContent{support::lsp::MarkupKind::Markdown, *release.release_notes};
  info.release_notes_url = release.release_notes_url;
  info.download_url = release.package.download_url;
  info.file_name = release.package.file_name;
  info.file_size = release.package.file_size;
  info.checksum = to_hex(release.package.checksum);
  return info;
}

std::optional<std::string> render_release_notes(const UpdateInfo& update) {
  if (!update.release_notes) return std::nullopt;
  const std::optional<std::string> html = release_notes_html(update.release_notes->value);
  if (!html) return std::nullopt;
  std::string page;
  std::string_view rest = kReleaseNotesTemplate;
  constexpr std::string_view kPlaceholder = "{{contents}}";
  // Only the template is searched, not the inserted HTML, so notes that contain {{contents}}
  // themselves cannot make the loop replace again.
  for (std::size_t at; (at = rest.find(kPlaceholder)) != std::string_view::npos;) {
    page.append(rest.substr(0, at));
    page += *html;
    rest.remove_prefix(at + kPlaceholder.size());
  }
  page.append(rest);
  return page;
}

// The signed text is rebuilt from the parsed release, not taken from the received JSON, so member
// order and ignored members have no effect. A signature that cannot be decoded returns the
// decoder's own error, distinct from one that decodes but does not match.
support::Status verify_signed_update(const SignedUpdate& offer, std::span<const std::uint8_t, 32> public_key) {
  auto signature = decode_update_signature(offer.signature);
  if (!signature.ok()) return std::move(signature).error();
  if (!verify_ed25519(public_key, serialize_release(offer.release), *signature))
    return support::Error("signature verification failed");
  return {};
}

std::string app_name(const UpdateSettings& settings) {
  return settings.channel == UpdateChannel::Beta ? settings.display_name + " - Beta" : settings.display_name;
}

support::Result<UpdateCheckResponse> check_for_updates(const UpdateSettings& settings, const ClientIdentity& client,
                                                       const UpdateCheckRequestParams& params,
                                                       UpdateFileOperations& operations) {
  support::log::debug(kUpdateCheckLog, "Check for updates {{ mode: {}, auto_download: {}, updates_dir: {:?} }}",
                      params.mode == UpdateCheckMode::Auto ? "Auto" : "Manual", params.auto_download,
                      params.updates_dir.string());
  auto request = build_update_request(settings, client.name, client.version, params.mode,
                                      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  if (!request.ok()) {
    const std::string e = request.error().message();
    support::log::error(kUpdateCheckLog, {{"e", e}}, "Failed to sign client info.");
    return std::move(request).error();
  }

  HttpRequest http;
  http.url = settings.base_url + std::string(kCheckPath);
  http.post_body = support::json::to_text(*request);
  http.headers = {"Content-Type: application/json"};
  http.timeout = settings.check_timeout;
  http.ca_file = settings.ca_file;
  std::string body;
  bool too_large = false;
  const HttpOutcome outcome = http_exchange(http, [&](std::string_view chunk) {
    // Tested before appending, so body never grows past the limit: with 1,000,000 bytes held, a
    // chunk of 50,000 is refused whole.
    if (body.size() + chunk.size() > kMaxAnswer) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  // Comes before the outcome is looked at, so that an answer refused by the callback reports its
  // size and not a general transfer failure.
  if (too_large) return update_response_parse_error(fmt::format("the answer is larger than {} bytes", kMaxAnswer));
  if (outcome.failure != HttpFailure::None) {
    support::Error error("");
    if (outcome.failure == HttpFailure::Timeout)
      error = support::Error(fmt::format("Update check timed out after {} seconds",
                                         std::chrono::duration_cast<std::chrono::seconds>(settings.check_timeout).count()));
    else if (outcome.failure == HttpFailure::Connect)
      error = support::Error("Failed to connect to update server");
    else
      error = support::Error(fmt::format("Failed to check for updates: {}", outcome.error));
    const std::string e = error.message();
    support::log::debug(kUpdateCheckLog, {{"e", e}}, "Failed to check for updates.");
    return error;
  }
  if (outcome.status < 200 || outcome.status > 299) {
    support::log::debug(kUpdateCheckLog, "Server response status: {}", status_text(outcome.status));
    return support::Error(fmt::format("Update check failed with status: {}", status_text(outcome.status)));
  }
  auto answer = parse_update_response(body);
  if (!answer.ok()) return update_response_parse_error(answer.error().message());

  // Both offers are verified before either is filtered, so one bad signature fails the whole
  // check, even if the other offer is good or this one would have been dropped as too old.
  if (answer->minor_update)
    if (auto v = verify_signed_update(*answer->minor_update, settings.public_key); !v.ok())
      return support::Error::with_cause("Failed to verify minor update signature", std::move(v).error());
  if (answer->major_update)
    if (auto v = verify_signed_update(*answer->major_update, settings.public_key); !v.ok())
      return support::Error::with_cause("Failed to verify major update signature", std::move(v).error());

  UpdateCheckResponse response;
  response.app_name = app_name(settings);
  response.current_version = fmt::format("{}", settings.version);
  if (keep_offer(settings, answer->minor_update, "minor"))
    response.minor_update = update_info_from_release(answer->minor_update->release);
  if (keep_offer(settings, answer->major_update, "major"))
    response.major_update = update_info_from_release(answer->major_update->release);

  // A null character would cut the path short once it is passed on as a C string, so such a path
  // is refused before a folder is created. Without a folder the response still lists the updates,
  // but with no page and no installer.
  const bool folder = params.updates_dir.native().find('\0') == std::string::npos &&
                      platform::fs::create_dir_all(params.updates_dir.string()).ok();
  // The minor update wins when both are kept. This is a reference into response and not a copy, so
  // neither update may be reset while it is in use.
  const std::optional<UpdateInfo>& chosen = response.minor_update ? response.minor_update : response.major_update;
  if (folder && chosen) {
    const std::filesystem::path page = params.updates_dir / kReleaseNotesFileName;
    // Absent notes and a renderer that did not load both give this plain text, so a page is still
    // written.
    const std::string content = render_release_notes(*chosen).value_or("(No release notes)");
    if (auto written = platform::fs::write_replacing(page.string(), content); written.ok()) {
      response.release_notes_html_path = page;
    } else {
      const std::string e = written.error().message();
      support::log::error(kUpdateCheckLog, {{"e", e}}, "Failed to write release notes to `{}`.", page.string());
    }
    response.verified_installer_path = find_or_download_installer(params.updates_dir, *chosen, params, operations);
  }
  return response;
}

}  // namespace update
