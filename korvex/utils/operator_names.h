#pragma once
// Class-operator names: the stored ("&op_Addition") and declared ("Add")
// name of each of the 36 operator kinds, and the lookups between them.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::utils {

// Index 0..35 in table order; None (36) means "not an operator".
enum class OperatorKind : uint8_t {
  Implicit, Explicit, Negative, Positive, Inc, Dec, LogicalNot, Trunc, Round, In,
  Equal, NotEqual, GreaterThan, GreaterThanOrEqual, LessThan, LessThanOrEqual,
  Add, Subtract, Multiply, Divide, IntDivide, Modulus, LeftShift, RightShift,
  LogicalAnd, LogicalOr, LogicalXor, BitwiseAnd, BitwiseOr, BitwiseXor,
  True, False, OnesComplement, Initialize, Finalize, Assign,
  None,
};

inline constexpr int kOperatorKindCount = 36;

// Look-ups ignore ASCII case; None when the text is no such name. Their
// tables are built once, on first use, and shared by all threads.
OperatorKind operator_kind_from_display_name(std::string_view name);
OperatorKind operator_kind_from_internal_name(std::string_view name);
// The declared-name look-up under its other name.
inline OperatorKind operator_kind_from_name(std::string_view name) { return operator_kind_from_display_name(name); }

// Names of a kind; the empty text for None.
std::string_view operator_internal_name(OperatorKind kind);
std::string_view operator_display_name(OperatorKind kind);
void write_operator_internal_name(std::string& out, OperatorKind kind);

constexpr bool is_conversion_operator(OperatorKind kind) {
  return kind == OperatorKind::Implicit || kind == OperatorKind::Explicit;
}
// 0 for Implicit, 1 for Explicit, 2 for every other kind.
constexpr uint8_t conversion_operator_class(OperatorKind kind) {
  return is_conversion_operator(kind) ? static_cast<uint8_t>(kind) : 2;
}

}  // namespace korvex::utils
