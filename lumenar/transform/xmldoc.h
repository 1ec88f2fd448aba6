#pragma once
// Documentation-comment XML to documentation content: the body of one
// element (a section, a note, a table cell) becomes blocks and inlines.
// Pure functions of the tree; names compare byte for byte. Element trees
// come from the XML reader, whose nesting is bounded, so the walk below
// recurses at most that deep.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lumenar/model/content.h"
#include "support/error/error.h"
#include "tansy-xmltree/element.h"
#include "tansy-xmltree/node_reader.h"

namespace lumenar::transform {

// The children of `element` as blocks; a failing transform gives no blocks.
std::vector<model::Block> transform_doc_element(tansy::Element element);

// Block-level transform of a node list. Fails with "Expect attribute 'type'
// for list node" or "Unknown list type '{}'".
support::Result<std::vector<model::Block>> transform_xmldoc(std::vector<tansy::Node> nodes);

// The children of `element` at inline level with the marks `marks`.
support::Result<std::vector<model::Inline>> transform_inline_children(tansy::Element element, model::MarkSet marks);

// The link target named by cref (with data-cref), href, xref or langword.
std::optional<model::LinkTarget> parse_link_target(const tansy::Element& element);

// The same transforms straight from the comment's text, without an element
// tree: for every input they give what the tree forms give.

// The blocks of the single root element of `xml`, empty when the transform
// fails; none when `xml` is not well-formed or has no or several roots.
std::optional<std::vector<model::Block>> transform_doc_root(std::string_view xml);

// Called just after `nodes` read a Start: the element's children as blocks
// into `out` (left empty when the transform fails), read up to its End.
// False when the XML is bad (nodes.error()).
bool read_doc_element(tansy::NodeReader& nodes, std::vector<model::Block>& out);

// Likewise, the element's children at inline level with the marks `marks`.
bool read_inline_children(tansy::NodeReader& nodes, model::MarkSet marks, std::vector<model::Inline>& out);

// The link target named by the attributes of a start tag.
std::optional<model::LinkTarget> parse_link_target(std::span<const tansy::NodeAttribute> attributes);

}  // namespace lumenar::transform
