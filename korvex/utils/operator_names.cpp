/*
 * Translates between operator kinds and their two names through one constant table whose row
 * number is the numeric value of the kind. Kind to name is a bounds-checked array access. Name to
 * kind goes through two hash tables, one per column, filled from the same array. An added operator
 * therefore needs its enumerator before None, its row at the same position and a larger
 * kOperatorKindCount, all together.
 */
#include "korvex/utils/operator_names.h"

#include <array>

#include "support/core/index_map.h"
#include "support/core/name_hash.h"

namespace korvex::utils {
namespace {

struct OperatorNames {
  std::string_view internal;
  std::string_view display;
};

// The stored name is not always "&op_" plus the display name.
constexpr std::array<OperatorNames, kOperatorKindCount> kOperators{{
    {"&op_Implicit", "Implicit"},
    {"&op_Explicit", "Explicit"},
    {"&op_UnaryNegation", "Negative"},
    {"&op_UnaryPlus", "Positive"},
    {"&op_Increment", "Inc"},
    {"&op_Decrement", "Dec"},
    {"&op_LogicalNot", "LogicalNot"},
    {"&op_Trunc", "Trunc"},
    {"&op_Round", "Round"},
    {"&op_In", "In"},
    {"&op_Equality", "Equal"},
    {"&op_Inequality", "NotEqual"},
    {"&op_GreaterThan", "GreaterThan"},
    {"&op_GreaterThanOrEqual", "GreaterThanOrEqual"},
    {"&op_LessThan", "LessThan"},
    {"&op_LessThanOrEqual", "LessThanOrEqual"},
    {"&op_Addition", "Add"},
    {"&op_Subtraction", "Subtract"},
    {"&op_Multiply", "Multiply"},
    {"&op_Division", "Divide"},
    {"&op_IntDivide", "IntDivide"},
    {"&op_Modulus", "Modulus"},
    {"&op_LeftShift", "LeftShift"},
    {"&op_RightShift", "RightShift"},
    {"&op_LogicalAnd", "LogicalAnd"},
    {"&op_LogicalOr", "LogicalOr"},
    {"&op_ExclusiveOr", "LogicalXor"},
    {"&op_BitwiseAnd", "BitwiseAnd"},
    {"&op_BitwiseOr", "BitwiseOr"},
    {"&op_BitwiseXor", "BitwiseXor"},
    {"&op_True", "True"},
    {"&op_False", "False"},
    {"&op_OnesComplement", "OnesComplement"},
    {"&op_Initialize", "Initialize"},
    {"&op_Finalize", "Finalize"},
    {"&op_Assign", "Assign"},
}};

using OperatorTable = support::IndexMap<std::string_view, OperatorKind, support::NameHash, support::NameEq>;

// The member pointer picks the column that becomes the key, so one loop serves both lookup
// directions. The keys are views of string literals, which live as long as the program.
OperatorTable build_table(std::string_view OperatorNames::*column) {
  OperatorTable table;
  table.reserve(kOperators.size());
  for (size_t i = 0; i < kOperators.size(); ++i)
    table.try_insert(kOperators[i].*column, static_cast<OperatorKind>(i));
  return table;
}

// A miss arrives as a null pointer and becomes None.
OperatorKind look_up(const OperatorTable& table, std::string_view name) {
  const OperatorKind* kind = table.find(name);
  return kind ? *kind : OperatorKind::None;
}

// None is 36, equal to the count, so it fails here like any larger value cast into the enum. The
// unsigned cast makes a lower bound needless.
bool in_range(OperatorKind kind) { return static_cast<uint8_t>(kind) < kOperatorKindCount; }

}  // namespace

OperatorKind operator_kind_from_display_name(std::string_view name) {
  static const OperatorTable table = build_table(&OperatorNames::display);
  return look_up(table, name);
}

OperatorKind operator_kind_from_internal_name(std::string_view name) {
  static const OperatorTable table = build_table(&OperatorNames::internal);
  return look_up(table, name);
}

// Add is 16, for example, and row 16 holds "&op_Addition". The view refers to a literal and does
// not expire.
std::string_view operator_internal_name(OperatorKind kind) {
  return in_range(kind) ? kOperators[static_cast<uint8_t>(kind)].internal : std::string_view{};
}

std::string_view operator_display_name(OperatorKind kind) {
  return in_range(kind) ? kOperators[static_cast<uint8_t>(kind)].display : std::string_view{};
}

// For None the appended name is empty, so `out` keeps its content.
void write_operator_internal_name(std::string& out, OperatorKind kind) { out.append(operator_internal_name(kind)); }

}  // namespace korvex::utils
