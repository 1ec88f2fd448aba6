/*
 * Checks the type and the constant value that the analyser gives to expressions, from literals and
 * operators up to member lookup, for-in loops and the symbol under the cursor. Each test builds
 * its own ExprWorld, adds the declarations it needs and hands ready-made ExprInfo operands
 * straight to the analyser's functions. Most tests are tables run in a loop, with a trace naming
 * the row. Types are compared as handles into the world's database, so an expected type has to
 * come from the same world as the result.
 */
#include "korvex/sema/expr_typing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/sema/declarations.h"
#include "korvex/sema/tests/expr_world.h"
#include "korvex/utils/const_value_format.h"

namespace korvex::sema::testing {
namespace {

using S = BuiltinSlot;
using utils::ConstValue;
namespace td = types::ty_data;

// Three outcomes have to stay apart in the expected texts: a constant prints as its kind and
// value, such as Integer(127); a failed evaluation is a value that is present and prints as Error;
// an expression without any constant gives none.
std::string show(const std::optional<ConstValue>& v) { return v ? fmt::format("{:?}", *v) : "none"; }

// The slot whose type the description has, or -1.
int slot_of(const ExprWorld& x, Ty t) {
  // Aliased slots hold equal types, so the scan stops at the lowest matching index. The number
  // goes into a failure message, where an unexpected slot may still be an alias of the expected
  // one.
  for (size_t i = 0; i < kBuiltinSlotCount; ++i)
    if (x.b.slots[i] == t) return static_cast<int>(i);
  return -1;
}

// Naming the type by its slot lets a table be written without a world; check() looks the slot up
// in the world at hand. The value is the text that show() makes.
struct Expect {
  S slot;
  std::string value;
};

// Both comparisons are EXPECTs, so a wrong value does not hide a wrong type.
void check(const ExprWorld& x, const ExprInfo& e, const Expect& want) {
  EXPECT_EQ(show(e.value), want.value);
  // Several slots may share a type (aliases); compare types, not slots.
  EXPECT_EQ(e.ty, x.slot(want.slot)) << "slot " << slot_of(x, e.ty) << " instead of " << static_cast<int>(want.slot);
}

// An integer literal gets the first type that holds it in the order ShortInt, Byte, SmallInt,
// Word, Integer, Cardinal, Int64, UInt64. So 128 moves from ShortInt to Byte, while 256 goes on to
// SmallInt and not to Word. The rows sit on both sides of these limits.
TEST(ExprTyping, LiteralsAtTheBoundaries) {
  ExprWorld x;
  struct Case {
    LiteralKind kind;
    std::string text;
    Expect want;
  };
  // Unsigned values are kept in a signed constant of the same width: 2^63 shows as
  // Int64(-9223372036854775808), so the value can be read correctly only together with its type.
  // 18446744073709551616 is 2^64, which no type holds, and gives Error typed Integer. A malformed
  // literal also gives Error but keeps the type of its kind, Extended for 2.5.1 and String for the
  // unclosed quote.
  const Case cases[] = {
      {LiteralKind::Integer, "127", {S::ShortInt, "Integer(127)"}},
      {LiteralKind::Integer, "128", {S::Byte, "Integer(128)"}},
      {LiteralKind::Integer, "255", {S::Byte, "Integer(255)"}},
      {LiteralKind::Integer, "256", {S::SmallInt, "Integer(256)"}},
      {LiteralKind::Integer, "32767", {S::SmallInt, "Integer(32767)"}},
      {LiteralKind::Integer, "32768", {S::Word, "Integer(32768)"}},
      {LiteralKind::Integer, "65535", {S::Word, "Integer(65535)"}},
      {LiteralKind::Integer, "65536", {S::Integer, "Integer(65536)"}},
      {LiteralKind::Integer, "2147483647", {S::Integer, "Integer(2147483647)"}},
      // A Cardinal's Integer value holds its 32 bits.
      {LiteralKind::Integer, "2147483648", {S::Cardinal, "Integer(-2147483648)"}},
      {LiteralKind::Integer, "$FFFFFFFF", {S::Cardinal, "Integer(-1)"}},
      {LiteralKind::Integer, "4294967296", {S::Int64, "Int64(4294967296)"}},
      {LiteralKind::Integer, "9223372036854775807", {S::Int64, "Int64(9223372036854775807)"}},
      {LiteralKind::Integer, "9223372036854775808", {S::UInt64, "Int64(-9223372036854775808)"}},
      {LiteralKind::Integer, "$FFFFFFFFFFFFFFFF", {S::UInt64, "Int64(-1)"}},
      {LiteralKind::Integer, "18446744073709551616", {S::Integer, "Error"}},
      {LiteralKind::Real, "2.5", {S::Extended, "Extended(2.5)"}},
      {LiteralKind::Real, "2.5.1", {S::Extended, "Error"}},
      {LiteralKind::String, "'A'", {S::Char, "String(\"A\")"}},
      {LiteralKind::String, "#$263A", {S::Char, "String(\"\u263A\")"}},
      {LiteralKind::String, "'AB'", {S::String, "String(\"AB\")"}},
      {LiteralKind::String, "''", {S::String, "String(\"\")"}},
      // Outside the 16-bit range a single character is no Char.
      {LiteralKind::String, "'\U0001F600'", {S::String, "String(\"\U0001F600\")"}},
      {LiteralKind::String, "'open", {S::String, "Error"}},
      {LiteralKind::Nil, "nil", {S::Pointer, "Int64(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    check(x, x.lit(c.kind, c.text), c.want);
  }
}

TEST(ExprTyping, LiteralReadFromTheUnitText) {
  ExprWorld x;
  Sema s = x.w.sema_for(x.unit, false, "const A = 300;");
  // Positions count from 1: the 3 of 300 is the eleventh character of the text, and the literal is
  // three characters long.
  check(x, literal_expr(s, LiteralKind::Integer, 11, 3), {S::SmallInt, "Integer(300)"});
}

// Minus picks the type again from the negated value instead of keeping the operand's: 128 is a
// Byte but -128 fits ShortInt, and 40000 is a Word but -40000 needs Integer.
TEST(ExprTyping, UnaryMinus) {
  ExprWorld x;
  Sema s = x.sema();
  // Has to be declared before the table, whose last row looks V up while the table is being built.
  x.var("V", x.slot(S::Integer));
  struct Case {
    std::string name;
    ExprInfo operand;
    Expect want;
  };
  // The -(-128) operand is passed with an empty type, so Byte can come only from the value 128.
  // 2^63 is held as the lowest Int64, whose negation does not fit in 64 bits, hence Error.
  // Operands that are not numeric constants get ErrorType as well as Error.
  const Case cases[] = {
      {"200", x.num("200"), {S::SmallInt, "Integer(-200)"}},
      {"128", x.num("128"), {S::ShortInt, "Integer(-128)"}},
      {"1", x.num("1"), {S::ShortInt, "Integer(-1)"}},
      {"255", x.num("255"), {S::SmallInt, "Integer(-255)"}},
      {"40000", x.num("40000"), {S::Integer, "Integer(-40000)"}},
      // The same bits as the Cardinal's Integer value, still a Cardinal.
      {"2147483648", x.num("2147483648"), {S::Cardinal, "Integer(-2147483648)"}},
      {"-(-128)", ExprInfo::constant(ConstValue::integer(-128), Ty()), {S::Byte, "Integer(128)"}},
      {"4294967296", x.num("4294967296"), {S::Int64, "Int64(-4294967296)"}},
      {"2^63", x.num("9223372036854775808"), {S::Int64, "Error"}},
      {"2.5", x.lit(LiteralKind::Real, "2.5"), {S::Extended, "Extended(-2.5)"}},
      {"'a'", x.lit(LiteralKind::String, "'a'"), {S::ErrorType, "Error"}},
      {"True", bool_const_expr(s, true), {S::ErrorType, "Error"}},
      {"variable", x.named(s, "V"), {S::ErrorType, "Error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(x, unary_expr(s, UnaryOp::Minus, c.operand), c.want);
  }
  // Not keeps the operand's type; of a constant it folds.
  ExprInfo n = unary_expr(s, UnaryOp::Not, x.named(s, "V"));
  // V has no constant, so Not gives V's type and no value, whereas Minus on the same variable
  // gives ErrorType and Error.
  EXPECT_EQ(n.ty, x.slot(S::Integer));
  EXPECT_FALSE(n.value);
  check(x, unary_expr(s, UnaryOp::Not, bool_const_expr(s, true)), {S::Boolean, "Boolean(false)"});
  check(x, unary_expr(s, UnaryOp::AddressOf, x.named(s, "V")), {S::Pointer, "none"});
}

// Arithmetic takes its type from the left operand and its value from folding, and the two need not
// agree: 7 / 2 is Extended(3.5) typed ShortInt, and 'a' + 'b' is a two-character string typed
// Char. For the same reason 1 + X and X + 1 differ in type. The comparison and In rows give
// Boolean whatever their operands are.
TEST(ExprTyping, BinaryFolding) {
  ExprWorld x;
  Sema s = x.sema();
  x.var("X", x.slot(S::Integer));
  Ty tfoo = x.w.object(x.unit, "TFoo");
  // Held as Integer(-2147483648) but typed Cardinal, as UnaryMinus shows, which is why the MinInt
  // rows expect Cardinal.
  const ExprInfo min_int = unary_expr(s, UnaryOp::Minus, x.num("2147483648"));
  const ExprInfo minus_one = unary_expr(s, UnaryOp::Minus, x.num("1"));
  // Made directly, because the literal 9223372036854775808 is a UInt64 and Minus on it gives
  // Error.
  const ExprInfo min64 = ExprInfo::constant(ConstValue::int64(INT64_MIN), x.slot(S::Int64));
  struct Case {
    std::string name;
    BinaryOp op;
    ExprInfo l, r;
    Expect want;
  };
  // The lowest 32-bit value divided by -1 is 2147483648, which does not fit in 32 bits, so div and
  // mod both give Error; an Int64 divisor widens the result and the quotient is kept. Mod takes
  // the sign of the dividend, so -7 mod 2 is -1. Both 'a' < 1 and 'a' >= 1 are false: a string and
  // a number do not compare, and that gives false rather than Error.
  const Case cases[] = {
      {"7 div 0", BinaryOp::Div, x.num("7"), x.num("0"), {S::ShortInt, "Error"}},
      {"7 mod 0", BinaryOp::Mod, x.num("7"), x.num("0"), {S::ShortInt, "Error"}},
      {"MinInt div -1", BinaryOp::Div, min_int, minus_one, {S::Cardinal, "Error"}},
      {"MinInt mod -1", BinaryOp::Mod, min_int, minus_one, {S::Cardinal, "Error"}},
      {"MinInt64 div -1", BinaryOp::Div, min64, minus_one, {S::Int64, "Error"}},
      {"7 div 2", BinaryOp::Div, x.num("7"), x.num("2"), {S::ShortInt, "Integer(3)"}},
      {"-7 mod 2", BinaryOp::Mod, unary_expr(s, UnaryOp::Minus, x.num("7")), x.num("2"), {S::ShortInt, "Integer(-1)"}},
      {"Int64 div Integer", BinaryOp::Div, x.num("4294967296"), x.num("2"), {S::Int64, "Int64(2147483648)"}},
      {"MinInt div Int64 -1", BinaryOp::Div, min_int, ExprInfo::constant(ConstValue::int64(-1), Ty()),
       {S::Cardinal, "Int64(2147483648)"}},
      {"2.5 div 2", BinaryOp::Div, x.lit(LiteralKind::Real, "2.5"), x.num("2"), {S::Extended, "Error"}},
      {"7 / 2", BinaryOp::Divide, x.num("7"), x.num("2"), {S::ShortInt, "Extended(3.5)"}},
      {"1 + X", BinaryOp::Add, x.num("1"), x.named(s, "X"), {S::ShortInt, "Error"}},
      {"X + 1", BinaryOp::Add, x.named(s, "X"), x.num("1"), {S::Integer, "Error"}},
      {"'a' + 'b'", BinaryOp::Add, x.lit(LiteralKind::String, "'a'"), x.lit(LiteralKind::String, "'b'"),
       {S::Char, "String(\"ab\")"}},
      {"1 < 2", BinaryOp::Less, x.num("1"), x.num("2"), {S::Boolean, "Boolean(true)"}},
      {"2 <= 1", BinaryOp::LessEqual, x.num("2"), x.num("1"), {S::Boolean, "Boolean(false)"}},
      {"'a' < 1", BinaryOp::Less, x.lit(LiteralKind::String, "'a'"), x.num("1"), {S::Boolean, "Boolean(false)"}},
      {"'a' >= 1", BinaryOp::GreaterEqual, x.lit(LiteralKind::String, "'a'"), x.num("1"), {S::Boolean, "Boolean(false)"}},
      {"1 = 1.0", BinaryOp::Equal, x.num("1"), x.lit(LiteralKind::Real, "1.0"), {S::Boolean, "Boolean(true)"}},
      {"1 <> 1", BinaryOp::NotEqual, x.num("1"), x.num("1"), {S::Boolean, "Boolean(false)"}},
      {"X in S", BinaryOp::In, x.named(s, "X"), ExprInfo{}, {S::Boolean, "Error"}},
      {"3 in []", BinaryOp::In, x.num("3"), ExprInfo::constant(ConstValue::integer(0), Ty()), {S::Boolean, "Error"}},
      {"6 and 3", BinaryOp::And, x.num("6"), x.num("3"), {S::ShortInt, "Integer(2)"}},
      {"1 shl 4", BinaryOp::Shl, x.num("1"), x.num("4"), {S::ShortInt, "Integer(16)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(x, binary_expr(s, c.op, c.l, c.r), c.want);
  }
  // As takes its type from the right operand, unlike the arithmetic above, and its value is a
  // failed constant rather than none. It stands outside the table because Expect can name only
  // built-in slots, and TFoo has none.
  ExprInfo as = binary_expr(s, BinaryOp::As, x.named(s, "X"), ExprInfo::typed(tfoo));
  EXPECT_EQ(as.ty, tfoo);
  EXPECT_EQ(show(as.value), "Error");
}

// The type given to a declared constant can be wider than that of the bare literal: 5 is a
// ShortInt as a literal but an Integer here. Values beyond Integer keep their type, so 3000000000
// stays Cardinal and 5000000000 stays Int64.
TEST(ExprTyping, ConstantDeclarationType) {
  ExprWorld x;
  Sema s = x.sema();
  EXPECT_EQ(expr_type_checked(s, x.num("5")).ty, x.slot(S::Integer));
  EXPECT_EQ(expr_type_checked(s, x.num("3000000000")).ty, x.slot(S::Cardinal));
  EXPECT_EQ(expr_type_checked(s, x.num("5000000000")).ty, x.slot(S::Int64));
  EXPECT_EQ(expr_type_checked(s, x.lit(LiteralKind::String, "'A'")).ty, x.slot(S::Char));
  // A function named without arguments is typed by its result.
  x.routine("F", {}, x.slot(S::Double));
  EXPECT_EQ(expr_type_checked(s, x.named(s, "F")).ty, x.slot(S::Double));
}

TEST(ExprTyping, Names) {
  ExprWorld x;
  Sema s = x.sema();
  Sym v = x.var("V", x.slot(S::Word));
  Sym f = x.routine("F", {}, x.slot(S::Double));
  // The value is part of the symbol's kind, and naming C carries it into the expression.
  Sym c = x.w.global(x.unit, "C", types::sym_kind::Constant{ConstValue::integer(42)}, x.slot(S::Integer));
  // An empty index type makes this array dynamic, while the next one is indexed by Byte. That
  // difference decides whether Create is found on them further down.
  Ty arr = types::ty::create(x.w.db, Sym(), td::Array{Ty(), x.slot(S::Byte)}, Ty());
  Ty fixed = types::ty::create(x.w.db, Sym(), td::Array{x.slot(S::Byte), x.slot(S::Byte)}, Ty());
  Ty proc = x.proc_type({}, x.slot(S::Integer));
  Sym pv = x.var("PV", proc);

  // Declared as V and looked up as v, since names match without regard to case.
  ExprInfo ev = x.named(s, "v");
  EXPECT_EQ(ev.sym, v);
  EXPECT_EQ(ev.ty, x.slot(S::Word));
  EXPECT_FALSE(ev.callable);

  // A routine that is named but not called is marked callable and has no type yet;
  // expr_type_or_error then supplies its result type, Double.
  ExprInfo ef = x.named(s, "F");
  EXPECT_EQ(ef.sym, f);
  EXPECT_TRUE(ef.callable);
  EXPECT_FALSE(ef.ty);
  EXPECT_EQ(expr_type_or_error(s, ef), x.slot(S::Double));

  // A procedural variable is typed when called.
  ExprInfo ep = x.named(s, "PV");
  EXPECT_EQ(ep.sym, pv);
  EXPECT_TRUE(ep.callable);

  ExprInfo ec = x.named(s, "C");
  EXPECT_EQ(ec.sym, c);
  EXPECT_EQ(show(ec.value), "Integer(42)");

  EXPECT_EQ(show(x.named(s, "True").value), "Boolean(true)");
  EXPECT_EQ(show(x.named(s, "false").value), "Boolean(false)");
  EXPECT_EQ(show(x.named(s, "CompilerVersion").value), "Extended(36)");

  // nullopt means that no qualifier was written, while the ExprInfo{} below is a qualifier without
  // a type. V is declared in the unit, so the empty result there also shows that a bad qualifier
  // does not fall back to an unqualified lookup.
  EXPECT_FALSE(name_expr(s, std::nullopt, DeclName{wisp::WispText("Nowhere")}, types::TypeArgs(), false, false, 1));
  // An unresolvable qualifier gives nothing either.
  EXPECT_FALSE(name_expr(s, ExprInfo{}, DeclName{wisp::WispText("V")}, types::TypeArgs(), false, false, 1));

  // TArr.Create for a dynamic array type is the array constructor.
  EXPECT_EQ(x.named(s, "Create", arr).ty, arr);
  EXPECT_FALSE(name_expr(s, ExprInfo::typed(fixed), DeclName{wisp::WispText("Create")}, types::TypeArgs(), false,
                         false, 1));

  // In a conditional directive the three function names are their kinds.
  for (auto [name, kind] : {std::pair{"SizeOf", ExprKind::SizeOf}, std::pair{"DECLARED", ExprKind::Declared},
                            std::pair{"defined", ExprKind::Defined}}) {
    // The kind alone tells which function was named, as no symbol is set, and letter case does not
    // matter.
    auto e = name_expr(s, std::nullopt, DeclName{wisp::WispText(name)}, types::TypeArgs(), true, false, 1);
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(e->kind, kind);
    EXPECT_FALSE(e->sym);
  }
  // Type arguments written after a routine whose key has no arity still
  // find it; any other kind of symbol is not found that way.
  types::TypeArgs one = types::type_args::create(x.w.db, {x.slot(S::Integer)});
  auto g = name_expr(s, std::nullopt, DeclName{wisp::WispText("F")}, one, false, false, 1);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->sym, f);
  // The written arguments are kept in the result even though F was found without them.
  EXPECT_EQ(g->type_args, one);
  EXPECT_FALSE(name_expr(s, std::nullopt, DeclName{wisp::WispText("V")}, one, false, false, 1));

  EXPECT_TRUE(is_declared(s, "v"));
  EXPECT_FALSE(is_declared(s, "Nowhere"));
}

TEST(ExprTyping, MembersAndConstructors) {
  ExprWorld x;
  Sema s = x.sema();
  Ty tfoo = x.w.object(x.unit, "TFoo");
  // Added without a type, so the TFoo expected from naming it below has to come from the
  // qualifier.
  Sym ctor = x.w.member(tfoo, "Create", types::sym_kind::Method{types::MethodKind::Constructor, {}});
  Sym field = x.w.member(tfoo, "Count", types::sym_kind::Field{}, x.slot(S::Integer));
  ExprInfo tq = x.named(s, "TFoo");
  EXPECT_EQ(tq.ty, tfoo);
  ExprInfo c = x.named(s, "Create", tfoo);
  EXPECT_EQ(c.sym, ctor);
  EXPECT_EQ(c.ty, tfoo);
  EXPECT_EQ(c.context_ty, tfoo);
  EXPECT_TRUE(is_constructor_call(s, c));
  ExprInfo f = x.named(s, "Count", tfoo);
  EXPECT_EQ(f.sym, field);
  EXPECT_EQ(f.ty, x.slot(S::Integer));
  EXPECT_FALSE(is_constructor_call(s, f));

  // Members of an instance are instantiated with its type arguments; a
  // member without a type stays without one.
  auto& db = x.w.db;
  // The type parameter's symbol and type refer to each other, so the symbol is made first, then
  // the type over it, and set_ty closes the circle.
  Sym tp = x.w.sym("T", types::sym_kind::TypeParam{0});
  Ty param = types::ty::create(db, tp, td::GenParam{0}, Ty());
  types::sym::set_ty(db, tp, param);
  Ty generic = x.w.object(x.unit, "TBox");
  x.w.member(generic, "Value", types::sym_kind::Field{}, param);
  x.w.member(generic, "Broken", types::sym_kind::Field{}, Ty());
  x.w.member(generic, "Other", types::sym_kind::Type{}, Ty());
  // The instance shares TBox's object definition and adds type arguments. Its members are
  // therefore those declared on TBox, and Value, whose type is parameter 0, becomes Integer when
  // read through the instance.
  Ty instance = types::ty::create(
      db, types::ty::declaring_sym(db, generic),
      td::Object{types::type_args::create(db, {x.slot(S::Integer)}), types::ty::object_def(db, generic)}, Ty());
  EXPECT_EQ(x.named(s, "Value", instance).ty, x.slot(S::Integer));
  EXPECT_EQ(x.named(s, "Value", instance).context_ty, instance);
  EXPECT_FALSE(x.named(s, "Broken", instance).ty);
  EXPECT_TRUE(x.named(s, "Broken", instance).sym);
  EXPECT_FALSE(x.named(s, "Other", instance).ty);
}

TEST(ExprTyping, CastsAndIndexing) {
  ExprWorld x;
  Sema s = x.sema();
  auto& db = x.w.db;
  Ty byte = x.slot(S::Byte);
  // An array of Byte inside an array, so that one and two indexes lead to different types.
  Ty inner = types::ty::create(db, Sym(), td::Array{Ty(), byte}, Ty());
  Ty outer = types::ty::create(db, Sym(), td::Array{Ty(), inner}, Ty());
  Ty ptr = types::ty::create(db, Sym(), td::Pointer{x.slot(S::Double)}, Ty());
  Ty base = x.w.object(x.unit, "TBase");
  Ty derived = x.w.object(x.unit, "TDerived", types::ObjectKind::Class, base);
  Ty plain = x.w.object(x.unit, "TPlain");
  // TBase has an indexed default property Items[Integer]: string.
  Sym items = x.w.member(base, "Items", types::sym_kind::Property{}, x.proc_type({x.slot(S::Integer)}, x.slot(S::String)));
  // Set on TBase alone, so the TDerived row passes only if the search climbs to the ancestor.
  // Items has a routine type, and indexing gives that routine's result, String.
  db.modify_object_def(types::ty::object_def(db, base)).default_property = items;

  struct Case {
    std::string name;
    Ty base;
    size_t indexes;
    Ty want;
  };
  // Each index takes off one level: two indexes on outer reach Byte, and a third finds nothing to
  // index. Failure here is an empty type, not ErrorType.
  const Case cases[] = {
      {"array", outer, 1, inner},
      {"array of array", outer, 2, byte},
      {"too many indexes", outer, 3, Ty()},
      {"string", x.slot(S::String), 1, x.slot(S::WideChar)},
      {"ansi string", x.slot(S::AnsiString), 1, x.slot(S::AnsiChar)},
      {"pointer", ptr, 1, x.slot(S::Double)},
      {"variant", x.slot(S::Variant), 1, x.slot(S::Variant)},
      {"default property of an ancestor", derived, 1, x.slot(S::String)},
      {"no default property", plain, 1, Ty()},
      {"ordinal", byte, 1, Ty()},
      {"no type", Ty(), 1, Ty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The indexes are all the constant 0, yet the element gets no constant value.
    ExprInfo e = index_expr(s, ExprInfo::typed(c.base), std::vector<ExprInfo>(c.indexes, x.num("0")));
    EXPECT_EQ(e.ty, c.want);
    EXPECT_FALSE(e.value);
  }

  // T(x): the type with the argument's constant.
  ExprInfo cast = invocation_expr(s, x.named(s, "Byte"), {x.num("300")});
  EXPECT_EQ(cast.ty, byte);
  EXPECT_EQ(cast.sym, x.named(s, "Byte").sym);
  // The cast changes the type but not the constant: 300 stays as it is although a Byte ends at
  // 255.
  EXPECT_EQ(show(cast.value), "Integer(300)");
  ExprInfo not_const = invocation_expr(s, x.named(s, "Byte"), {ExprInfo::typed(x.slot(S::Integer))});
  EXPECT_EQ(not_const.ty, byte);
  EXPECT_FALSE(not_const.value);
  // A second argument still leaves the type and the symbol of the named type in the result.
  ExprInfo two = invocation_expr(s, x.named(s, "Byte"), {x.num("1"), x.num("2")});
  EXPECT_EQ(two.ty, byte);
  EXPECT_EQ(two.sym, x.named(s, "Byte").sym);

  ExprInfo d = deref_expr(s, ExprInfo::typed(ptr));
  EXPECT_EQ(d.ty, x.slot(S::Double));
  EXPECT_FALSE(deref_expr(s, ExprInfo::typed(byte)).ty);
}

// The result is typed Integer even when the size is unknown, as in the row without a type, where
// only the value turns into Error.
TEST(ExprTyping, SizeOf) {
  ExprWorld x;
  Sema s = x.sema();
  struct Case {
    std::string name;
    Ty ty;
    std::string value;
  };
  const Case cases[] = {
      {"Integer", x.slot(S::Integer), "Integer(4)"},
      {"Int64", x.slot(S::Int64), "Integer(8)"},
      {"Pointer on Win32", x.slot(S::Pointer), "Integer(4)"},
      {"no type", Ty(), "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExprInfo e = sizeof_expr(s, ExprInfo::typed(c.ty));
    EXPECT_EQ(show(e.value), c.value);
    EXPECT_EQ(e.ty, x.slot(S::Integer));
  }
}

// Sets, arrays and strings give their element type directly. Any other collection goes through two
// lookups: the result type of its GetEnumerator, then the type of Current on that result, so TList
// leads to TEnumerator and on to TItem.
TEST(ExprTyping, ForInElementTypes) {
  ExprWorld x;
  Sema s = x.sema();
  auto& db = x.w.db;
  Ty item = x.w.object(x.unit, "TItem");
  Ty enumerator = x.w.object(x.unit, "TEnumerator");
  x.w.member(enumerator, "Current", types::sym_kind::Property{}, item);
  Ty list = x.w.object(x.unit, "TList");
  x.w.member(list, "GetEnumerator", types::sym_kind::Method{types::MethodKind::Function, {}},
             x.proc_type({}, enumerator));
  // Keeps two failures apart: TBadList has a GetEnumerator whose result lacks Current, while
  // TPlain has no GetEnumerator at all. Both end in an empty type.
  Ty no_current = x.w.object(x.unit, "TNoCurrent");
  Ty bad_list = x.w.object(x.unit, "TBadList");
  x.w.member(bad_list, "GetEnumerator", types::sym_kind::Method{types::MethodKind::Function, {}},
             x.proc_type({}, no_current));
  Ty plain = x.w.object(x.unit, "TPlain");

  struct Case {
    std::string name;
    Ty collection;
    Ty want;
  };
  const Case cases[] = {
      {"set", types::ty::create(db, Sym(), td::Set{x.slot(S::Byte)}, Ty()), x.slot(S::Byte)},
      {"array", types::ty::create(db, Sym(), td::Array{Ty(), item}, Ty()), item},
      {"string", x.slot(S::String), x.slot(S::WideChar)},
      {"short string", x.slot(S::ShortString), x.slot(S::AnsiChar)},
      {"enumerator", list, item},
      {"enumerator without Current", bad_list, Ty()},
      {"no enumerator", plain, Ty()},
      {"ordinal", x.slot(S::Integer), Ty()},
      {"no type", Ty(), Ty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(for_in_element_type(s, ExprInfo::typed(c.collection)), c.want);
  }
}

TEST(ExprTyping, ConditionalAndSmallForms) {
  ExprWorld x;
  Sema s = x.sema();
  x.routine("F", {}, x.slot(S::Double));
  // The first branch has no type, so the second one decides, and F counts by its result type. In
  // the next check the first branch is typed and wins, without any common type being sought:
  // ShortInt, not Double.
  EXPECT_EQ(conditional_expr(s, bool_const_expr(s, true), ExprInfo{}, x.named(s, "F")).ty, x.slot(S::Double));
  EXPECT_EQ(conditional_expr(s, ExprInfo{}, x.num("1"), x.named(s, "F")).ty, x.slot(S::ShortInt));
  EXPECT_FALSE(conditional_expr(s, ExprInfo{}, ExprInfo{}, ExprInfo{}).ty);
  // Two constant branches do not make the whole expression a constant.
  EXPECT_FALSE(conditional_expr(s, ExprInfo{}, x.num("1"), x.num("2")).value);
  EXPECT_EQ(string_keyword_expr(s).ty, x.slot(S::String));
  EXPECT_EQ(file_keyword_expr(s).ty, x.slot(S::File));
  EXPECT_EQ(expr_type_or_error(s, ExprInfo{}), x.slot(S::ErrorType));
  EXPECT_TRUE(expr_is_true(bool_const_expr(s, true)));
  EXPECT_FALSE(expr_is_true(bool_const_expr(s, false)));
  // A number is not a truth value here, so a non-zero Integer does not count as true.
  EXPECT_FALSE(expr_is_true(x.num("1")));
  // A set constructor with constant bounds still has neither a type nor a value of its own.
  ExprInfo set = set_constructor_expr(s, {SetElement{x.num("1"), x.num("3")}});
  EXPECT_FALSE(set.ty);
  EXPECT_FALSE(set.value);
}

// A method of an object type, with its procedural type contained there.
Sym method(ExprWorld& x, Ty owner, const std::string& name, Ty result) {
  // The symbol starts without a type because the routine type made below needs it as its declaring
  // symbol; set_ty then links the two. An empty result makes it a procedure.
  Sym m = x.w.member(owner, name,
                     types::sym_kind::Method{result ? types::MethodKind::Function : types::MethodKind::Procedure, {}});
  types::ProcDefData pd;
  pd.result = result;
  Ty t = types::ty::create(x.w.db, m, td::Procedure{types::TypeArgs(), types::proc_def::create(x.w.db, pd)}, owner);
  types::sym::set_ty(x.w.db, m, t);
  return m;
}

// Inherited names no routine itself, so the analyser has to take it from the enclosing scope and
// look up the same name starting at the ancestor.
TEST(ExprTyping, Inherited) {
  ExprWorld x;
  Sema s = x.sema();
  Ty base = x.w.object(x.unit, "TBase");
  Ty derived = x.w.object(x.unit, "TDerived", types::ObjectKind::Class, base);
  Sym base_paint = method(x, base, "Paint", Ty());
  Sym derived_paint = method(x, derived, "Paint", Ty());
  Sym only_derived = method(x, derived, "Fresh", Ty());

  EXPECT_FALSE(inherited_expr(s).sym);  // outside any method
  s.push_scope(ScopeKind::Routine, types::sym::ty(x.w.db, derived_paint));
  // A block inside the routine, so the search has to pass over scopes that are not routines to
  // reach Paint.
  s.push_scope(ScopeKind::Block);
  ExprInfo e = inherited_expr(s);
  EXPECT_EQ(e.sym, base_paint);
  EXPECT_EQ(e.ty, types::sym::ty(x.w.db, base_paint));
  EXPECT_EQ(e.context_ty, base);
  // Both scopes are removed, so that Fresh below is not nested inside Paint.
  s.pop_scope();
  s.pop_scope();
  s.push_scope(ScopeKind::Routine, types::sym::ty(x.w.db, only_derived));
  // Fresh exists in TDerived but not in TBase, and the method itself is no substitute for an
  // inherited one.
  EXPECT_FALSE(inherited_expr(s).sym);
}

TEST(ExprTyping, CursorExpression) {
  ExprWorld x;
  Sema s = x.sema();
  Ty tfoo = x.w.object(x.unit, "TFoo");
  Sym v = x.var("V", tfoo);
  x.var("N", x.slot(S::Integer));
  Sym get = method(x, tfoo, "Get", tfoo);
  // A reference into the Sema, so the checks below see what the latest record_cursor_expr call
  // left there.
  KibitzContext& k = s.kibitz_context();

  ExprInfo ev = x.named(s, "V");
  // Set by hand to show that the recorded container is the expression's context type.
  ev.context_ty = tfoo;
  EXPECT_TRUE(record_cursor_expr(s, ev, KibitzMode::Hover));
  EXPECT_EQ(k.sym, v);
  EXPECT_EQ(k.expr_ty, tfoo);
  EXPECT_EQ(k.container, tfoo);

  // Type definition: the declaring symbol of the symbol's type.
  EXPECT_TRUE(record_cursor_expr(s, x.named(s, "V"), KibitzMode::TypeDefinition));
  EXPECT_EQ(k.sym, types::ty::declaring_sym(x.w.db, tfoo));
  EXPECT_EQ(k.expr_ty, tfoo);
  // The built-in Integer's declaring symbol is System's Integer.
  EXPECT_TRUE(record_cursor_expr(s, x.named(s, "N"), KibitzMode::TypeDefinition));
  EXPECT_EQ(k.sym, types::ty::declaring_sym(x.w.db, x.slot(S::Integer)));
  ExprInfo anonymous = ExprInfo::typed(x.slot(S::Integer));
  Sym typeless = x.var("Typeless", Ty());
  // The expression is typed Integer but its symbol has no type. The lookup goes by the symbol, so
  // it fails, and it also clears the symbol and type that the previous call recorded.
  anonymous.sym = typeless;
  EXPECT_FALSE(record_cursor_expr(s, anonymous, KibitzMode::TypeDefinition));
  EXPECT_FALSE(k.sym);
  EXPECT_FALSE(k.expr_ty);

  // A routine whose body is still pending is not a place to stop at.
  ExprInfo eg = x.named(s, "Get", tfoo);
  // Marked as pending only after Get was looked up. The call then returns false, yet it still
  // records the symbol and the type, so the return value and the context have to be read
  // separately.
  add_pending_body(s, get);
  EXPECT_FALSE(record_cursor_expr(s, eg, KibitzMode::Definition));
  EXPECT_EQ(k.sym, get);
  EXPECT_EQ(k.expr_ty, tfoo);  // the call-result type
  // An expression with a type but no symbol is no place to stop at either.
  EXPECT_FALSE(record_cursor_expr(s, ExprInfo::typed(tfoo), KibitzMode::Hover));
  EXPECT_EQ(k.expr_ty, tfoo);
}

}  // namespace
}  // namespace korvex::sema::testing
