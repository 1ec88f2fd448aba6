#include "platform/fs/file_system.h"

#include <system_error>

#include <fmt/format.h>

namespace platform::fs {

support::Error read_error(std::string_view path, std::string_view reason) {
  return support::Error(fmt::format("Failed to read file `{}` ({})", path, reason));
}

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::system_category().message(error), error);
}

std::optional<size_t> find_invalid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (p[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && len == 3) ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    if (ok && len == 4) ok = cp >= 0x10000 && cp <= 0x10FFFF;
    if (!ok) return i;
    i += len;
  }
  return std::nullopt;
}

support::Result<std::string> FileSystem::read_utf8(std::string_view path) const {
  support::Result<std::string> bytes = read_bytes(path);
  if (!bytes) return bytes;
  if (std::optional<size_t> bad = find_invalid_utf8(*bytes))
    return read_error(path, fmt::format("invalid UTF-8 at byte {}", *bad));
  return bytes;
}

}  // namespace platform::fs
