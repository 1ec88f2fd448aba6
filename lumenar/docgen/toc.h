#pragma once
// The table of contents of a site, the page url table and the search
// items: built once per build by the theme's builder and then shared
// read-only by the renderers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenar/model/sym_urls.h"

namespace lumenar::docgen {

enum class TocNodeKind : uint8_t { Index, Package, Unit, Group, Symbol, OverloadGroup };

struct TocNode {
  std::string title;
  // "index", a package or unit name, a documentation id without its prefix
  // (an overload group's with it in the Learn theme), or a group id.
  std::string id;
  std::vector<TocNode> children;  // in display order
  std::optional<std::string> url;  // relative to the site root; none for group headings
  TocNodeKind kind = TocNodeKind::Index;
  // The DocKind of a Symbol or OverloadGroup node, the MemberGroupKind of
  // a Group node.
  uint8_t doc_kind = 0;
  // The package, the unit's declaration or the symbol; 0 for Index and
  // Group nodes.
  uint32_t symbol = 0;

  bool operator==(const TocNode&) const = default;
};

struct Toc {
  std::string title;
  std::vector<TocNode> nodes;
  bool operator==(const Toc&) const = default;
};

struct SearchItem {
  std::string title;
  std::string url;
  bool operator==(const SearchItem&) const = default;
};

struct TocBuild {
  std::vector<TocNode> nodes;  // the top level
  std::vector<SearchItem> search_items;  // empty for the Legacy theme
  model::SymUrls sym_urls;
  uint32_t topics = 0;  // topic pages
};

// "Index", "Package", ...
std::string_view toc_node_kind_name(TocNodeKind kind);

}  // namespace lumenar::docgen
