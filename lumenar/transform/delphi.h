#pragma once
// A symbol's Learn topic page from its metadata: identity, breadcrumb,
// metadata rows, declarations, relationships, documentation, overloads,
// member groups and the in-page outline. Stateless; any number of topic
// threads call it at once with their own inputs and one shared slug map.

#include <string>

#include "korvex/analysis/symbol_metadata.h"
#include "lumenar/model/page.h"
#include "lumenar/model/sym_urls.h"

namespace lumenar::transform {

struct SymbolPageInput {
  std::string path;  // computed with the input; not used for the page
  korvex::analysis::SymbolMetadata metadata;
};

// `slugs` maps documentation ids (with their prefix) to page anchors. Never
// fails: parts that cannot be built are left empty; an overload without a
// slug is logged.
model::Page transform_delphi_symbol(SymbolPageInput input, const model::TextTable& slugs);

// A member's title: its display name with the parameter types ("Foo(Integer,
// Void)", "Items[Integer]", "Implicit(Integer to TFoo)").
std::string member_display_title(const korvex::analysis::MetaSymbol& symbol);

}  // namespace lumenar::transform
