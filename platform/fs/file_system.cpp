/*
 * Builds the error texts that the file systems share, recognises Windows-only paths and puts
 * read_utf8 on top of the virtual read_bytes, so an implementation supplies raw bytes and the
 * UTF-8 check is added here.
 */
#include "platform/fs/file_system.h"

#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

#include <system_error>

#include <fmt/format.h>

namespace platform::fs {

support::Error read_error(std::string_view path, std::string_view reason) {
  return support::Error(fmt::format("Failed to read file `{}` ({})", path, reason));
}

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::system_category().message(error), error);
}

support::Error os_error(int error) { return support::Error(os_error_text(error)); }

bool is_foreign_path(std::string_view path) {
  const support::winpath::Prefix p = support::winpath::parse_prefix(path);
  // A drive counts however the rest is written, a share only when it starts with a backslash:
  // `//host/x` is an ordinary absolute path on this system.
  return p.kind == support::winpath::PrefixKind::Drive ||
         (p.kind != support::winpath::PrefixKind::None && path[0] == '\\');
}

std::optional<size_t> find_invalid_utf8(std::string_view text) { return support::utf8::find_invalid(text); }

support::Result<std::string> FileSystem::read_utf8(std::string_view path) const {
  support::Result<std::string> bytes = read_bytes(path);
  if (!bytes) return bytes;
  if (std::optional<size_t> bad = find_invalid_utf8(*bytes))
    return read_error(path, fmt::format("invalid UTF-8 at byte {}", *bad));
  return bytes;
}

}  // namespace platform::fs
