#pragma once
// Documentation-comment XML to documentation content: the body of one
// element (a section, a note, a table cell) becomes blocks and inlines.
// Pure functions of the tree; names compare byte for byte. Element trees
// come from the XML reader, whose nesting is bounded, so the walk below
// recurses at most that deep.

#include <optional>
#include <vector>

#include "lumenar/model/content.h"
#include "support/error/error.h"
#include "tansy-xmltree/element.h"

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

}  // namespace lumenar::transform
