#include "platform/process/executable.h"

#include <unistd.h>

#include <cerrno>

#include "platform/fs/file_system.h"

namespace platform::process {

support::Result<std::string> current_exe() {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return support::Error(fs::os_error_text(errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform::process
