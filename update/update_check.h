#pragma once
// One update check: ask the update service for newer releases, keep only
// offers whose signature verifies, write the release-notes page and find or
// fetch the installer.

#include <optional>
#include <span>
#include <string>

#include "korvex/server/protocol_update.h"
#include "korvex/server/update_installer.h"
#include "support/error/error.h"
#include "update/update_response.h"
#include "update/update_settings.h"

namespace update {

// The client as it named itself at `initialize` (empty name when it did not).
struct ClientIdentity {
  std::string name;
  std::optional<std::string> version;
};

korvex::server::UpdateInfo update_info_from_release(const UpdateRelease& release);

// The page for the update's release notes (Markdown with tables and
// strikethrough), or none when it has none or the Markdown renderer cannot
// be loaded (a warning says why).
std::optional<std::string> render_release_notes(const korvex::server::UpdateInfo& update);

// Opens the Markdown renderer from `file` as the release notes do: empty
// when it loads, else the warning's reason, which names the file.
std::string markdown_library_error(const char* file);

support::Status verify_signed_update(const SignedUpdate& offer, std::span<const std::uint8_t, 32> public_key);

// "Lumenar", or "Lumenar - Beta" on the pre-release channel.
std::string app_name(const UpdateSettings& settings);

support::Result<korvex::server::UpdateCheckResponse> check_for_updates(
    const UpdateSettings& settings, const ClientIdentity& client,
    const korvex::server::UpdateCheckRequestParams& params, korvex::server::UpdateFileOperations& operations);

}  // namespace update
