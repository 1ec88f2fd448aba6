#pragma once
// Values of typed constants: a constant expression, or in parentheses an
// array constant, a record constant (Field: value; ...) or `()`, nested at
// will.

namespace korvex::parser {

class Parser;

// True when the value was a plain expression (a parenthesised expression
// that goes on as an expression included), false for a structured constant.
bool parse_typed_constant(Parser& p);

}  // namespace korvex::parser
