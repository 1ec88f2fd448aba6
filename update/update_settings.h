#pragma once
// What the update client is told by the server that hosts it.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/version/version.h"
#include "update/client_identity.h"
#include "update/update_response.h"

namespace update {

// The key whose signatures on release records are trusted. Stands in the
// build; tests give their own.
extern const std::array<std::uint8_t, 32> kReleasePublicKey;

// Where the program takes the client-information key from (the environment
// of `lumenar server`); messages about the key name it, the place a user
// fixes.
inline constexpr const char* kClientKeyVariable = "LUMENAR_UPDATE_CLIENT_KEY";

struct UpdateSettings {
  std::string app_id = "lumenar";
  std::string display_name = "Lumenar";
  support::Version version;
  UpdateChannel channel = UpdateChannel::Beta;
  // The update service; the check posts to "<base_url>/v1/updates/check".
  std::string base_url;
  // 24 characters of standard Base64, shared with the service. Never
  // logged; there is no built-in value.
  std::optional<std::string> client_info_key;
  std::array<std::uint8_t, 32> public_key = kReleasePublicKey;
  // Extra certificate authorities (tests); the system's are used otherwise.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds check_timeout{5000};
  std::chrono::milliseconds download_timeout{300000};
  IdentitySources identity;
  // Without one the user id is the device id.
  std::optional<std::string> user_identity;
};

}  // namespace update
