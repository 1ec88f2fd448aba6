#pragma once
// Where the declaration readers read a type, a typed-constant value or a
// constant expression: one place that joins them to the type and expression
// grammar.

#include "korvex/parser/completion_kind.h"
#include "korvex/parser/expr_value.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

// ":" and a type (the ":" is expected here); `tag` is Type, ParamType or
// TypeRef (property types).
types::Ty decl_type_annotation(Parser& p, TypeContext::Tag tag = TypeContext::Type);
// A type definition after "=" in a type declaration.
types::Ty decl_type_definition(Parser& p, DeclContext context, types::Sym declaring);
// A named type (result types).
types::Ty decl_type_name(Parser& p);
// A dotted, possibly generic type name in the given reference context.
types::Ty decl_type_reference(Parser& p, TypeRefContext::Tag tag);
// A typed-constant value after "=".
void decl_typed_constant(Parser& p);
// An expression in constant context (the context and the completion kind
// are restored afterwards).
ExprValue decl_constant_expression(Parser& p);

}  // namespace korvex::parser
