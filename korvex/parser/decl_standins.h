#pragma once
// Where the declaration readers read a type or a typed-constant value. Until
// the type grammar is in place these skip the text of the type (balanced
// over brackets and end-terminated blocks) and answer a placeholder type;
// expressions go through the expression hook.

#include "korvex/parser/expr_value.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

// ":" and a type (the ":" is expected here).
types::Ty decl_type_annotation(Parser& p);
// A type definition after "=" in a type declaration.
types::Ty decl_type_definition(Parser& p, types::Sym declaring);
// A named type (result types, constraints).
types::Ty decl_type_name(Parser& p);
// A dotted, possibly generic type name (type-parameter constraints).
types::Ty decl_type_reference(Parser& p);
// A typed-constant value after "=".
void decl_typed_constant(Parser& p);
// An expression in constant context (the context and the completion kind
// are restored afterwards).
ExprValue decl_constant_expression(Parser& p);

}  // namespace korvex::parser
