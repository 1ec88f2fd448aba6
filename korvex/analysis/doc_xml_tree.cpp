/*
 * Builds the flat node list from the XML reader's event stream. A stack of open element indices
 * gives each new node its parent: a start tag pushes, an end tag pops, and whatever arrives in
 * between becomes a child of the top entry. The first error from the reader or from the structure
 * checks ends the parse, and no partial tree is returned.
 */
#include "korvex/analysis/doc_xml_tree.h"

#include "support/xml/reader.h"

namespace korvex::analysis {

// The first match wins. The view points into this node, so it lives no longer than the tree.
std::optional<std::string_view> DocXmlNode::attr(std::string_view attr_name) const {
  for (const auto& [n, v] : attributes)
    if (n == attr_name) return std::string_view(v);
  return std::nullopt;
}

support::Result<DocXmlTree> DocXmlTree::parse(std::string_view xml) {
  support::xml::Options options;
  options.resolve_text_references = true;
  support::xml::Reader reader(xml, options);
  DocXmlTree tree;
  // Indices rather than pointers, because `nodes_` may reallocate as it grows.
  std::vector<uint32_t> open;
  bool has_root = false;
  // Appends a node and links it to the innermost open element. Outside the root, white space,
  // comments and processing instructions are dropped with success, so the root is the first node
  // stored.
  auto add = [&](DocXmlNode n) -> support::Status {
    if (open.empty()) {
      if (n.kind == DocXmlNode::Kind::Element) {
        if (has_root) return support::Error("Expected one root element, found a second one");
      } else if (n.kind == DocXmlNode::Kind::Text) {
        for (char c : n.text)
          if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return support::Error("Text outside the root element");
        return {};
      } else {
        return {};
      }
    }
    const uint32_t index = static_cast<uint32_t>(tree.nodes_.size());
    const bool element = n.kind == DocXmlNode::Kind::Element;
    tree.nodes_.push_back(std::move(n));
    if (open.empty()) {
      tree.root_ = index;
      has_root = true;
    } else {
      tree.nodes_[open.back()].children.push_back(index);
    }
    if (element) open.push_back(index);
    return {};
  };
  for (;;) {
    support::Result<support::xml::Event> ev = reader.next();
    if (!ev) return std::move(ev).error();
    switch (ev->kind) {
      case support::xml::EventKind::StartElement:
      case support::xml::EventKind::EmptyElement: {
        DocXmlNode n;
        n.kind = DocXmlNode::Kind::Element;
        n.name = std::string(ev->name);
        // Checked before the values are read, since `attr` would hide a second attribute of the
        // same name.
        if (const support::xml::Attribute* twice = support::xml::find_repeated_attribute(ev->attributes))
          return support::Error("Repeated attribute `" + std::string(twice->name) + "`");
        for (const support::xml::Attribute& a : ev->attributes) {
          support::Result<std::string> value = reader.attribute_value(a);
          if (!value) return std::move(value).error();
          n.attributes.emplace_back(std::string(a.name), std::move(*value));
        }
        const bool empty = ev->kind == support::xml::EventKind::EmptyElement;
        if (support::Status s = add(std::move(n)); !s) return std::move(s).error();
        // `add` has just pushed this element; with no end tag to come, it must be popped here or
        // later siblings would become its children.
        if (empty) open.pop_back();
        break;
      }
      case support::xml::EventKind::EndElement:
        if (!open.empty()) open.pop_back();
        break;
      case support::xml::EventKind::Text:
      case support::xml::EventKind::CData: {
        // Adjacent runs (text, then CDATA) join into one text node.
        if (!open.empty()) {
          // For example, `a<![CDATA[b]]>c` gives one node "abc", while a comment between two texts
          // keeps them apart. The reference stays valid because no node is added while it is in
          // use.
          std::vector<uint32_t>& kids = tree.nodes_[open.back()].children;
          if (!kids.empty() && tree.nodes_[kids.back()].is_text()) {
            tree.nodes_[kids.back()].text += ev->text;
            break;
          }
        }
        DocXmlNode n;
        n.text = std::string(ev->text);
        if (support::Status s = add(std::move(n)); !s) return std::move(s).error();
        break;
      }
      case support::xml::EventKind::Comment:
      case support::xml::EventKind::ProcessingInstruction: {
        DocXmlNode n;
        n.kind = ev->kind == support::xml::EventKind::Comment ? DocXmlNode::Kind::Comment
                                                               : DocXmlNode::Kind::ProcessingInstruction;
        n.text = std::string(ev->text);
        if (support::Status s = add(std::move(n)); !s) return std::move(s).error();
        break;
      }
      case support::xml::EventKind::EndOfInput:
        // Elements still on the stack at this point were never closed.
        if (!open.empty()) return support::Error("Unexpected end of input: an element is not closed");
        if (!has_root) return support::Error("No root element");
        return tree;
      default:
        break;
    }
  }
}

}  // namespace korvex::analysis
