#include "korvex/xmldoc/xml_escape.h"

namespace korvex::xmldoc {

namespace {

// Replacement for one byte, or empty when the byte is copied.
std::string_view text_entity(char c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    default: return {};
  }
}

std::string_view attribute_entity(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '\t': return "&#x9;";
    case '\n': return "&#xA;";
    case '\r': return "&#xD;";
    default: return text_entity(c);
  }
}

// A plain byte scan; every escaped character is a single ASCII byte, so it
// never matches inside a multi-byte UTF-8 sequence.
template <class EntityOf>
EscapedText escape_with(std::string_view text, EntityOf entity_of) {
  size_t first = 0;
  while (first < text.size() && entity_of(text[first]).empty()) ++first;
  if (first == text.size()) return EscapedText(text);

  std::string out;
  out.reserve(text.size() + 8);
  out.append(text.substr(0, first));
  for (size_t i = first; i < text.size(); ++i) {
    std::string_view e = entity_of(text[i]);
    if (e.empty()) {
      out += text[i];
    } else {
      out += e;
    }
  }
  return EscapedText(std::move(out));
}

}  // namespace

EscapedText escape_xml(std::string_view text) { return escape_with(text, text_entity); }

EscapedText escape_xml_attribute(std::string_view text) { return escape_with(text, attribute_entity); }

}  // namespace korvex::xmldoc
