#pragma once
// The element view of a project file: local names, plain attributes and
// the text of an element's first child. Comments, processing instructions
// and white space between elements are not kept.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::msbuild {

struct XmlAttribute {
  std::string prefix;  // empty when the attribute has no namespace prefix
  std::string name;    // local name
  std::string value;
};

struct XmlElement {
  std::string local_name;
  std::vector<XmlAttribute> attributes;
  std::vector<XmlElement> children;  // child elements in document order
  // Text of the first child node when that node is text (character data,
  // CDATA and references merged); none otherwise.
  std::optional<std::string> text;

  // Attribute by plain name, only when it carries no prefix.
  const std::string* attr(std::string_view name) const {
    for (const XmlAttribute& a : attributes)
      if (a.prefix.empty() && a.name == name) return &a.value;
    return nullptr;
  }
  const XmlElement* first_child(std::string_view name) const {
    for (const XmlElement& c : children)
      if (c.local_name == name) return &c;
    return nullptr;
  }
};

}  // namespace korvex::msbuild
