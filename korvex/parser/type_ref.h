#pragma once
// Names of types: `string`, `file`, and possibly qualified, possibly
// generic type references, resolved through the analyser as they are read.

#include <vector>

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/completion_kind.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

// `file`, `string` or a type reference.
types::Ty parse_type_name(Parser& p, TypeRefContext context);
// A dotted, possibly generic type name. Without `cp` it opens its own node.
types::Ty parse_type_reference(Parser& p, TypeRefContext context, Checkpoint* cp = nullptr);
// "<" types ">": the argument types, in order (not interned).
std::vector<types::Ty> parse_type_argument_types(Parser& p);
// The same, interned by the analyser.
types::TypeArgs parse_type_arguments(Parser& p);
// Whether "<" at the current token opens type arguments (a scan of the text
// that consumes nothing).
bool type_arguments_follow(Parser& p);

// The attribute-type hook: a type reference in attribute context.
types::Ty read_attribute_type(Parser& p);

}  // namespace korvex::parser
