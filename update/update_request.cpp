/*
 * Builds the signed JSON document for an update check. The key is decoded first, so a missing or
 * malformed one ends the call before ids are derived. The client's values are gathered in one
 * UpdateClientInfo, signed, and then copied into the JSON next to the signature, so the signed and
 * the sent values agree.
 */
#include "update/update_request.h"

#include <fmt/format.h>

#include "support/core/base64.h"

namespace update {

const std::array<std::uint8_t, 32> kReleasePublicKey{
    0x64, 0x67, 0x12, 0xef, 0x07, 0x7b, 0x5d, 0x46, 0xea, 0x7c, 0x42, 0x5b, 0x65, 0x6c, 0xbc, 0xcc,
    0x96, 0x83, 0xcd, 0xc7, 0x50, 0xb2, 0xfd, 0xda, 0x23, 0xa9, 0xa5, 0x22, 0x27, 0xa0, 0x03, 0xf2};

support::Result<std::vector<std::uint8_t>> client_info_key(const UpdateSettings& settings) {
  // An unset key and an empty one give the same error.
  if (!settings.client_info_key || settings.client_info_key->empty())
    return support::Error(fmt::format("The update check needs the client-information key: {} is not set", kClientKeyVariable));
  auto key = support::base64_decode(*settings.client_info_key);
  if (!key || settings.client_info_key->size() != 24)
    return support::Error(fmt::format("The client-information key in {} is not 24 characters of Base64", kClientKeyVariable));
  return std::move(*key);
}

support::Result<support::json::Value> build_update_request(const UpdateSettings& settings, std::string_view client_name,
                                                           const std::optional<std::string>& client_version,
                                                           korvex::server::UpdateCheckMode mode,
                                                           std::chrono::sys_time<std::chrono::nanoseconds> now) {
  auto key = client_info_key(settings);
  if (!key.ok()) return std::move(key).error();
  auto device = device_id(settings.identity);
  // A failed device id does not stop the update check. Without a user identity the user id is
  // derived from this id, so it follows the generated one too.
  const DeviceId id = device.ok() ? *device : random_device_id();
  const UserId user = settings.user_identity ? user_id(*settings.user_identity) : user_id(id);

  UpdateClientInfo info;
  info.name = std::string(client_name);
  info.version = client_version;
  info.user_id = id_text(user);
  info.device_id = id_text(id);
  // Formatted once and kept as text, because the signature and the document must carry the same
  // time stamp. Formatting it a second time with other digits would break the match.
  info.timestamp = format_timestamp(now);
  auto signature = sign_client_info(info, *key);
  if (!signature.ok()) return std::move(signature).error();

  namespace sj = support::json;
  sj::Object client;
  client.append("name", sj::Value(info.name));
  // An absent version still gets its member, with a default Value, so the list of members stays
  // the same.
  client.append("version", info.version ? sj::Value(*info.version) : sj::Value());
  client.append("user_id", sj::Value(info.user_id));
  client.append("device_id", sj::Value(info.device_id));
  client.append("timestamp", sj::Value(info.timestamp));
  client.append("signature", sj::Value(*signature));

  sj::Object request;
  request.append("app_id", sj::Value(settings.app_id));
  request.append("channel", sj::Value(channel_name(settings.channel)));
  // Every build asks for the x64 installer.
  request.append("platform", sj::Value(platform_name(UpdatePlatform::WinX64)));
  request.append("current_version", sj::Value(fmt::format("{}", settings.version)));
  request.append("mode", sj::Value(mode == korvex::server::UpdateCheckMode::Auto ? "auto" : "manual"));
  request.append("client_info", sj::Value(std::move(client)));
  return sj::Value(std::move(request));
}

}  // namespace update
