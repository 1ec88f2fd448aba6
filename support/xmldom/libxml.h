#pragma once
// For the code that drives libxml2 directly (this folder and the XSLT
// stand-in): the one set-up of the library, the safe parse options and the
// capture of the library's error reports. Include only from .cpp files.

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

namespace support::xmldom::libxml {

// No network, no warnings on the error channel; no DTD loading and no entity
// substitution (neither option is ever set). Without XML_PARSE_HUGE the
// library also caps nesting depth and entity amplification.
inline constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING;

// Idempotent, thread-safe: initialises the library and makes its external
// entity loader refuse everything, process-wide.
void init();

// Collects what the library reports on this thread while it lives; nests.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  bool has_error() const { return code_ != 0; }
  int code() const { return code_; }
  // The first error's reason (without its line end), line and column.
  std::string_view reason() const;
  int line() const { return line_; }
  int column() const { return column_; }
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

// printf-style reports of the library (and of libraries built on it) into
// the capture of the calling thread.
void on_generic_error(void* context, const char* format, ...);

}  // namespace support::xmldom::libxml
