#pragma once
// The sections of a documentation comment in the fixed order the editor
// shows them, whatever order the author wrote them in, and the titles of
// note elements.

#include <cstdint>
#include <string_view>
#include <vector>

#include "korvex/analysis/doc_xml_tree.h"

namespace korvex::analysis {

enum class CommentSectionKind : uint8_t {
  Summary,
  Preliminary,
  Examples,
  Remarks,
  ThreadSafety,
  TypeParams,
  Params,
  Returns,
  Value,
  Exceptions,
  SeeAlso,
};

struct CommentSection {
  CommentSectionKind kind;
  // Element nodes of the tree: one for a single-element section (the last
  // one written wins), all of them in document order for a list section.
  std::vector<uint32_t> nodes;
  friend bool operator==(const CommentSection&, const CommentSection&) = default;
};

// The sections of the direct children of `node` (elements matched by exact
// name), only those with content, in output order: Summary, Preliminary,
// Remarks, Examples, TypeParams, Params, Returns, Value, Exceptions,
// ThreadSafety, SeeAlso.
std::vector<CommentSection> comment_sections(const DocXmlTree& tree, uint32_t node);

// The title of a note of the given `type` (exact match); any other type is
// its own title.
std::string_view note_title(std::string_view type);

}  // namespace korvex::analysis
