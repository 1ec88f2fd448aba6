/*
 * Reads project files straight from the disk. Paths may use backslashes, so each is turned to
 * forward slashes just before a system call, while error messages keep the caller's spelling.
 */
#include "korvex/msbuild/plain_file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "korvex/msbuild/project_path.h"
#include "korvex/msbuild/unicode_space.h"

namespace korvex::msbuild {
namespace {

std::string native_path(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace

// Folders count as existing too, since only the success of stat matters.
bool PlainFileSystem::exists(std::string_view path) {
  struct stat st;
  return ::stat(native_path(path).c_str(), &st) == 0;
}

std::string PlainFileSystem::join(std::string_view base, std::string_view relative) {
  return join_path(base, relative);
}

support::Result<std::string> PlainFileSystem::read_to_string(std::string_view path) {
  const std::string native = native_path(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0)
    return support::Error(fmt::format("{} (os error {})", std::strerror(errno), errno));
  // Tested before opening, because an ifstream may open a folder and then yield no text.
  if (S_ISDIR(st.st_mode)) return support::Error("Failed to read directory as file: " + std::string(path));
  std::ifstream in(native, std::ios::binary);
  if (!in) return support::Error(fmt::format("Failed to open {}", path));
  std::ostringstream ss;
  // An empty file sets the fail bit on `ss`, but str() still gives the empty text, which is a
  // valid result.
  ss << in.rdbuf();
  std::string text = std::move(ss).str();
  if (!is_valid_utf8(text)) return support::Error("Failed to convert text to utf8");
  return text;
}

}  // namespace korvex::msbuild
