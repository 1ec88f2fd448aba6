#pragma once
// Type expressions: the dispatch over every type form, returning the type
// the analyser built for it.

#include <cstdint>

#include "korvex/parser/completion_kind.h"
#include "korvex/source/source_pos.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

types::Ty parse_type(Parser& p, TypeContext context);
// ":" and a type (contexts Type, ParamType and TypeRef/Unspecified).
types::Ty parse_type_annotation(Parser& p, TypeContext context);

// HOOK(signature reader): procedural-type and anonymous-method headings
// belong to the routine-signature grammar; until it can be called from
// here this passes over `procedure`/`function`, balanced parentheses, the
// result type and `of object`.
void skip_routine_heading(Parser& p);

}  // namespace korvex::parser
