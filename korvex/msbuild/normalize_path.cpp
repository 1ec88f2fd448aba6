#include "korvex/msbuild/normalize_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/core.h>

namespace korvex::msbuild {

support::Result<std::string> normalize_path(std::string_view path) {
  std::string native(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  if (native.empty() || native[0] != '/') {
    std::vector<char> buf(4096);
    if (!::getcwd(buf.data(), buf.size())) return support::Error(fmt::format("{} (os error {})", std::strerror(errno), errno));
    native = std::string(buf.data()) + "/" + native;
  }
  std::vector<std::string_view> parts;
  std::string_view rest = native;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty()) out = "/";
  struct stat st;
  if (::stat(out.c_str(), &st) != 0) return support::Error(fmt::format("{} (os error {})", std::strerror(errno), errno));
  return out;
}

}  // namespace korvex::msbuild
