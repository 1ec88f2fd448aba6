#include "korvex/msbuild/normalize_path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs/linux_file_system.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild {

namespace winpath = support::winpath;

support::Result<std::string> normalize_path(std::string_view path, const platform::fs::FileSystem& fs) {
  std::string full(path);
  if (!winpath::is_separator(full.empty() ? '\0' : full[0]) && winpath::parse_prefix(full).length == 0) {
    std::vector<char> buf(4096);
    if (!::getcwd(buf.data(), buf.size())) return support::Error(platform::fs::os_error_text(errno));
    full = winpath::join(buf.data(), full);
  }
  std::string clean = winpath::normalize(full);
  // Lexical clean-up writes backslashes; a POSIX path keeps its slashes.
  if (winpath::parse_prefix(clean).length == 0) clean = winpath::to_slashes(clean);
  std::optional<std::string> found = fs.resolve(clean);
  if (!found) return support::Error(platform::fs::os_error_text(ENOENT));
  return std::move(*found);
}

support::Result<std::string> normalize_path(std::string_view path) {
  return normalize_path(path, platform::fs::LinuxFileSystem());
}

}  // namespace korvex::msbuild
