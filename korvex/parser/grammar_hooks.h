#pragma once
// Where the unit reader and a few shared readers hand over to the grammar
// readers of declarations, statements, expressions and attribute types.
// The defaults are the grammar's own readers; tests put small readers of
// their own in place to look at one layer alone.

#include "korvex/parser/completion_kind.h"
#include "korvex/parser/expr_value.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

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
};

// The readers (expr.h, type_ref.h, decl_sections.h, statement.h).
ExprValue read_expression(Parser& p);
types::Ty read_attribute_type(Parser& p);
void parse_declarations(Parser& p, DeclContext context);
void parse_statement(Parser& p);
void parse_main_block(Parser& p);

inline GrammarHooks default_grammar_hooks() {
  return {read_expression, read_attribute_type, parse_declarations, parse_statement, parse_main_block};
}

}  // namespace korvex::parser
