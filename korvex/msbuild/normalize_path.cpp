#include "korvex/msbuild/normalize_path.h"

#include <cerrno>

#include "platform/fs/file_ops.h"
#include "platform/fs/linux_file_system.h"

namespace korvex::msbuild {

support::Result<std::string> normalize_path(std::string_view path, const platform::fs::FileSystem& fs) {
  // The system would see the path cut at the NUL and could find another file.
  if (path.find('\0') != std::string_view::npos) return support::Error("file name contained an unexpected NUL byte");
  support::Result<std::string> clean = platform::fs::absolute_path(path);
  if (!clean) return clean;
  std::optional<std::string> found = fs.resolve(*clean);
  if (!found) return support::Error(platform::fs::os_error_text(ENOENT));
  return std::move(*found);
}

support::Result<std::string> normalize_path(std::string_view path) {
  return normalize_path(path, platform::fs::LinuxFileSystem());
}

}  // namespace korvex::msbuild
