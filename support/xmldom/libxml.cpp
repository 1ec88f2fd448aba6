/*
 * Opens libxml2 at run time, fills a table of its functions and routes its error reports to a
 * capture on the calling thread. The first call of api() or load_error() does the one load and
 * set-up, and the outcome, good or bad, is kept for the rest of the process. An ErrorCapture makes
 * itself the thread's current capture, the two callbacks hand it what the library reports, and its
 * destructor puts the earlier one back. Captures on a thread must therefore end in the reverse
 * order of their making.
 */
#include "support/xmldom/libxml.h"

#include <fmt/format.h>
#include <libxml/parserInternals.h>

#include <cstdarg>
#include <cstdio>

#include "support/core/shared_library.h"

namespace support::xmldom::libxml {

namespace {

thread_local ErrorCapture* t_capture = nullptr;

void on_structured_error(void*, xmlErrorPtr error) {
  if (t_capture != nullptr && error != nullptr) t_capture->on_structured(*error);
}

// Nothing outside the document itself is ever loaded.
xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

}  // namespace

void on_generic_error(void*, const char* format, ...) {
  if (t_capture == nullptr || format == nullptr) return;
  char small[512];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // vsnprintf returns the length without the final NUL: 511 still fits the 512 bytes, 512 goes to
  // the second pass. A negative result, a formatting failure, adds nothing.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    t_capture->on_text(std::string_view(small, static_cast<size_t>(n)));
  } else if (n > 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    big.resize(static_cast<size_t>(n));
    t_capture->on_text(big);
  }
  va_end(copy);
}

namespace {

constexpr const char* kLibrary = "libxml2.so.2";

// The table may be used only when `error` is empty.
struct Loaded {
  Api api;
  std::string error;
};

// The table outlives `lib`, so its pointers rely on the library staying open once that object is
// gone.
Loaded load(const char* file) {
  Loaded l;
  Api& a = l.api;
  SharedLibrary lib(file);
  lib.bind(a.xmlInitParser, "xmlInitParser");
  lib.bind(a.xmlSetExternalEntityLoader, "xmlSetExternalEntityLoader");
  lib.bind(a.xmlSetStructuredErrorFunc, "xmlSetStructuredErrorFunc");
  lib.bind(a.xmlSetGenericErrorFunc, "xmlSetGenericErrorFunc");
  lib.bind(a.free_function, "xmlFree");
  lib.bind(a.xmlNewParserCtxt, "xmlNewParserCtxt");
  lib.bind(a.xmlFreeParserCtxt, "xmlFreeParserCtxt");
  lib.bind(a.xmlStopParser, "xmlStopParser");
  lib.bind(a.xmlCtxtReadMemory, "xmlCtxtReadMemory");
  lib.bind(a.xmlReadMemory, "xmlReadMemory");
  lib.bind(a.xmlFreeDoc, "xmlFreeDoc");
  lib.bind(a.xmlDocGetRootElement, "xmlDocGetRootElement");
  lib.bind(a.xmlNodeGetContent, "xmlNodeGetContent");
  lib.bind(a.xmlNodeListGetString, "xmlNodeListGetString");
  lib.bind(a.xmlGetLineNo, "xmlGetLineNo");
  lib.bind(a.xmlXPathNewContext, "xmlXPathNewContext");
  lib.bind(a.xmlXPathFreeContext, "xmlXPathFreeContext");
  lib.bind(a.xmlXPathRegisterNs, "xmlXPathRegisterNs");
  lib.bind(a.xmlXPathEvalExpression, "xmlXPathEvalExpression");
  lib.bind(a.xmlXPathFreeObject, "xmlXPathFreeObject");
  lib.bind(a.xmlXPathNewCString, "xmlXPathNewCString");
  lib.bind(a.valuePop, "valuePop");
  lib.bind(a.valuePush, "valuePush");
  lib.bind(a.xmlOutputBufferCreateIO, "xmlOutputBufferCreateIO");
  lib.bind(a.xmlOutputBufferClose, "xmlOutputBufferClose");
  lib.bind(a.xmlNewDoc, "xmlNewDoc");
  lib.bind(a.xmlDictCreate, "xmlDictCreate");
  lib.bind(a.xmlStrdup, "xmlStrdup");
  lib.bind(a.xmlNewDocNode, "xmlNewDocNode");
  lib.bind(a.xmlNewProp, "xmlNewProp");
  lib.bind(a.xmlNewDocTextLen, "xmlNewDocTextLen");
  lib.bind(a.xmlAddChild, "xmlAddChild");
  lib.bind(a.xmlDocSetRootElement, "xmlDocSetRootElement");
  lib.bind(a.xmlParseInNodeContext, "xmlParseInNodeContext");
  lib.bind(a.xmlFreeNodeList, "xmlFreeNodeList");
  if (!lib.ok()) l.error = "cannot load the XML library: " + lib.error();
  return l;
}

const Loaded& loaded() {
  static const Loaded l = [] {
    Loaded r = load(kLibrary);
    // After a failed load these pointers can be null. The failure is kept as well, so later calls
    // do not try again.
    if (r.error.empty()) {
      r.api.xmlInitParser();
      r.api.xmlSetExternalEntityLoader(refuse_external_entity);
    }
    return r;
  }();
  return l;
}

}  // namespace

const Api* api() {
  const Loaded& l = loaded();
  return l.error.empty() ? &l.api : nullptr;
}

const std::string& load_error() { return loaded().error; }

std::string library_error(const char* file) { return load(file).error; }

ErrorCapture::ErrorCapture(const Api& api) : previous_(t_capture) {
  t_capture = this;
  // Per-thread handlers in the library; set on every use so a new thread
  // never prints to stderr.
  api.xmlSetStructuredErrorFunc(nullptr, on_structured_error);
  api.xmlSetGenericErrorFunc(nullptr, on_generic_error);
}

// The handlers stay installed in the library; with no capture left they drop what they are given.
ErrorCapture::~ErrorCapture() { t_capture = previous_; }

void ErrorCapture::on_structured(const xmlError& error) {
  if (error.level == XML_ERR_WARNING) return;
  if (error.message != nullptr) text_ += error.message;
  if (code_ != 0) return;
  // A nonzero code marks the first error as taken and is what has_error() tests, so a report with
  // code 0 is stored as 1. Later errors only add to text_.
  code_ = error.code != 0 ? error.code : 1;
  reason_ = error.message != nullptr ? error.message : "";
  line_ = error.line;
  // For parser errors libxml2 puts the column in int2.
  column_ = error.int2;
}

std::string ErrorCapture::parse_message(std::string_view source) const {
  std::string_view line_text;
  if (line_ > 0) {
    size_t start = 0;
    for (int i = 1; i < line_ && start != std::string_view::npos; ++i) {
      start = source.find('\n', start);
      if (start != std::string_view::npos) ++start;
    }
    if (start != std::string_view::npos && start <= source.size()) {
      size_t end = source.find('\n', start);
      line_text = source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (!line_text.empty() && line_text.back() == '\r') line_text.remove_suffix(1);
    }
  }
  std::string caret;
  // Column 5 gives four spaces and the caret; columns up to 2 leave the caret line empty.
  if (column_ > 2) caret = std::string(static_cast<size_t>(column_ - 1), ' ') + "^";
  // The reason keeps the library's line end: the source line follows it.
  return fmt::format("Error 0x{:X}: {}{}\n{}", code_, reason_, line_text, caret);
}

std::string_view ErrorCapture::reason() const {
  std::string_view r = reason_;
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) r.remove_suffix(1);
  return r;
}

// Text of only spaces and line ends counts as nothing and gives the fallback.
std::string ErrorCapture::text_or(std::string_view fallback) const {
  std::string_view t = text_;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
  return t.empty() ? std::string(fallback) : std::string(t);
}

}  // namespace support::xmldom::libxml
