#pragma once
// Expressions: operators by precedence, primaries, selectors and argument
// lists. Every completed sub-expression is handed to the analyser, so each
// step returns the analyser's record of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/lexer/token_kind.h"
#include "korvex/parser/expr_value.h"

namespace korvex::parser {

class Parser;

// Binary operator at the current token (is not / not in use the look-ahead)
// and its precedence level; level 0 means none.
struct BinaryOpAt {
  BinaryOp op = BinaryOp::None;
  uint8_t level = 0;
};
BinaryOpAt current_binary_op(Parser& p);

// One expression. 0 reads a full expression, 1 the parts of an if
// expression, 5 the operand of a prefix operator (no binary operator).
ExprValue parse_expression(Parser& p, uint8_t min_level = 0);

// The expression hook: a full expression.
ExprValue read_expression(Parser& p);

// The current string literal's text, quotes included, consumed; none (and
// E2029 "String constant") on any other token.
std::optional<std::string> expect_string_constant(Parser& p);

// Arguments separated by `separator` up to (not including) `terminator`.
void parse_separated_list(Parser& p, lexer::TokenKind separator, lexer::TokenKind terminator,
                          std::vector<ExprValue>& list);

// "[" expressions "]": the index list after an operand.
std::vector<ExprValue> parse_index_suffix(Parser& p);

// A constant expression: the expression context and completion kind are
// set to Constant while it is read and restored afterwards.
ExprValue parse_constant_expression(Parser& p);

}  // namespace korvex::parser
