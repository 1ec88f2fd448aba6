/*
 * Reads the parts of the update params that a field table cannot describe: a token of either of
 * two JSON types, and the extra key that carries it. An unreadable token fails the read of the
 * whole download request.
 */
#include "korvex/server/protocol_update.h"

#include <limits>

namespace support::json {

support::Status Decode<korvex::server::ProgressToken>::read(Reader& r, const Value& v,
                                                            korvex::server::ProgressToken& out) {
  if (v.is_string()) {
    out = v.as_string();
    return {};
  }
  if (v.is_integer()) {
    std::int32_t n = 0;
    SUPPORT_TRY(Decode<std::int32_t>::read(r, v, n));
    out = n;
    return {};
  }
  return invalid_type(r, v, "an i32 or a string");
}

support::Status Record<korvex::server::UpdateDownloadParams>::read_extra(Reader& r,
                                                                        std::span<const Member* const> extra,
                                                                        korvex::server::UpdateDownloadParams& out) {
  for (const Member* m : extra) {
    if (m->key != "workDoneToken") continue;
    // Null counts as absent and leaves the token unset, where the token reader would refuse it.
    if (m->value.is_null()) continue;
    korvex::server::ProgressToken token;
    SUPPORT_TRY(Decode<korvex::server::ProgressToken>::read(r, m->value, token));
    out.work_done_token = std::move(token);
  }
  return {};
}

}  // namespace support::json
