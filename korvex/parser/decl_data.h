#pragma once
// Single declarations of data: variables, thread variables, fields,
// constants, typed constants and resource strings. Each declares its
// symbols at once, gives them type, value and hint bits, and records its
// location (finish_decl).

#include <optional>
#include <vector>

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/expr_value.h"
#include "korvex/parser/names.h"
#include "korvex/parser/sema.h"

namespace korvex::parser {

class Parser;

// Field-section codes: where a field list stands.
namespace field_section {
inline constexpr uint8_t kPlain = 0;
inline constexpr uint8_t kVar = 1;
inline constexpr uint8_t kClassVar = 2;
inline constexpr uint8_t kClassThreadVar = 3;
inline constexpr uint8_t kVariant = 4;
}  // namespace field_section

// `code` is DeclKindCode::Var or ThreadVar. `marker` is the attribute
// marker node (or null).
void parse_var_decl(Parser& p, DeclKindCode code, TakenAttrs attrs, Checkpoint* marker);
void parse_field_decl(Parser& p, uint8_t section_code, TakenAttrs attrs, Checkpoint* marker);
void parse_const_decl(Parser& p, TakenAttrs attrs, Checkpoint* marker);
void parse_resourcestring_decl(Parser& p, TakenAttrs attrs, Checkpoint* marker);

// Names separated by "," up to ":" (at least one; a trailing "," is fine).
std::vector<Ident> parse_name_list(Parser& p);
// "=" and a constant expression.
ExprValue parse_const_value(Parser& p);
// "=" and a typed-constant value.
void parse_initializer(Parser& p);

}  // namespace korvex::parser
