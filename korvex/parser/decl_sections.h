#pragma once
// Declaration parts: the run of const, resourcestring, type, var,
// threadvar, label and exports sections and routines in front of a main
// block, in a unit's interface and implementation, and in front of a
// routine's block.

#include <cstdint>

#include "korvex/parser/attributes.h"
#include "korvex/parser/completion_kind.h"

namespace korvex::parser {

class Parser;

// Reads declarations up to the first token that starts none. Never with a
// member context.
void parse_declarations(Parser& p, DeclContext context);

// Section readers: the current token is the section keyword; `attrs` holds
// what was read in front of it and keeps attributes that no declaration of
// the section took.
void parse_const_section(Parser& p, DeclContext context, Attrs& attrs);
void parse_var_section(Parser& p, DeclContext context, Attrs& attrs);
void parse_threadvar_section(Parser& p, DeclContext context, Attrs& attrs);
void parse_resourcestring_section(Parser& p, DeclContext context, Attrs& attrs);
void parse_type_section(Parser& p, DeclContext context, Attrs& attrs);

// The field declarations of a member section, closing `section` (the
// section's node checkpoint).
void parse_field_list(Parser& p, DeclContext context, Attrs& attrs, Checkpoint& section, uint8_t section_code);

void parse_label_decl(Parser& p);
void parse_exports_item(Parser& p);

}  // namespace korvex::parser
