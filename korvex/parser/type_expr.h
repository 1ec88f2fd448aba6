#pragma once
// Type expressions: the dispatch over every type form, returning the type
// the analyser built for it.

#include <cstdint>

#include "korvex/parser/completion_kind.h"
#include "korvex/parser/decl_records.h"
#include "korvex/source/source_pos.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

types::Ty parse_type(Parser& p, TypeContext context);
// ":" and a type (contexts Type, ParamType and TypeRef/Unspecified).
types::Ty parse_type_annotation(Parser& p, TypeContext context);

// `procedure` or `function` and the rest of a heading without a name; the
// procedural type the analyser built for `routine` (0 for none).
types::Ty parse_procedural_signature_type(Parser& p, SignatureKind kind, types::Sym routine);

}  // namespace korvex::parser
