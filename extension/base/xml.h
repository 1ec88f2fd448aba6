#pragma once
// XML for the extension: escaping, and documents loaded from text or from
// the program's resources through the project's XML layer
// (support/xmldom), raising the extension's exceptions.

#include <string>
#include <string_view>

#include "extension/base/exceptions.h"
#include "extension/base/resources.h"
#include "support/xmldom/document.h"

namespace extension::base {

class EMSXmlException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EMSXmlException"; }
};

// A text that is not a well-formed document: the parser's reason with the
// line and column ("<reason> at line L column C"), also kept apart.
class EMSXmlParseError : public EMSXmlException {
 public:
  explicit EMSXmlParseError(const support::xmldom::ParseError& error)
      : EMSXmlException(error.message()), reason_(error.reason), line_(error.line), column_(error.column) {}
  const char* ClassName() const noexcept override { return "EMSXmlParseError"; }
  const std::string& Reason() const noexcept { return reason_; }
  int Line() const noexcept { return line_; }
  int Column() const noexcept { return column_; }

 private:
  std::string reason_;
  int line_;
  int column_;
};

// Replaces, in this order and each everywhere, & < > " ' by their entities
// (so the entities of later steps are not escaped again).
std::string EscapeXml(std::string_view text);

// A document from decoded text (its declared encoding is not believed);
// EMSXmlParseError when the text is not well-formed.
support::xmldom::Document LoadXml(std::string_view text);

// LoadResourceText of the RCDATA resource, then LoadXml. A missing resource
// raises EResNotFound; a malformed one EMSXmlParseError.
support::xmldom::Document LoadXmlFromResource(const TResourceModule& module, std::string_view name);

}  // namespace extension::base
