/*
 * Turns a registry error code into text: the wording for the code is looked up, the number is
 * appended, and an optional detail is put in front or becomes the outer error.
 */
#include "platform/registry/reg_error.h"

#include <fmt/format.h>

namespace platform::registry {

std::string os_error_text(uint32_t code) {
  switch (code) {
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidData: return "The data is invalid.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorBadPathname: return "The specified path is invalid.";
    case kErrorBadFileType: return "The file type being saved or retrieved has been blocked.";
    case kErrorRegistryCorrupt: return "The configuration registry database is corrupt.";
    case kErrorRegistryIoFailed:
      return "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, "
             "or write out, or flush, one of the files that contain the system's image of the registry.";
    default: return fmt::format("Unknown error {}", code);
  }
}

// A code without a text of its own, say 7, reads "Unknown error 7 (os error 7)".
std::string RegError::os_message() const { return fmt::format("{} (os error {})", os_error_text(code_), code_); }

std::string RegError::message() const {
  if (detail_.empty()) return os_message();
  return fmt::format("{}: {}", detail_, os_message());
}

// Keeps the OS message as a separate cause beneath the detail, where message() joins the two into
// one line.
support::Error RegError::to_error() const {
  if (detail_.empty()) return support::Error(os_message());
  return support::Error::with_cause(detail_, support::Error(os_message()));
}

}  // namespace platform::registry
