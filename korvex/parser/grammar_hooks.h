#pragma once
// Where the unit reader hands over to the grammar readers of declarations,
// statements, expressions and type references. Until those readers are in
// place the defaults are small stand-ins: declarations and statements are
// skipped token by token, and expressions are read as far as compiler
// conditions need them (literals, names, Defined/Declared/SizeOf, unary and
// binary operators, parentheses).

#include "korvex/parser/completion_kind.h"
#include "korvex/parser/expr_value.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;
struct MemberRequest;

struct GrammarHooks {
  // One expression; the value the analyser gave it.
  ExprValue (*expression)(Parser&);
  // The type named by an attribute (a type reference in attribute context).
  types::Ty (*attribute_type)(Parser&);
  // The declarations of a declaration part, up to the token that ends it.
  void (*declarations)(Parser&, DeclContext);
  // One statement.
  void (*statement)(Parser&);
  // A main block: `begin ... end` or `asm ... end`.
  void (*block)(Parser&);
  // One member of a structured type (member.h).
  void (*member)(Parser&, MemberRequest&);
};

// The stand-in for the declaration reader (grammar_stubs.cpp).
void skip_declarations(Parser& p, DeclContext context);
// The readers that replace them (expr.h, type_ref.h, member.h, statement.h).
ExprValue read_expression(Parser& p);
types::Ty read_attribute_type(Parser& p);
void read_member_standin(Parser& p, MemberRequest& request);
void parse_statement(Parser& p);
void parse_main_block(Parser& p);

inline GrammarHooks default_grammar_hooks() {
  return {read_expression, read_attribute_type, skip_declarations, parse_statement, parse_main_block, read_member_standin};
}

}  // namespace korvex::parser
