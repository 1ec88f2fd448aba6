/*
 * Gives each kind of contents node the fixed text that names it, and "?" for a value that is none
 * of the enumerators.
 */
#include "lumenar/docgen/toc.h"

namespace lumenar::docgen {

std::string_view toc_node_kind_name(TocNodeKind kind) {
  switch (kind) {
    case TocNodeKind::Index: return "Index";
    case TocNodeKind::Package: return "Package";
    case TocNodeKind::Unit: return "Unit";
    case TocNodeKind::Group: return "Group";
    case TocNodeKind::Symbol: return "Symbol";
    case TocNodeKind::OverloadGroup: return "OverloadGroup";
  }
  return "?";
}

}  // namespace lumenar::docgen
