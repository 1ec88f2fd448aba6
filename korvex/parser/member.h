#pragma once
// Member sections of structured types and the variant part of records.
// The members themselves (fields, methods, properties, nested constant and
// type sections) are read by the declaration readers.

#include <cstdint>

#include "korvex/types/enums.h"

namespace korvex::parser {

class Parser;

// One visibility section; true when it held a specifier or a member.
bool parse_member_section(Parser& p, types::ObjectKind kind);
// Sections while they are not empty.
void parse_member_sections(Parser& p, types::ObjectKind kind, uint32_t* nonempty = nullptr);
// `case` [tag ":"] type `of` variants.
void parse_variant_part(Parser& p);

}  // namespace korvex::parser
