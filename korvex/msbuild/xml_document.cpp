/*
 * Builds an XmlElement tree from a pull reader's events, with an explicit stack of open elements
 * instead of recursion. A start tag pushes an entry; an end tag pops it and hands the finished
 * element to its parent, or to the root slot when the stack is empty. Text goes to the entry on
 * top, which tracks whether its leading text can still grow. The first error ends the parse, and
 * the tree is returned only at the end of input.
 */
#include "korvex/msbuild/xml_document.h"

#include <fmt/core.h>

#include "support/xml/reader.h"

namespace korvex::msbuild {
namespace {

namespace xml = support::xml;

// Splits at the first colon, so "a:b:c" gives prefix "a" and local name "b:c".
void split_qname(std::string_view qname, std::string& prefix, std::string& local) {
  const size_t colon = qname.find(':');
  if (colon == std::string_view::npos) {
    prefix.clear();
    local.assign(qname);
  } else {
    prefix.assign(qname.substr(0, colon));
    local.assign(qname.substr(colon + 1));
  }
}

// True for empty input as well, so an empty text event outside the root is accepted.
bool is_xml_space(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Whether an open element can still take text as its first child node.
enum class TextState : uint8_t { NoChildYet, InFirstText, Closed };

// The text state is needed only while the element is open; when the entry is popped, just the
// element moves on into the tree.
struct Open {
  XmlElement element;
  TextState text_state = TextState::NoChildYet;
};

}  // namespace

support::Result<XmlElement> parse_xml_document(std::string_view text) {
  xml::Options options;
  options.resolve_text_references = true;
  xml::Reader reader(text, options);
  std::vector<Open> stack;
  std::optional<XmlElement> root;

  auto error_at = [&](size_t offset, std::string_view message) {
    const xml::Position p = reader.position(offset);
    return support::Error(fmt::format("{} at line {}, column {}", message, p.line, p.column));
  };
  // Called for child elements, comments and processing instructions. Without it, the text of
  // `<p>a<b/>c</p>` would become "ac" instead of "a". Before the root opens there is no entry to
  // close.
  auto close_text = [&] {
    if (!stack.empty()) stack.back().text_state = TextState::Closed;
  };
  // Attaches a completed element to whatever is on top of the stack, so the element's own entry
  // must already be popped. With an empty stack the element becomes the root, and a second root is
  // an error.
  auto finish = [&](XmlElement element, size_t offset) -> support::Status {
    if (!stack.empty()) {
      stack.back().element.children.push_back(std::move(element));
      return {};
    }
    if (root) return error_at(offset, fmt::format("Multiple root elements: '{}' after '{}'", element.local_name,
                                                   root->local_name));
    root = std::move(element);
    return {};
  };

  for (;;) {
    support::Result<xml::Event> next = reader.next();
    if (!next) return std::move(next).error();
    const xml::Event& ev = *next;
    switch (ev.kind) {
      case xml::EventKind::StartElement:
      case xml::EventKind::EmptyElement: {
        // Must run before the push below, while the top entry is still the parent; afterwards it
        // would close the new element's own text.
        close_text();
        Open open;
        std::string prefix;
        split_qname(ev.name, prefix, open.element.local_name);
        // The check gets the full attribute list, before the loop below drops the namespace
        // declarations.
        if (const xml::Attribute* repeated = xml::find_repeated_attribute(ev.attributes))
          return error_at(repeated->name_offset, fmt::format("Duplicate attribute '{}'", repeated->name));
        open.element.attributes.reserve(ev.attributes.size());
        for (const xml::Attribute& a : ev.attributes) {
          // Namespace declarations are skipped before their values are resolved, so they never
          // reach the tree.
          if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
          support::Result<std::string> value = reader.attribute_value(a);
          if (!value) return std::move(value).error();
          XmlAttribute attr;
          split_qname(a.name, attr.prefix, attr.name);
          attr.value = std::move(*value);
          open.element.attributes.push_back(std::move(attr));
        }
        // An empty element is never pushed: it goes straight to the parent, and its text stays
        // unset.
        if (ev.kind == xml::EventKind::EmptyElement) {
          SUPPORT_TRY(finish(std::move(open.element), ev.offset));
        } else {
          stack.push_back(std::move(open));
        }
        break;
      }
      case xml::EventKind::EndElement: {
        if (stack.empty()) return error_at(ev.offset, fmt::format("Unexpected end tag '{}'", ev.name));
        XmlElement element = std::move(stack.back().element);
        stack.pop_back();
        SUPPORT_TRY(finish(std::move(element), ev.offset));
        break;
      }
      case xml::EventKind::Text:
      case xml::EventKind::CData: {
        if (stack.empty()) {
          // CDATA outside the root is refused even when it is blank; plain text there may be white
          // space.
          if (ev.kind == xml::EventKind::CData || !is_xml_space(ev.text))
            return error_at(ev.offset, "Unexpected text outside the root element");
          break;
        }
        Open& top = stack.back();
        if (top.text_state == TextState::Closed) break;
        if (top.text_state == TextState::NoChildYet) {
          // Creating the string before appending means an empty CDATA section as first child
          // yields an empty text rather than none.
          top.element.text.emplace();
          top.text_state = TextState::InFirstText;
        }
        top.element.text->append(ev.text);
        break;
      }
      case xml::EventKind::Reference: {
        // Only seen when text references are not resolved by the reader.
        std::optional<std::string> resolved = xml::resolve_reference(ev.name);
        // Tested ahead of the text state, so an unknown reference fails the parse even where its
        // text would be dropped.
        if (!resolved) return error_at(ev.offset, fmt::format("Unknown entity reference '{}'", ev.name));
        if (stack.empty()) return error_at(ev.offset, "Unexpected text outside the root element");
        Open& top = stack.back();
        if (top.text_state == TextState::Closed) break;
        if (top.text_state == TextState::NoChildYet) {
          top.element.text.emplace();
          top.text_state = TextState::InFirstText;
        }
        top.element.text->append(*resolved);
        break;
      }
      case xml::EventKind::Comment:
      case xml::EventKind::ProcessingInstruction:
        close_text();
        break;
      // Leaves the text state alone, unlike comments and processing instructions.
      case xml::EventKind::Declaration:
        break;
      case xml::EventKind::EndOfInput:
        // The message names the innermost element that is still open.
        if (!stack.empty())
          return error_at(ev.offset,
                          fmt::format("Expected an end tag for element '{}'", stack.back().element.local_name));
        if (!root) return error_at(ev.offset, "No root element found");
        return std::move(*root);
    }
  }
}

}  // namespace korvex::msbuild
