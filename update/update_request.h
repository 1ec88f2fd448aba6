#pragma once
// The document an update check posts to the update service.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/server/protocol_update.h"
#include "support/error/error.h"
#include "support/json/value.h"
#include "update/update_settings.h"

namespace update {

// The decoded client-information key, or an error naming the variable it
// comes from, LUMENAR_UPDATE_CLIENT_KEY (never its value).
support::Result<std::vector<std::uint8_t>> client_info_key(const UpdateSettings& settings);

// Members "app_id", "channel", "platform", "current_version", "mode" and
// "client_info", in this order. The device id falls back to a generated
// one; the time stamp is `now`.
support::Result<support::json::Value> build_update_request(const UpdateSettings& settings, std::string_view client_name,
                                                           const std::optional<std::string>& client_version,
                                                           korvex::server::UpdateCheckMode mode,
                                                           std::chrono::sys_time<std::chrono::nanoseconds> now);

}  // namespace update
