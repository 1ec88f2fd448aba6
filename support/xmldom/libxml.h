#pragma once
// For the code that drives libxml2 directly (this folder and the XSLT
// stand-in): the one set-up of the library, the safe parse options and the
// capture of the library's error reports. Include only from .cpp files.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/dict.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <string_view>

namespace support::xmldom::libxml {

// The functions of the library this program calls, opened when a document
// is first read: the library and what it links (ICU, zlib, lzma) are not
// loaded at every start of the program. Named as in the library.
struct Api {
  decltype(&::xmlInitParser) xmlInitParser = nullptr;
  decltype(&::xmlSetExternalEntityLoader) xmlSetExternalEntityLoader = nullptr;
  decltype(&::xmlSetStructuredErrorFunc) xmlSetStructuredErrorFunc = nullptr;
  decltype(&::xmlSetGenericErrorFunc) xmlSetGenericErrorFunc = nullptr;
  xmlFreeFunc* free_function = nullptr;  // the library's variable `xmlFree`
  decltype(&::xmlNewParserCtxt) xmlNewParserCtxt = nullptr;
  decltype(&::xmlFreeParserCtxt) xmlFreeParserCtxt = nullptr;
  decltype(&::xmlStopParser) xmlStopParser = nullptr;
  decltype(&::xmlCtxtReadMemory) xmlCtxtReadMemory = nullptr;
  decltype(&::xmlReadMemory) xmlReadMemory = nullptr;
  decltype(&::xmlFreeDoc) xmlFreeDoc = nullptr;
  decltype(&::xmlDocGetRootElement) xmlDocGetRootElement = nullptr;
  decltype(&::xmlNodeGetContent) xmlNodeGetContent = nullptr;
  decltype(&::xmlNodeListGetString) xmlNodeListGetString = nullptr;
  decltype(&::xmlGetLineNo) xmlGetLineNo = nullptr;
  decltype(&::xmlXPathNewContext) xmlXPathNewContext = nullptr;
  decltype(&::xmlXPathFreeContext) xmlXPathFreeContext = nullptr;
  decltype(&::xmlXPathRegisterNs) xmlXPathRegisterNs = nullptr;
  decltype(&::xmlXPathEvalExpression) xmlXPathEvalExpression = nullptr;
  decltype(&::xmlXPathFreeObject) xmlXPathFreeObject = nullptr;
  decltype(&::xmlXPathNewCString) xmlXPathNewCString = nullptr;
  decltype(&::valuePop) valuePop = nullptr;
  decltype(&::valuePush) valuePush = nullptr;
  decltype(&::xmlOutputBufferCreateIO) xmlOutputBufferCreateIO = nullptr;
  decltype(&::xmlOutputBufferClose) xmlOutputBufferClose = nullptr;
  // Building a document node by node.
  decltype(&::xmlNewDoc) xmlNewDoc = nullptr;
  decltype(&::xmlDictCreate) xmlDictCreate = nullptr;
  decltype(&::xmlStrdup) xmlStrdup = nullptr;
  decltype(&::xmlNewDocNode) xmlNewDocNode = nullptr;
  decltype(&::xmlNewProp) xmlNewProp = nullptr;
  decltype(&::xmlNewDocTextLen) xmlNewDocTextLen = nullptr;
  decltype(&::xmlAddChild) xmlAddChild = nullptr;
  decltype(&::xmlDocSetRootElement) xmlDocSetRootElement = nullptr;
  decltype(&::xmlParseInNodeContext) xmlParseInNodeContext = nullptr;
  decltype(&::xmlFreeNodeList) xmlFreeNodeList = nullptr;
};

// The library, opened and set up once per process (thread-safe), its
// external entity loader refusing everything; null when it cannot be
// loaded, and load_error() then says why.
const Api* api();
const std::string& load_error();

// Opens the library from `file` as api() does, without setting it up:
// empty when every function above is there, else the error, which names
// the file or the missing function.
std::string library_error(const char* file);

// No network, no warnings on the error channel; no DTD loading and no entity
// substitution (neither option is ever set). Without XML_PARSE_HUGE the
// library also caps nesting depth and entity amplification.
inline constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING;

// Collects what the library reports on this thread while it lives; nests.
// Only made once api() has loaded the library.
class ErrorCapture {
 public:
  explicit ErrorCapture(const Api& api);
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
