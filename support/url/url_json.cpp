/*
 * Turns a JSON string into a URL, checking the type first and the syntax second; `out` is assigned
 * only once both checks have passed.
 */
#include "support/url/url_json.h"

#include <fmt/format.h>

namespace support::json {

support::Status Decode<support::url::Url>::read(Reader& r, const Value& v, support::url::Url& out) {
  if (!v.is_string()) return invalid_type(r, v, "a string representing an URL");
  auto url = support::url::Url::parse(v.as_string());
  if (!url.ok())
    return r.fail(v, fmt::format("{}: \"{}\"", url.error().message(), support::decode::escape_debug(v.as_string())));
  out = std::move(url).value();
  return {};
}

}  // namespace support::json
