#pragma once
// Property declarations of structured types: the name, optional index
// parameters, the type (absent for a redeclaration of an inherited
// property), the index clause, the specifiers and a following `default;`.

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/sema.h"

namespace korvex::parser {

class Parser;

// The current token is `property`; a `class` prefix, consumed by the
// caller, started at `class_start` (0: none).
void parse_property_decl(Parser& p, TakenAttrs attrs, Checkpoint* marker, source::SourcePos class_start);
// One specifier (read, write, stored, default, ...); false when none
// stands here.
bool parse_property_specifier(Parser& p, types::Sym property);
// The member path after `read` or `write`.
void parse_accessor(Parser& p, types::Sym property);

}  // namespace korvex::parser
