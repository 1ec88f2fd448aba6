/*
 * Types and folds expressions bottom-up: each operation takes its operands' descriptions by value
 * and returns a new one with a type, a symbol and a constant where it can work them out. Leaves
 * come from literal_desc and name_expr, and the operator, index, call and cast functions combine
 * them. A routine name is left without a type and marked callable, so code that needs an operand's
 * type asks type_or_call_result, not the `ty` field. Failure travels as data: type 0 for an
 * unknown type, the Error constant for a value that cannot be folded, and an absent result from
 * name_expr for an unresolved name.
 */
#include "korvex/sema/expr_typing.h"

#include <limits>

#include "korvex/env/compiler_version.h"
#include "korvex/sema/overloads.h"
#include "korvex/sema/type_construction.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/visited.h"
#include "korvex/utils/literal_text.h"
#include "korvex/utils/utf8.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
using utils::ConstValue;
using S = BuiltinSlot;
namespace td = types::ty_data;
namespace lf = lookup_flag;

namespace {

// A callable description has type 0 until it is used as an operand; its type is then the result of
// calling it. Reading `e.ty` directly would make a function name used as a value look untyped.
Ty type_or_call_result(Sema& sema, const ExprInfo& e) { return e.ty ? e.ty : call_result_type(sema.db(), e); }

// A type may be a generic instance held by name. Resolve it before testing its tag or reading its
// data, or an array or pointer behind such an instance would not be recognised.
Ty resolved(types::Db& db, Ty t) { return types::ty::resolve_generic_instance(db, t); }

// A symbol of erroneous source may have no type: nothing to instantiate.
Ty instantiated(types::Db& db, Ty t, types::TypeArgs args) {
  return t ? types::instantiate_generic(db, t, args) : Ty();
}

// The character type of a string kind.
Ty char_type_of(Sema& sema, const td::String& s) {
  const BuiltinTypes& b = builtin_types(sema);
  return types::string_ty_for(s.kind, b[S::AnsiChar], b[S::WideChar]);
}

// The result type of a routine type's signature, resolved; 0 when none.
Ty signature_result(types::Db& db, Ty routine_ty) {
  // Resolves twice: the routine type, so that its signature can be reached, and the result type,
  // so that callers can inspect it directly.
  types::ty::Callable c = types::ty::callable_proc_def(db, resolved(db, routine_ty));
  return c.def ? resolved(db, types::proc_def::result_ty(db, c.def)) : Ty();
}

// Gives a literal the first type in the list that holds it, trying signed before unsigned at each
// width: 127 is ShortInt, 128 is Byte, 256 is SmallInt, 40000 is Word. Text that does not parse
// keeps the type Integer with the Error value.
ExprInfo integer_literal(const BuiltinTypes& b, std::string_view text) {
  std::optional<uint64_t> parsed = utils::parse_int_literal_text(text);
  if (!parsed) return ExprInfo::constant(ConstValue::error(), b[S::Integer]);
  const uint64_t v = *parsed;
  auto int32 = [&](S slot) { return ExprInfo::constant(ConstValue::integer(static_cast<int32_t>(v)), b[slot]); };
  if (v <= 127) return int32(S::ShortInt);
  if (v <= 255) return int32(S::Byte);
  if (v <= 32767) return int32(S::SmallInt);
  if (v <= 65535) return int32(S::Word);
  if (v <= 2147483647) return int32(S::Integer);
  // The Integer value holds the 32 bits.
  if (v <= 4294967295u) return ExprInfo::constant(ConstValue::integer(static_cast<int32_t>(static_cast<uint32_t>(v))),
                                                  b[S::Cardinal]);
  // From 4294967296 up the value is kept as 64 raw bits. 9223372036854775808 is stored as the
  // lowest negative int64, and just the UInt64 type tells that it is a large positive number.
  const auto bits = static_cast<int64_t>(v);
  return ExprInfo::constant(ConstValue::int64(bits), b[v <= uint64_t{std::numeric_limits<int64_t>::max()}
                                                           ? S::Int64
                                                           : S::UInt64]);
}

ExprInfo string_literal(const BuiltinTypes& b, std::string_view text) {
  std::optional<std::string> decoded = utils::decode_string_literal(text);
  if (!decoded) return ExprInfo::constant(ConstValue::error(), b[S::String]);
  // A literal is a Char when one code point up to 0xFFFF spans the whole decoded text: 'A' takes
  // one byte, and a two-byte accented letter also qualifies. The empty literal, a longer text and
  // a code point above 0xFFFF, which needs two UTF-16 units, are String.
  bool one_char = false;
  if (!decoded->empty()) {
    utils::Utf8Step st = utils::utf8_step(*decoded, 0);
    one_char = st.length == decoded->size() && st.code != utils::kInvalidCode && st.code <= 0xFFFF;
  }
  Ty t = one_char ? b[S::Char] : b[S::String];
  return ExprInfo::constant(ConstValue::string(std::move(*decoded)), t);
}

// The type of -v for an Integer constant v.
S negated_integer_slot(int32_t v) {
  // The tests are on v, not on -v, so each range is the type's own range mirrored: v = 128 gives
  // -128, a ShortInt; v = -200 gives 200, a Byte; v = 200 gives -200, a SmallInt. The minimum
  // comes first because its negation, 2147483648, does not fit an Integer.
  if (v == std::numeric_limits<int32_t>::min()) return S::Cardinal;
  if (v >= -127 && v <= 128) return S::ShortInt;
  if (v >= -255 && v <= 0) return S::Byte;
  if (v >= -32767 && v <= 32768) return S::SmallInt;
  if (v >= -65535 && v <= 0) return S::Word;
  return S::Integer;
}

ConstValue fold(BinaryOp op, const ConstValue& l, const ConstValue& r) {
  // Operands that compare as unordered make all four ordering operators False instead of Error, so
  // the predicate is never asked about an unordered result.
  auto ordered = [&](auto pred) {
    std::partial_ordering o = ConstValue::compare(l, r);
    return ConstValue::boolean(o != std::partial_ordering::unordered && pred(o));
  };
  switch (op) {
    case BinaryOp::Add: return ConstValue::add(l, r);
    case BinaryOp::Subtract: return ConstValue::sub(l, r);
    case BinaryOp::Multiply: return ConstValue::mul(l, r);
    case BinaryOp::Divide: return ConstValue::divide(l, r);
    // Div and Mod may come back without a value; that becomes the Error constant so that the fold
    // still returns one.
    case BinaryOp::Div: return ConstValue::int_divide(l, r).value_or(ConstValue::error());
    case BinaryOp::Mod: return ConstValue::modulo(l, r).value_or(ConstValue::error());
    case BinaryOp::Equal: return ConstValue::boolean(ConstValue::equals(l, r));
    case BinaryOp::NotEqual: return ConstValue::boolean(!ConstValue::equals(l, r));
    case BinaryOp::Less: return ordered([](std::partial_ordering o) { return o < 0; });
    case BinaryOp::LessEqual: return ordered([](std::partial_ordering o) { return o <= 0; });
    case BinaryOp::Greater: return ordered([](std::partial_ordering o) { return o > 0; });
    case BinaryOp::GreaterEqual: return ordered([](std::partial_ordering o) { return o >= 0; });
    case BinaryOp::And: return ConstValue::bit_and(l, r);
    case BinaryOp::Or: return ConstValue::bit_or(l, r);
    case BinaryOp::Xor: return ConstValue::bit_xor(l, r);
    case BinaryOp::Shl: return ConstValue::shl(l, r);
    case BinaryOp::Shr: return ConstValue::shr(l, r);
    // Type tests, casts and set membership are not folded, even when both operands are constants.
    case BinaryOp::Is:
    case BinaryOp::IsNot:
    case BinaryOp::As:
    case BinaryOp::In:
    case BinaryOp::NotIn: return ConstValue::error();
  }
  return ConstValue::error();
}

// The operators whose result is Boolean whatever their operands' types. And, Or, Xor and `not` are
// left out since they also work on integers and take their type from an operand.
bool is_boolean_op(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::Less:
    case BinaryOp::LessEqual:
    case BinaryOp::Greater:
    case BinaryOp::GreaterEqual:
    case BinaryOp::Is:
    case BinaryOp::IsNot:
    case BinaryOp::In:
    case BinaryOp::NotIn: return true;
    default: return false;
  }
}

// `/` always divides as reals: an ordinal operand type gives Extended, not
// the integer type of a literal.
Ty real_division_type(Sema& sema, Ty t) {
  if (t && types::ty::tag(sema.db(), resolved(sema.db(), t)) == types::TyTag::Ordinal) return builtin_ty(sema, S::Extended);
  return t;
}

// The default property of an object type or of its nearest ancestor that
// has one; 0 when none.
Sym default_property_of(types::Db& db, Ty object_ty) {
  // The visited set ends the walk when erroneous source makes a class its own ancestor; without it
  // the loop would not finish.
  types::Visited seen;
  for (types::ObjectDef d = types::ty::object_def(db, object_ty); d && seen.insert(d.value);
       d = types::object_def::ancestor_object_def(db, d)) {
    if (Sym p = types::object_def::default_property(db, d)) return p;
  }
  return Sym();
}

}  // namespace

const BuiltinTypes& builtin_types(Sema& sema) { return sema.builtins(); }

Ty builtin_ty(Sema& sema, BuiltinSlot slot) { return builtin_types(sema)[slot]; }

ExprInfo literal_desc(const BuiltinTypes& b, LiteralKind kind, std::string_view text) {
  switch (kind) {
    case LiteralKind::Integer: return integer_literal(b, text);
    case LiteralKind::Real: {
      std::optional<double> v = utils::parse_float_literal_text(text);
      return ExprInfo::constant(v ? ConstValue::extended(*v) : ConstValue::error(), b[S::Extended]);
    }
    case LiteralKind::String: return string_literal(b, text);
    // Nil is the constant 0 typed Pointer, so it can take part in folding like a number.
    case LiteralKind::Nil: return ExprInfo::constant(ConstValue::int64(0), b[S::Pointer]);
  }
  return ExprInfo{};
}

ExprInfo literal_expr(Sema& sema, LiteralKind kind, source::SourcePos start, uint32_t length) {
  return literal_desc(builtin_types(sema), kind, sema.range_text(start, length));
}

ExprInfo bool_const_expr(Sema& sema, bool value) {
  return ExprInfo::constant(ConstValue::boolean(value), builtin_ty(sema, S::Boolean));
}
ExprInfo string_keyword_expr(Sema& sema) { return ExprInfo::typed(builtin_ty(sema, S::String)); }
ExprInfo file_keyword_expr(Sema& sema) { return ExprInfo::typed(builtin_ty(sema, S::File)); }
ExprInfo typed_expr(Ty ty) { return ExprInfo::typed(ty); }

std::optional<ExprInfo> name_expr(Sema& sema, const std::optional<ExprInfo>& qualifier, const DeclName& name,
                                  types::TypeArgs explicit_args, bool directive_mode, bool ancestors_only,
                                  uint8_t flag_byte) {
  types::Db& db = sema.db();
  const std::string_view n = name.text.view();
  // In a directive these three unqualified names are recognised before any lookup, so a declared
  // symbol of the same name does not hide them. The description then carries just its kind, with
  // no symbol or type.
  if (directive_mode && !qualifier) {
    ExprInfo e;
    if (support::names_equal(n, "sizeof")) e.kind = ExprKind::SizeOf;
    if (support::names_equal(n, "declared")) e.kind = ExprKind::Declared;
    if (support::names_equal(n, "defined")) e.kind = ExprKind::Defined;
    if (e.kind != ExprKind::Value) return e;
  }
  Ty scope;
  if (qualifier) {
    scope = type_or_call_result(sema, *qualifier);
    // Type 0 as the scope means an unqualified lookup. Stopping here keeps a member of an untyped
    // qualifier from being found as some unrelated global name.
    if (!scope) return std::nullopt;
  }
  size_t arity = 0;
  if (explicit_args) {
    const auto items = types::type_args::items(db, explicit_args);
    arity = items.size();
    // The argument list is rebuilt with resolved types when at least one argument is a generic
    // instance; otherwise the given list is used as it is.
    bool by_name = false;
    for (Ty t : items) by_name = by_name || types::ty::generic_instance(db, t);
    if (by_name) {
      std::vector<Ty> rebuilt;
      for (Ty t : items) rebuilt.push_back(resolved(db, t));
      explicit_args = types::type_args::create(db, std::move(rebuilt));
    }
  }
  // The lookup takes the arity as one byte: 256 arguments would wrap to 0 and find the non-generic
  // symbol.
  if (arity > 255) return std::nullopt;
  const auto flags = static_cast<uint16_t>((ancestors_only ? lf::kAncestorsOnly : 0) | (uint16_t{flag_byte} << 8));
  LookupResult r = sema.lookup(scope, n, static_cast<uint8_t>(arity), flags);
  if (!r.ok() && arity != 0) {
    // A generic method may be named with type arguments its table key lacks.
    LookupResult plain = sema.lookup(scope, n, 0, flags);
    // Accepts the second lookup for methods alone. For any other symbol the failure stands, so
    // type arguments written after a plain variable do not resolve.
    if (plain.ok() && types::kind_is_method(types::sym::kind(db, plain.sym))) r = plain;
  }
  if (!r.ok()) {
    // `Create` on an array type without an index type needs no declared symbol: the description is
    // typed as the array itself and names no symbol.
    if (support::names_equal(n, "create") && arity == 0 && scope) {
      auto* a = types::ty::get_if<td::Array>(db, scope);
      if (a && !a->index) return ExprInfo::typed(scope);
    }
    return std::nullopt;
  }

  const Sym x = r.sym;
  const Ty c = r.ty;
  sema.follow_cursor_namespace(scope, x);
  ExprInfo e;
  const types::SymKind& kind = types::sym::kind(db, x);
  const size_t k = kind.index();
  // These are positions in the SymKind variant. Reordering its alternatives would compile and
  // silently send other symbols down this branch.
  constexpr size_t kVar = 0, kTypedConstant = 2, kField = 3, kProperty = 5;
  // A value of procedural type is marked callable and left untyped, so that its use yields the
  // call's result. Any other value gets its declared type with the type arguments of the type
  // whose table held it: a field declared as T, found through an instance over Integer, becomes
  // Integer.
  if (k == kVar || k == kTypedConstant || k == kField || k == kProperty) {
    Ty t = resolved(db, types::sym::ty(db, x));
    if (types::ty::callable_proc_def(db, t).def) {
      e.callable = true;
    } else {
      e.ty = instantiated(db, t, c ? types::ty::type_args(db, c) : types::TypeArgs());
    }
  } else if (auto* m = std::get_if<types::sym_kind::Method>(&kind);
             m && (m->kind == types::MethodKind::Procedure || m->kind == types::MethodKind::Function ||
                   m->kind == types::MethodKind::ClassProcedure || m->kind == types::MethodKind::ClassFunction)) {
    e.callable = true;
  } else if (m && m->kind == types::MethodKind::Constructor) {
    // A constructor yields the type it was qualified with, not the type that declares it: a
    // descendant that inherits `Create` still gives the descendant.
    e.ty = scope;
  } else {
    // The remaining symbols, types among them, combine the context's type arguments with those
    // written after the name.
    e.ty = instantiated(db, resolved(db, types::sym::ty(db, x)), type_args_of(db, c, explicit_args).args);
    e.type_name = types::kind_is_type(kind);
  }

  // A constant recorded on the symbol comes first; the three names below serve symbols that have
  // none.
  if (const ConstValue* v = types::sym::const_value(db, x)) {
    e.value = *v;
  } else if (support::names_equal(n, "True")) {
    e.value = ConstValue::boolean(true);
  } else if (support::names_equal(n, "False")) {
    e.value = ConstValue::boolean(false);
  } else if (support::names_equal(n, "CompilerVersion")) {
    e.value = ConstValue::extended(env::ver_number(sema.compiler_options().version));
  }
  e.sym = x;
  e.type_args = explicit_args;
  e.context_ty = c;
  e.at_cursor = name.at_cursor;
  return e;
}

ExprInfo inherited_expr(Sema& sema) {
  types::Db& db = sema.db();
  // Scope ids start at 1 and the highest is the innermost, so the nearest method is tried first.
  // Scopes without a Self type are passed over, and when no ancestor has a member of the routine's
  // name and type parameter count the walk goes on outwards.
  for (uint32_t id = sema.scope_count(); id >= 1; --id) {
    auto* local = std::get_if<types::sema_scope::Local>(&sema.scope(id));
    if (!local || !local->scope.self_ty) continue;
    const Ty self_ty = *local->scope.self_ty;
    const Sym routine = local->scope.proc_ty ? types::ty::declaring_sym(db, local->scope.proc_ty) : Sym();
    if (!routine) support::panic("Expect the routine of a method scope");
    const std::string name(types::sym::name_text(db, routine).view());
    LookupResult r = sema.lookup(self_ty, name, types::sym::type_param_count(db, routine),
                                 lf::kUsedUnits | lf::kAncestorsOnly);
    if (r.ok()) {
      ExprInfo e;
      e.sym = r.sym;
      e.ty = types::sym::ty(db, r.sym);
      e.context_ty = r.ty;
      return e;
    }
  }
  return ExprInfo{};
}

ExprInfo unary_expr(Sema& sema, UnaryOp op, ExprInfo operand) {
  switch (op) {
    // Keeps the value and the type but drops the symbol: +x no longer names x.
    case UnaryOp::Plus: return ExprInfo{std::move(operand.value), Sym(), type_or_call_result(sema, operand)};
    case UnaryOp::Minus: {
      const BuiltinTypes& b = builtin_types(sema);
      if (!operand.value) return ExprInfo::constant(ConstValue::error(), b[S::ErrorType]);
      const ConstValue& v = *operand.value;
      switch (v.kind()) {
        case utils::ConstKind::Integer: {
          const int32_t i = v.as_integer();
          // Subtracts as unsigned because negating the lowest int32 would be signed overflow. That
          // value wraps to its own bits, and the Cardinal type from negated_integer_slot makes
          // them read as 2147483648.
          const auto neg = static_cast<int32_t>(0u - static_cast<uint32_t>(i));
          return ExprInfo::constant(ConstValue::integer(neg), b[negated_integer_slot(i)]);
        }
        case utils::ConstKind::Int64: {
          const int64_t i = v.as_int64();
          // The lowest int64 has no positive counterpart in 64 bits, so its negation is Error,
          // still typed Int64.
          ConstValue r = i == std::numeric_limits<int64_t>::min() ? ConstValue::error() : ConstValue::int64(-i);
          return ExprInfo::constant(std::move(r), b[S::Int64]);
        }
        case utils::ConstKind::Extended: return ExprInfo::constant(ConstValue::extended(-v.as_extended()), b[S::Extended]);
        default: return ExprInfo::constant(ConstValue::error(), b[S::ErrorType]);
      }
    }
    case UnaryOp::AddressOf: return ExprInfo::typed(builtin_ty(sema, S::Pointer));
    case UnaryOp::Not: {
      ExprInfo e = ExprInfo::typed(type_or_call_result(sema, operand));
      if (operand.value) e.value = ConstValue::not_(std::move(*operand.value));
      return e;
    }
  }
  return ExprInfo{};
}

ExprInfo binary_expr(Sema& sema, BinaryOp op, ExprInfo left, ExprInfo right) {
  // Outside Boolean operators and `as`, the left operand decides the type, and the right one
  // counts just when the left has none.
  const Ty tl = type_or_call_result(sema, left);
  const Ty tr = type_or_call_result(sema, right);
  ExprInfo e;
  if (is_boolean_op(op))
    e.ty = builtin_ty(sema, S::Boolean);
  else if (op == BinaryOp::As)
    e.ty = tr;
  else if (op == BinaryOp::Divide)
    e.ty = real_division_type(sema, tl ? tl : tr);
  else
    e.ty = tl ? tl : tr;
  e.value = (left.value && right.value) ? fold(op, *left.value, *right.value) : ConstValue::error();
  return e;
}

// The condition is ignored and no constant is kept, even when both branches are constants. The
// first branch with a type decides.
ExprInfo conditional_expr(Sema& sema, ExprInfo, ExprInfo then_value, ExprInfo else_value) {
  Ty t = type_or_call_result(sema, then_value);
  if (!t) t = type_or_call_result(sema, else_value);
  return ExprInfo::typed(t);
}

ExprInfo set_constructor_expr(Sema&, std::vector<SetElement>) { return ExprInfo{}; }

ExprInfo deref_expr(Sema& sema, ExprInfo operand) {
  types::Db& db = sema.db();
  Ty t = resolved(db, type_or_call_result(sema, operand));
  auto* p = types::ty::get_if<td::Pointer>(db, t);
  return ExprInfo::typed(p ? resolved(db, p->target) : Ty());
}

ExprInfo index_expr(Sema& sema, ExprInfo base, std::vector<ExprInfo> indexes) {
  types::Db& db = sema.db();
  Ty b = resolved(db, type_or_call_result(sema, base));
  if (!b) return ExprInfo{};
  const types::TyData& d = types::ty::data(db, b);
  switch (types::tag_of(d)) {
    case types::TyTag::Array: {
      Ty el = std::get<td::Array>(d).element;
      // The first index is used up by the outer array, so the loop starts at 1 and steps one array
      // deeper for each further index. For an array of array of Byte, a[1] gives array of Byte and
      // a[1, 2] gives Byte; one index more gives no type.
      for (size_t i = 1; i < indexes.size(); ++i) {
        auto* inner = types::ty::get_if<td::Array>(db, resolved(db, el));
        if (!inner) return ExprInfo{};
        el = inner->element;
      }
      return ExprInfo::typed(resolved(db, el));
    }
    case types::TyTag::String: return ExprInfo::typed(resolved(db, char_type_of(sema, std::get<td::String>(d))));
    case types::TyTag::Object: {
      // An object is indexed through its default property. If that property is an override, the
      // signature is read from the member it overrides, one step up, or from itself when none is
      // recorded. The result type then takes the object's own type arguments.
      Sym p = default_property_of(db, b);
      if (!p) return ExprInfo{};
      if (types::sym::flags(db, p) & types::sym_flag::kOverride)
        if (Sym o = types::sym::overridden_member(db, p)) p = o;
      Ty r = signature_result(db, types::sym::ty(db, p));
      return ExprInfo::typed(instantiated(db, r, types::ty::type_args(db, b)));
    }
    case types::TyTag::Pointer: return ExprInfo::typed(resolved(db, std::get<td::Pointer>(d).target));
    case types::TyTag::Variant: return ExprInfo::typed(builtin_ty(sema, S::Variant));
    default: return ExprInfo{};
  }
}

ExprInfo invocation_expr(Sema& sema, ExprInfo callee, std::vector<ExprInfo> args) {
  types::Db& db = sema.db();
  // A type name before parentheses is a cast. With one argument the result has the type's symbol
  // and type and carries the argument's constant over unconverted; `type_name` stays false, since
  // the result is a value. With any other number of arguments the callee comes back unchanged.
  if (callee.sym && types::kind_is_type(types::sym::kind(db, callee.sym))) {
    if (args.size() != 1) return callee;
    ExprInfo e;
    e.sym = callee.sym;
    e.ty = callee.ty;
    e.value = std::move(args.front().value);
    return e;
  }
  return resolve_call(db, std::move(callee), std::move(args));
}

ExprInfo sizeof_expr(Sema& sema, const ExprInfo& operand) {
  // Starts as Error and is replaced when the type's size on the target platform is known and fits
  // an Integer constant.
  ExprInfo e = ExprInfo::constant(ConstValue::error(), builtin_ty(sema, S::Integer));
  if (Ty t = type_or_call_result(sema, operand)) {
    const auto platform = static_cast<uint8_t>(sema.compiler_options().platform);
    if (std::optional<uint32_t> size = type_size(sema.db(), t, platform))
      if (*size <= uint32_t{std::numeric_limits<int32_t>::max()}) e.value = ConstValue::integer(static_cast<int32_t>(*size));
  }
  return e;
}

Ty expr_type_or_error(Sema& sema, const ExprInfo& e) {
  if (Ty t = type_or_call_result(sema, e)) return t;
  return builtin_ty(sema, S::ErrorType);
}

ExprInfo expr_type_checked(Sema& sema, ExprInfo e) {
  if (!e.ty) e.ty = call_result_type(sema.db(), e);
  // A literal 5 arrives as ShortInt and is widened to Integer here. Cardinal must be spared:
  // 4294967295 is stored as the int32 -1, and typed Integer it would read as -1.
  if (e.value && e.value->kind() == utils::ConstKind::Integer && e.ty != builtin_ty(sema, S::Cardinal))
    e.ty = builtin_ty(sema, S::Integer);
  return e;
}

bool expr_is_true(const ExprInfo& e) {
  // A value may be present and still be Error or a number, so its kind is tested before it is read
  // as a Boolean.
  return e.value && e.value->kind() == utils::ConstKind::Boolean && e.value->as_boolean();
}

bool is_declared(Sema& sema, std::string_view name) { return sema.lookup(Ty(), name, 0, lf::kUsedUnits).ok(); }

// Returns true when a symbol was recorded and its body is not among the pending ones; on false the
// record has still been written. In TypeDefinition mode the symbol is replaced by its target, and
// when it has none the symbol and type are cleared while the container stays.
bool record_cursor_expr(Sema& sema, const ExprInfo& e, KibitzMode mode) {
  types::Db& db = sema.db();
  KibitzContext& k = sema.kibitz_context();
  const Ty t = type_or_call_result(sema, e);
  Sym x = e.sym;
  k.container = e.context_ty;
  if (mode == KibitzMode::TypeDefinition && x) {
    x = sema.kibitz_target(x);
    if (!x) {
      k.sym = Sym();
      k.expr_ty = Ty();
      return false;
    }
    k.sym = x;
    k.expr_ty = types::sym::ty(db, x);
  } else {
    k.sym = x;
    k.expr_ty = t;
    if (!x) return false;
  }
  return !sema.pending_bodies().contains(x.value);
}

bool is_constructor_call(Sema& sema, const ExprInfo& e) {
  return e.sym && types::kind_is_constructor(types::sym::kind(sema.db(), e.sym));
}

Ty for_in_element_type(Sema& sema, const ExprInfo& collection) {
  types::Db& db = sema.db();
  Ty t = resolved(db, type_or_call_result(sema, collection));
  if (!t) return Ty();
  const types::TyData& d = types::ty::data(db, t);
  switch (types::tag_of(d)) {
    case types::TyTag::Set: return resolved(db, std::get<td::Set>(d).element);
    case types::TyTag::Array: return resolved(db, std::get<td::Array>(d).element);
    case types::TyTag::String: return resolved(db, char_type_of(sema, std::get<td::String>(d)));
    case types::TyTag::Object: {
      // Follows the enumerator pattern: the result type of GetEnumerator, then the type of that
      // type's Current. If either step finds nothing, the element type is 0.
      LookupResult enumerator = sema.lookup(t, "GetEnumerator", 0, lf::kUsedUnits);
      if (!enumerator.ok()) return Ty();
      Ty r = signature_result(db, types::sym::ty(db, enumerator.sym));
      if (!r) return Ty();
      LookupResult current = sema.lookup(r, "Current", 0, lf::kUsedUnits);
      return current.ok() ? types::sym::ty(db, current.sym) : Ty();
    }
    default: return Ty();
  }
}

}  // namespace korvex::sema
