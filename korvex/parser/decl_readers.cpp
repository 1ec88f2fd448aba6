/*
 * Forwards the declaration readers' requests to the type and expression grammar, wrapping a bare
 * tag or symbol in the context struct that the grammar expects.
 */
#include "korvex/parser/decl_readers.h"

#include "korvex/parser/expr.h"
#include "korvex/parser/type_expr.h"
#include "korvex/parser/type_ref.h"
#include "korvex/parser/typed_const.h"

namespace korvex::parser {

types::Ty decl_type_annotation(Parser& p, TypeContext::Tag tag) {
  TypeContext c;
  c.tag = tag;
  return parse_type_annotation(p, c);
}

types::Ty decl_type_definition(Parser& p, DeclContext context, types::Sym declaring) {
  TypeContext c;
  c.tag = TypeContext::TypeDecl;
  c.context = context;
  // Hands on the symbol being declared, so the context says which declaration the type belongs to.
  c.sym = declaring;
  return parse_type(p, c);
}

types::Ty decl_type_name(Parser& p) { return parse_type_name(p, TypeRefContext{}); }

types::Ty decl_type_reference(Parser& p, TypeRefContext::Tag tag) {
  TypeRefContext c;
  c.tag = tag;
  return parse_type_reference(p, c);
}

void decl_typed_constant(Parser& p) { parse_typed_constant(p); }

ExprValue decl_constant_expression(Parser& p) { return parse_constant_expression(p); }

}  // namespace korvex::parser
