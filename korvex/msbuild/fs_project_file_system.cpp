/*
 * Serves project evaluation from any platform file system, held by reference and so needed for
 * this object's whole life.
 */
#include "korvex/msbuild/fs_project_file_system.h"

#include "support/winpath/winpath.h"

namespace korvex::msbuild {

bool FsProjectFileSystem::exists(std::string_view path) { return fs_.exists(path); }

std::string FsProjectFileSystem::join(std::string_view base, std::string_view relative) {
  return support::winpath::join(base, relative);
}

support::Result<std::string> FsProjectFileSystem::read_to_string(std::string_view path) {
  // Checked before the read so that a folder gives this message, whatever read_bytes would report
  // for it.
  if (fs_.is_dir(path)) return support::Error("Failed to read directory as file: " + std::string(path));
  support::Result<std::string> bytes = fs_.read_bytes(path);
  if (!bytes) return bytes;
  if (platform::fs::find_invalid_utf8(*bytes)) return support::Error("Failed to convert text to utf8");
  return bytes;
}

}  // namespace korvex::msbuild
