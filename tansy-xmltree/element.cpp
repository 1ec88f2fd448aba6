#include "tansy-xmltree/element.h"

#include <fmt/format.h>

#include "support/xml/reader.h"

namespace tansy {

static_assert(std::variant_size_v<std::variant<Element, Text, CData>> == 3);
static_assert(std::is_same_v<std::variant_alternative_t<0, std::variant<Element, Text, CData>>, Element>);
static_assert(std::is_same_v<std::variant_alternative_t<1, std::variant<Element, Text, CData>>, Text>);
static_assert(std::is_same_v<std::variant_alternative_t<2, std::variant<Element, Text, CData>>, CData>);

// Written out: clang 14 crashes instantiating the defaulted form through the
// recursive variant of children.
bool Element::operator==(const Element& o) const {
  return name == o.name && attributes == o.attributes && children == o.children;
}

std::optional<std::string_view> Element::attr(std::string_view attr_name) const {
  for (const auto& [n, v] : attributes)
    if (n.view() == attr_name) return std::string_view(v);
  return std::nullopt;
}

namespace {

using support::Error;
using support::Result;
using support::xml::Event;
using support::xml::EventKind;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_ascii_space(char c) { return is_xml_space(c) || c == '\f'; }

// Text directly inside these keeps its edge whitespace.
bool keeps_whitespace(std::string_view name) { return name == "pre" || name == "code"; }

// Fills `element`, already in its place in the tree, from a start tag.
support::Status fill_element(Element& element, const support::xml::Reader& reader, const Event& event) {
  element.name = wisp::WispText(event.name);
  element.attributes.reserve(event.attributes.size());
  const support::xml::Attribute* repeated = support::xml::find_repeated_attribute(event.attributes);
  for (const support::xml::Attribute& a : event.attributes) {
    Result<std::string> value = reader.attribute_value(a);
    if (!value) return std::move(value).error();
    if (&a == repeated) return Error(fmt::format("Duplicate '{}' attribute", a.name));
    element.attributes.emplace_back(wisp::WispText(a.name), std::move(*value));
  }
  return {};
}

// Elements of documentation comments hold a few children: room for some
// at the first one saves moving them (each a whole element) as they come.
template <class T>
void add_child(Element& parent, T&& child) {
  if (parent.children.capacity() == 0) parent.children.reserve(4);
  parent.children.emplace_back(std::forward<T>(child));
}

// A new empty element at the end of the parent's children (or of the
// roots), where it is then filled in place. Its place stays put while it is
// open: nothing else joins its parent before it ends.
Element& new_element(std::vector<Element>& roots, std::vector<Element*>& open) {
  if (open.empty()) return roots.emplace_back();
  Element& parent = *open.back();
  if (parent.children.capacity() == 0) parent.children.reserve(4);
  return std::get<Element>(parent.children.emplace_back(std::in_place_type<Element>));
}

void append_text(Element& parent, std::string_view text) {
  if (!parent.children.empty())
    if (auto* last = std::get_if<Text>(&parent.children.back())) {
      last->text += text;
      return;
    }
  add_child(parent, Text{std::string(text)});
}

void write_debug(std::string& out, const Element& e);

void write_debug(std::string& out, const Node& node) {
  if (const auto* e = std::get_if<Element>(&node)) {
    out += "Element(";
    write_debug(out, *e);
    out += ')';
  } else if (const auto* t = std::get_if<Text>(&node)) {
    fmt::format_to(std::back_inserter(out), "Text({:?})", t->text);
  } else {
    fmt::format_to(std::back_inserter(out), "CData({:?})", std::get<CData>(node).text);
  }
}

void write_debug(std::string& out, const Element& e) {
  fmt::format_to(std::back_inserter(out), "Element {{ name: {:?}, attributes: {{", e.name.view());
  for (size_t i = 0; i < e.attributes.size(); ++i)
    fmt::format_to(std::back_inserter(out), "{}{:?}: {:?}", i ? ", " : "", e.attributes[i].first.view(),
                   e.attributes[i].second);
  out += "}, children: [";
  for (size_t i = 0; i < e.children.size(); ++i) {
    if (i) out += ", ";
    write_debug(out, e.children[i]);
  }
  out += "] }";
}

}  // namespace

std::string debug_string(const Element& element) {
  std::string out;
  write_debug(out, element);
  return out;
}

std::string debug_string(const Node& node) {
  std::string out;
  write_debug(out, node);
  return out;
}

Result<std::vector<Element>> build_element_tree(std::string_view xml) {
  support::xml::Reader reader(xml);
  std::vector<Element> roots;
  // The open elements, each in its place in the tree.
  std::vector<Element*> open;
  EventKind previous = EventKind::EndOfInput;
  std::string_view previous_name;
  std::optional<Event> ahead;

  while (true) {
    Event event;
    if (ahead) {
      event = *ahead;
      ahead.reset();
    } else {
      Result<Event> next = reader.next();
      if (!next) return std::move(next).error();
      event = *next;
    }

    switch (event.kind) {
      case EventKind::StartElement:
      case EventKind::EmptyElement: {
        Element& element = new_element(roots, open);
        support::Status filled = fill_element(element, reader, event);
        if (!filled) return std::move(filled).error();
        if (event.kind == EventKind::StartElement) open.push_back(&element);
        break;
      }
      case EventKind::EndElement:
        if (open.empty()) return Error(fmt::format("Unexpected end tag {}", event.name));
        open.pop_back();
        break;
      case EventKind::Text: {
        std::string_view text = event.text;
        if (open.empty()) {
          for (char c : text)
            if (!is_ascii_space(c)) return Error("Unexpected text");
          break;
        }
        if (previous == EventKind::StartElement && !keeps_whitespace(previous_name))
          while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
        // Text events point into the input, so reading ahead keeps `text` valid.
        Result<Event> next = reader.next();
        if (!next) return std::move(next).error();
        ahead = *next;
        if (ahead->kind == EventKind::EndElement && !keeps_whitespace(ahead->name))
          while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
        if (!text.empty()) append_text(*open.back(), text);
        break;
      }
      case EventKind::CData:
        if (open.empty()) return Error("Unexpected CData");
        add_child(*open.back(), CData{std::string(event.text)});
        break;
      case EventKind::Reference: {
        if (open.empty()) return Error("Unexpected entity reference");
        std::optional<std::string_view> text = support::xml::predefined_entity(event.name);
        if (!text) return Error(fmt::format("Unknown entity reference '{}'.", event.name));
        append_text(*open.back(), *text);
        break;
      }
      case EventKind::Comment:
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
        break;
      case EventKind::EndOfInput:
        if (!open.empty())
          return Error(fmt::format("Expected an end tag for element '{}'", open.back()->name.view()));
        return roots;
    }
    previous = event.kind;
    previous_name = event.name;
  }
}

Result<Element> Element::parse(std::string_view xml) {
  Result<std::vector<Element>> roots = build_element_tree(xml);
  if (!roots) return std::move(roots).error();
  if (roots->empty()) return Error("No root element found");
  if (roots->size() > 1)
    return Error(fmt::format("Multiple root elements found:\n{}\n{}", debug_string((*roots)[0]),
                             debug_string((*roots)[1])));
  return std::move((*roots)[0]);
}

}  // namespace tansy
