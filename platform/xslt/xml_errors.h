#pragma once
// Internal to platform/xslt: one-time set-up of the XML and XSLT libraries and
// the capture of their error reports on the calling thread.

#include <libxml/xmlerror.h>
#include <libxslt/security.h>

#include <string>
#include <string_view>

namespace platform::xslt::detail {

// Idempotent, thread-safe. Refuses every external entity and locks the
// stylesheets' file and network access down process-wide.
void init_libraries();
xsltSecurityPrefsPtr locked_down_prefs();

// Collects what the libraries report on this thread while it lives; nests.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  bool has_error() const { return code_ != 0; }
  // "Error 0x{code}: {reason}{source line}\n{caret line}" for the first
  // error, the source line taken from `source`.
  std::string parse_message(std::string_view source) const;
  // Everything reported, trimmed; `fallback` when nothing was.
  std::string text_or(std::string_view fallback) const;

  void on_structured(const xmlError& error);
  void on_text(std::string_view text) { text_ += text; }

 private:
  ErrorCapture* previous_;
  int code_ = 0;
  std::string reason_;
  int line_ = 0;
  int column_ = 0;
  std::string text_;
};

void on_generic_error(void* context, const char* format, ...);

}  // namespace platform::xslt::detail
