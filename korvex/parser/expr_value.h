#pragma once
// The analyser's record of one expression. The parser makes only the empty
// value itself; every other value comes from an analyser operation.

#include <cstdint>
#include <optional>

#include "korvex/types/ids.h"
#include "korvex/utils/const_value.h"

namespace korvex::parser {

enum class IntrinsicKind : uint8_t { Defined, Declared, SizeOf, None };

struct ExprValue {
  std::optional<utils::ConstValue> value;
  types::Sym sym;
  types::Ty ty;
  bool routine_ref = false;
  bool type_name = false;     // a type named as a value: a class, not an instance of it
  IntrinsicKind intrinsic = IntrinsicKind::None;
  types::TypeArgs type_args;  // written after the name; 0 = none
  types::Ty owner;            // the type whose scope supplied the name; 0 = none

  static ExprValue empty() { return {}; }
  static ExprValue constant(utils::ConstValue v) {
    ExprValue e;
    e.value = std::move(v);
    return e;
  }
  bool is_true() const {
    return value && value->kind() == utils::ConstKind::Boolean && value->as_boolean();
  }
};

enum class UnaryOp : uint8_t { Plus, Minus, AddressOf, Not, None };

enum class BinaryOp : uint8_t {
  Plus, Minus, Multiply, Divide, Div, Mod, Equal, NotEqual, LessThan, LessThanOrEqual,
  GreaterThan, GreaterThanOrEqual, Is, IsNot, As, In, NotIn, And, Or, Xor, Shl, Shr, None,
};

enum class LiteralKind : uint8_t { Integer, Real, String, Nil };

}  // namespace korvex::parser
