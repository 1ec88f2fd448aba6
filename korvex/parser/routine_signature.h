#pragma once
// Everything after a routine's name in a heading: parameters, result type
// and the directives with the semicolons between them. Also the clause
// readers the directives share (external, index, name, dependency, dispid).

#include "korvex/parser/decl_records.h"

namespace korvex::parser {

class Parser;

// The current token follows the name (or its type parameters). The ";"
// that ends the heading is the caller's; with sig_end::kSemicolonTaken set
// the caller takes one more ";" if it stands there and requires none.
RoutineSignature parse_signature(Parser& p, SignatureKind kind, uint8_t routine_kind);
// ":" and a named type.
types::Ty parse_result_type(Parser& p);
// One directive (with a ";" in front of it); false when none stands there.
bool parse_routine_directive(Parser& p, SignatureKind kind, RoutineSignature& sig);

void parse_external_clause(Parser& p);
void parse_index_clause(Parser& p);
void parse_name_clause(Parser& p);
void parse_dependency_clause(Parser& p);
void parse_dispid_clause(Parser& p);
// The optional `index` and `name` clauses of an exports entry.
void parse_routine_clauses(Parser& p);

}  // namespace korvex::parser
