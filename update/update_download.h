#pragma once
// Fetching and checking installers: a file is the installer of an offer
// when its size and SHA-256 digest match; a download is written under a
// temporary name and takes the installer's name only once it verified.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "korvex/server/protocol_update.h"
#include "korvex/server/update_installer.h"
#include "support/error/error.h"
#include "update/update_settings.h"

namespace update {

// Bytes received so far and the expected total.
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// "Setup.exe" -> "Setup.~exe"; a name without extension gets ".~exe".
std::filesystem::path temporary_download_path(const std::filesystem::path& installer);

class UpdateDownloader : public korvex::server::UpdateFileOperations {
 public:
  explicit UpdateDownloader(UpdateSettings settings, DownloadProgress progress = {});

  // Streams the file through SHA-256; memory stays small for any size.
  support::Status verify_update_file(const std::filesystem::path& path,
                                     const korvex::server::UpdateInfo& update) override;
  // Stops as soon as the body grows past `fileSize`.
  support::Status download_update(const std::filesystem::path& path,
                                  const korvex::server::UpdateInfo& update) override;

 private:
  UpdateSettings settings_;
  DownloadProgress progress_;
};

// The body of the download request: the updates folder is created, a
// verified installer already there is answered without network access,
// else it is downloaded.
support::Result<korvex::server::UpdateDownloadResponse> download_installer(
    const korvex::server::UpdateDownloadParams& params, korvex::server::UpdateFileOperations& operations);

}  // namespace update
