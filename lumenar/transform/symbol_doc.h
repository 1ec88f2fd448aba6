#pragma once
// A symbol's documentation content from its comment and its metadata: the
// metadata decides which parameter, type-parameter, result and value entries
// exist, the comment supplies their prose.

#include "korvex/analysis/symbol_metadata.h"
#include "lumenar/model/content.h"
#include "lumenar/model/type_ref.h"
#include "support/error/error.h"

namespace lumenar::transform {

// Fails only when the comment is not well-formed XML (the reader's error).
support::Result<model::DocContent> build_symbol_doc_content(const korvex::analysis::MetaSymbol& symbol);

// A metadata type as a page-model type reference.
model::TypeRef to_type_ref(const korvex::analysis::MetaType& type);
model::TypeRef to_type_ref(const korvex::analysis::MetaTypeRef& ref);

}  // namespace lumenar::transform
