/*
 * Sorts the child elements of a comment node into sections and looks up note titles. Children are
 * first gathered by kind, in document order, and the kinds are then read out in a fixed order, so
 * the order in the source affects only the nodes within a list section.
 */
#include "korvex/analysis/doc_sections.h"

#include <array>
#include <utility>

namespace korvex::analysis {

namespace {

// `list` true keeps every element of that name; false keeps only the last.
struct SectionName {
  std::string_view element;
  CommentSectionKind kind;
  bool list;
};

constexpr std::array<SectionName, 11> kSections = {{
    {"summary", CommentSectionKind::Summary, false},
    {"preliminary", CommentSectionKind::Preliminary, false},
    {"example", CommentSectionKind::Examples, true},
    {"remarks", CommentSectionKind::Remarks, false},
    {"threadsafety", CommentSectionKind::ThreadSafety, false},
    {"typeparam", CommentSectionKind::TypeParams, true},
    {"param", CommentSectionKind::Params, true},
    {"returns", CommentSectionKind::Returns, false},
    {"value", CommentSectionKind::Value, false},
    {"exception", CommentSectionKind::Exceptions, true},
    {"seealso", CommentSectionKind::SeeAlso, true},
}};

// A kind left out of this list would be collected but never returned.
constexpr std::array<CommentSectionKind, 11> kOutputOrder = {
    CommentSectionKind::Summary,    CommentSectionKind::Preliminary, CommentSectionKind::Remarks,
    CommentSectionKind::Examples,   CommentSectionKind::TypeParams,  CommentSectionKind::Params,
    CommentSectionKind::Returns,    CommentSectionKind::Value,       CommentSectionKind::Exceptions,
    CommentSectionKind::ThreadSafety, CommentSectionKind::SeeAlso,
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNoteTitles = {{
    {"note", "Note"},
    {"tip", "Tip"},
    {"caution", "Caution"},
    {"warning", "Warning"},
    {"important", "Important Note"},
    {"security", "Security Note"},
    {"delphi", "Delphi Note"},
    {"bcb", "C++ Builder Note"},
    {"inherit", "Notes to Inheritors"},
    {"implement", "Notes to Implementers"},
    {"caller", "Notes to Callers"},
}};

}  // namespace

// `found` is indexed by the numeric value of the kind, so its size must cover every enumerator.
// Presence alone fills a slot: an empty `<summary/>` still gives a section.
std::vector<CommentSection> comment_sections(const DocXmlTree& tree, uint32_t node) {
  std::array<std::vector<uint32_t>, 11> found;
  for (uint32_t child : tree.node(node).children) {
    const DocXmlNode& n = tree.node(child);
    if (!n.is_element()) continue;
    for (const SectionName& s : kSections) {
      if (n.name != s.element) continue;
      std::vector<uint32_t>& slot = found[static_cast<size_t>(s.kind)];
      // With two summary elements the first index is dropped here, leaving one node.
      if (!s.list) slot.clear();
      slot.push_back(child);
      break;
    }
  }
  std::vector<CommentSection> out;
  for (CommentSectionKind kind : kOutputOrder) {
    std::vector<uint32_t>& nodes = found[static_cast<size_t>(kind)];
    if (!nodes.empty()) out.push_back(CommentSection{kind, std::move(nodes)});
  }
  return out;
}

// For an unlisted type the result views the caller's own characters, so they must outlive it.
std::string_view note_title(std::string_view type) {
  for (const auto& [t, title] : kNoteTitles)
    if (t == type) return title;
  return type;
}

}  // namespace korvex::analysis
