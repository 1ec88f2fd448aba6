#pragma once
// Routine headings and bodies: procedures, functions, constructors,
// destructors, their class forms and class operators, where they are
// declared and where they are implemented; method headings of structured
// types and the method resolution clauses of classes.

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/completion_kind.h"
#include "korvex/parser/names.h"
#include "korvex/parser/sema.h"

namespace korvex::parser {

class Parser;

// The routine branch of a declaration part: the current token is `class`,
// `procedure`, `function`, `constructor` or `destructor`. `marker` is the
// attribute marker node, or null.
void parse_routine_decl(Parser& p, DeclContext context, TakenAttrs attrs, Checkpoint* marker);

// A method heading of a structured type; the caller consumed a `class`
// prefix, whose start is `class_start` (0: none).
void parse_method_decl(Parser& p, types::ObjectKind owner, TakenAttrs attrs, Checkpoint* marker,
                       source::SourcePos class_start);

// `procedure IFoo.Bar = DoBar;` after the interface's name.
void parse_method_resolution(Parser& p, const Ident& intf, Checkpoint* marker);

// Local declarations and the block of a routine of type `routine_type`.
void parse_routine_body(Parser& p, types::Ty routine_type);

}  // namespace korvex::parser
