#pragma once
// Structured types: classes (with their forward, short and class-reference
// forms), objects, records, interfaces, dispinterfaces and both helper
// kinds. Each opens its object type's scope while its members are read.

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/completion_kind.h"
#include "korvex/source/source_pos.h"
#include "korvex/syntax/node_kind.h"
#include "korvex/types/enums.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

// Dispatches on `class`, `object`, `record`, `interface` or
// `dispinterface`; `cp` is the type's node (kind still None), `packed` the
// position of a preceding `packed` (0: none).
types::Ty parse_structured_type(Parser& p, Checkpoint& cp, const TypeContext& context, source::SourcePos packed);

// The optional "(" ancestor, interfaces ")" of the type being declared.
void parse_heritage_list(Parser& p, types::ObjectKind kind);

// Gives the node at `cp` its kind, finishes it and answers `ty`.
types::Ty finish_as(Parser& p, Checkpoint& cp, syntax::NodeKind kind, types::Ty ty);

// The symbol a type declaration declares, none in other contexts.
types::Sym declared_symbol(const TypeContext& c);

}  // namespace korvex::parser
