#pragma once
// Indentation setting of the XML writer used for documentation output.

#include <cstdint>
#include <string>

namespace tansy {

enum class XmlIndentKind : uint8_t { None, Spaces, Tabs };

struct XmlIndent {
  XmlIndentKind kind = XmlIndentKind::None;
  uint8_t a = 0;
  uint8_t b = 0;

  // What the writer puts before each element and attribute line: nothing,
  // a × b spaces, or b tabs.
  std::string text() const {
    switch (kind) {
      case XmlIndentKind::Spaces: return std::string(static_cast<size_t>(a) * b, ' ');
      case XmlIndentKind::Tabs: return std::string(b, '\t');
      case XmlIndentKind::None: break;
    }
    return {};
  }

  bool operator==(const XmlIndent&) const = default;
};

static_assert(sizeof(XmlIndent) == 3);

}  // namespace tansy
