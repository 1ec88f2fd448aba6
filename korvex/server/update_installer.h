#pragma once
// Finds a verified installer of an offered update in the client's updates
// folder, or downloads one when the check allows it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "korvex/server/protocol_update.h"
#include "support/error/error.h"

namespace korvex::server {

// The two operations of the update client the lookup needs.
class UpdateFileOperations {
 public:
  virtual ~UpdateFileOperations() = default;
  // Success when the file's size is `fileSize` and its SHA-256 `checksum`.
  virtual support::Status verify_update_file(const std::filesystem::path& path, const UpdateInfo& update) = 0;
  // Fetches `downloadUrl` to `path` through a temporary file that is verified
  // before it takes the path's name.
  virtual support::Status download_update(const std::filesystem::path& path, const UpdateInfo& update) = 0;
};

// A name that stays inside the folder it is joined to: not empty, not "."
// or "..", and without "/", "\", ":", NUL or another control character.
// The file name of an update comes from the update service or the client;
// any other name gets no installer and no download.
bool is_plain_file_name(std::string_view name);

// The page of release notes the update check writes into the updates folder.
inline constexpr std::string_view kReleaseNotesFileName = "ReleaseNotes.html";

// Whether an installer may be stored under `name`: a plain file name that
// is not the release notes' (compared as Windows compares names: ASCII
// letter case ignored, trailing dots and blanks dropped), which an
// installer would overwrite.
bool is_installer_file_name(std::string_view name);

// `updates_dir` joined with the update's file name (an installer file name,
// else none) when that installer
// exists and verifies; else, for an automatic check that may download, the
// path once the download succeeded; else none. Never fails: errors on the
// way are dropped (the operations log their own). A folder holding NUL
// gets none either.
std::optional<std::filesystem::path> find_or_download_installer(const std::filesystem::path& updates_dir,
                                                                const UpdateInfo& update,
                                                                const UpdateCheckRequestParams& request,
                                                                UpdateFileOperations& operations);

}  // namespace korvex::server
