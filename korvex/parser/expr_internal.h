#pragma once
// Tree positions shared by the expression and statement readers: wrapping
// nodes are inserted before an operand's first event.

#include <cstdint>
#include <limits>

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/expr_value.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::parser {

class Parser;

namespace expr_detail {

inline constexpr uint32_t kNoPos = std::numeric_limits<uint32_t>::max();

// The tree's event position, or kNoPos without a tree.
uint32_t tree_pos(Parser& p);
// Opens a node of `kind` around the node that starts at `start`.
Checkpoint wrap(Parser& p, uint32_t start, syntax::NodeKind kind);

// Continues an operand whose node starts at `start` as an expression:
// selectors, then binary operators of every level.
ExprValue continue_expression(Parser& p, ExprValue operand, uint32_t start);

}  // namespace expr_detail
}  // namespace korvex::parser
