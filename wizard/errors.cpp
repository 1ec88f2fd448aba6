/*
 * Builds the text of the project-file exception, with the place left out when the line is zero or
 * negative.
 */
#include "wizard/errors.h"

#include <fmt/format.h>

namespace wizard {
namespace {

std::string errors_message(const std::string& file, const std::string& reason, int line, int column) {
  if (line <= 0) return fmt::format("\"{}\": {}", file, reason);
  return fmt::format("\"{}\", line {}, column {}: {}", file, line, column, reason);
}

}  // namespace

// The base class is initialised before the members, so the message is built before the strings are
// moved.
EProjectFileError::EProjectFileError(std::string file_name, std::string reason, int line, int column)
    : Exception(errors_message(file_name, reason, line, column)),
      file_name_(std::move(file_name)),
      reason_(std::move(reason)),
      line_(line),
      column_(column) {}

}  // namespace wizard
