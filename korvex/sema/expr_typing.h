#pragma once
// Expression typing: the description (symbol, type, constant value) of each
// sub-expression the parser reads, computed from its operands'. Nothing here
// reports a diagnostic or throws: an expression that cannot be typed gets
// no type, a constant that cannot be folded the Error value.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvex/sema/builtins.h"
#include "korvex/sema/decl_name.h"
#include "korvex/sema/expr_info.h"
#include "korvex/sema/sema.h"
#include "korvex/source/source_pos.h"

namespace korvex::sema {

// The System unit's built-in types; all 0 when the unit has no System.
const BuiltinTypes& builtin_types(Sema& sema);
types::Ty builtin_ty(Sema& sema, BuiltinSlot slot);

// A literal's description from its text (the parser's token text).
ExprInfo literal_desc(const BuiltinTypes& b, LiteralKind kind, std::string_view text);
ExprInfo literal_expr(Sema& sema, LiteralKind kind, source::SourcePos start, uint32_t length);
ExprInfo bool_const_expr(Sema& sema, bool value);
ExprInfo string_keyword_expr(Sema& sema);
ExprInfo file_keyword_expr(Sema& sema);
ExprInfo typed_expr(types::Ty ty);

// Absent when the name cannot be resolved. `flag_byte` goes to bits 8-15 of
// the lookup flags (1 there searches the used units).
std::optional<ExprInfo> name_expr(Sema& sema, const std::optional<ExprInfo>& qualifier, const DeclName& name,
                                  types::TypeArgs explicit_args, bool directive_mode, bool ancestors_only,
                                  uint8_t flag_byte);
// `inherited` written without a method name.
ExprInfo inherited_expr(Sema& sema);

ExprInfo unary_expr(Sema& sema, UnaryOp op, ExprInfo operand);
ExprInfo binary_expr(Sema& sema, BinaryOp op, ExprInfo left, ExprInfo right);
ExprInfo conditional_expr(Sema& sema, ExprInfo condition, ExprInfo then_value, ExprInfo else_value);
struct SetElement {
  ExprInfo low;
  std::optional<ExprInfo> high;  // a range low..high
};
ExprInfo set_constructor_expr(Sema& sema, std::vector<SetElement> elements);
ExprInfo deref_expr(Sema& sema, ExprInfo operand);
ExprInfo index_expr(Sema& sema, ExprInfo base, std::vector<ExprInfo> indexes);
// A type cast T(x), else the call resolution of overloads.h.
ExprInfo invocation_expr(Sema& sema, ExprInfo callee, std::vector<ExprInfo> args);
ExprInfo sizeof_expr(Sema& sema, const ExprInfo& operand);

// The description's type, else its call-result type, else the error type.
types::Ty expr_type_or_error(Sema& sema, const ExprInfo& e);
// For a constant declaration's initializer: an Integer constant is typed
// Integer unless it is a Cardinal.
ExprInfo expr_type_checked(Sema& sema, ExprInfo e);
bool expr_is_true(const ExprInfo& e);
bool is_declared(Sema& sema, std::string_view name);
// Records the expression at the code-insight cursor in the kibitz context.
bool record_cursor_expr(Sema& sema, const ExprInfo& e, KibitzMode mode);
bool is_constructor_call(Sema& sema, const ExprInfo& e);
// The element type of a for-in loop over the collection; 0 when unknown.
types::Ty for_in_element_type(Sema& sema, const ExprInfo& collection);

}  // namespace korvex::sema
