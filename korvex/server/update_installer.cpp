/*
 * Turns an offered update into the path of a usable installer, or into nothing. The offered name
 * is screened before any path is built from it. A file already in the folder is verified first,
 * and a download is considered only when that gives no installer.
 */
#include "korvex/server/update_installer.h"

#include <system_error>

#include "support/core/name_hash.h"

namespace korvex::server {

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char ch : name) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be -61 and fail the
    // test against 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

bool is_installer_file_name(std::string_view name) {
  if (!is_plain_file_name(name)) return false;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return !support::names_equal(name, kReleaseNotesFileName);
}

std::optional<std::filesystem::path> find_or_download_installer(const std::filesystem::path& updates_dir,
                                                                const UpdateInfo& update,
                                                                const UpdateCheckRequestParams& request,
                                                                UpdateFileOperations& operations) {
  if (!is_installer_file_name(update.file_name)) return std::nullopt;
  // The system would cut the folder at a NUL and look elsewhere.
  if (updates_dir.native().find('\0') != std::string::npos) return std::nullopt;
  const std::filesystem::path installer = updates_dir / update.file_name;

  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(installer, ec);
  // A present file that fails verification falls through to the download, which then targets the
  // same path.
  if (!ec && std::filesystem::exists(status) && operations.verify_update_file(installer, update).ok())
    return installer;

  if (request.mode == UpdateCheckMode::Auto && request.auto_download &&
      operations.download_update(installer, update).ok())
    return installer;
  return std::nullopt;
}

}  // namespace korvex::server
