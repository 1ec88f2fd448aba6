#pragma once
// ExprInfo: the analyser's description of one sub-expression, handed back to
// the parser bottom-up. No expression tree is kept; each operation consumes
// its operands' descriptions and returns the composite's.

#include <cstdint>
#include <optional>

#include "korvex/types/ids.h"
#include "korvex/utils/const_value.h"

namespace korvex::sema {

// Defined, Declared and SizeOf written as names in a conditional directive.
enum class ExprKind : uint8_t { Defined, Declared, SizeOf, Value };

enum class UnaryOp : uint8_t { Plus, Minus, AddressOf, Not };

enum class BinaryOp : uint8_t {
  Add, Subtract, Multiply, Divide, Div, Mod, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
  Is, IsNot, As, In, NotIn, And, Or, Xor, Shl, Shr,
};

enum class LiteralKind : uint8_t { Integer, Real, String, Nil };

struct ExprInfo {
  std::optional<utils::ConstValue> value;  // none: not a constant
  types::Sym sym;                          // the symbol named, 0 none
  types::Ty ty;                            // 0: none yet (see expr_type_or_error)
  types::TypeArgs type_args;               // written explicitly after the name
  types::Ty context_ty;                    // the type whose table held the symbol
  bool callable = false;                   // a routine or procedural value, typed when called
  bool at_cursor = false;
  bool type_name = false;                  // a type named as a value (a class, not an instance of it)
  ExprKind kind = ExprKind::Value;

  static ExprInfo typed(types::Ty t) {
    ExprInfo e;
    e.ty = t;
    return e;
  }
  static ExprInfo constant(utils::ConstValue v, types::Ty t) {
    ExprInfo e;
    e.value = std::move(v);
    e.ty = t;
    return e;
  }
};

}  // namespace korvex::sema
