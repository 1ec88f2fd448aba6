/*
 * Parses text or an embedded resource into a document, with both routes ending in LoadXml so that
 * malformed input raises the same exception, and escapes text for use in markup.
 */
#include "extension/base/xml.h"

namespace extension::base {

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // One pass into a separate string: the "&" of an inserted entity is never read again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

support::xmldom::Document LoadXml(std::string_view text) {
  support::xmldom::ParseError error;
  auto doc = support::xmldom::Document::parse(text, {.text_is_utf8 = true}, &error);
  if (!doc) throw EMSXmlParseError(error);
  return std::move(doc).value();
}

support::xmldom::Document LoadXmlFromResource(const TResourceModule& module, std::string_view name) {
  return LoadXml(LoadResourceText(module, name, RT_RCDATA));
}

}  // namespace extension::base
