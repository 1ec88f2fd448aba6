#pragma once
// One type declaration: name, type parameters, "=" and the type, hints and
// ";". A declaration of a name already forward-declared in the same type
// section (same arity) completes that symbol instead of declaring another.

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/completion_kind.h"
#include "korvex/parser/sema.h"

namespace korvex::parser {

class Parser;

void parse_type_decl(Parser& p, DeclContext context, TakenAttrs attrs, Checkpoint* marker);

}  // namespace korvex::parser
