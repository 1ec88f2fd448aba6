/*
 * Raises a Panic by throwing it by value, and renders one as a location line with the message
 * below.
 */
#include "support/error/panic.h"

#include <fmt/format.h>

namespace support {

std::string Panic::describe() const {
  return fmt::format("panicked at {}:{}:{}:\n{}", location.file_name(), location.line,
                     location.column, message);
}

void panic(std::string message, SourceLocation location) {
  throw Panic{std::move(message), location};
}

}  // namespace support
