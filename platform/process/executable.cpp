/*
 * Asks the kernel's /proc/self/exe link about the running program, either for its path or to
 * compare its identity with another file's.
 */
#include "platform/process/executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/file_system.h"

namespace platform::process {

support::Result<std::string> current_exe() {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return support::Error(fs::os_error_text(errno));
    // readlink cuts a long path without an error, so a full buffer counts as cut: after 256 bytes
    // it is read again with room for 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

bool is_current_exe(const std::string& path) {
  struct stat self {}, other {};
  // /proc/self/exe is the running file even after it was replaced on disk.
  if (::stat("/proc/self/exe", &self) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

}  // namespace platform::process
