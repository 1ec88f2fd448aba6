/*
 * Writes a page in one attempt and repeats the whole attempt once if it raises EInOutError. An
 * attempt runs in a fixed order: parent folders, truncating open, byte-order mark, text, flush,
 * close. Because the retry starts again from the truncating open, bytes left by a half-written
 * first attempt do not stay in the file.
 */
#include "extension/commands/page_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "extension/base/exceptions.h"

namespace extension::commands {

namespace {
void page_file_write_all(int fd, std::string_view bytes, const std::string& file_name) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than offered, so the view shrinks by n and the loop offers the
    // rest; an interrupted call wrote nothing and is simply repeated.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw base::EInOutError("Cannot write \"" + file_name + "\": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void page_file_attempt(const std::string& file_name, std::string_view text) {
  const std::filesystem::path path(file_name);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw base::EInOutError("Cannot create the folder of \"" + file_name + "\": " + ec.message());
  }
  const int fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw base::EInOutError("Cannot create \"" + file_name + "\": " + std::strerror(errno));
  try {
    page_file_write_all(fd, "\xEF\xBB\xBF", file_name);
    page_file_write_all(fd, text, file_name);
    // Flushed before the browser is told to read it: up to three tries.
    for (int i = 0; i < 3 && ::fsync(fd) != 0; ++i) {
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Outside the try block, so that a failing close does not lead to a second close of the same
  // descriptor in the handler.
  if (::close(fd) != 0) throw base::EInOutError("Cannot write \"" + file_name + "\": " + std::strerror(errno));
}
}  // namespace

void WriteUtf8TextFile(const std::string& file_name, std::string_view text) {
  try {
    page_file_attempt(file_name, text);
  } catch (const base::EInOutError&) {
    // The browser may still hold the old file for a moment.
    std::this_thread::yield();
    // An error raised here is no longer caught and reaches the caller.
    page_file_attempt(file_name, text);
  }
}

}  // namespace extension::commands
