/*
 * Checks how a call or a bare name is tied to one of several overloads. Candidates are registered
 * directly as symbols in an ExprWorld and the arguments are described by hand, so no source text
 * is parsed. Registration order matters: the newest routine of a name heads its overloads and wins
 * a tie. Most checks go through resolve_call or resolve_overload, where a failed match keeps the
 * head symbol but leaves the result type empty. The lower-level matching, routine-argument and
 * ranking functions are also called directly to pin argument counts and score order.
 */
#include "korvex/sema/overloads.h"

#include <gtest/gtest.h>

#include "korvex/sema/tests/expr_world.h"
#include "support/log/log.h"

namespace korvex::sema::testing {
namespace {

using S = BuiltinSlot;
namespace td = types::ty_data;

// Describes a callee without any lookup, so a test can choose the head symbol itself. The type
// stays empty, which means a type in the result can only come from resolution.
ExprInfo callable_name(Sym s) {
  ExprInfo e;
  e.sym = s;
  e.callable = true;
  return e;
}

TEST(Overloads, CallChoosesByArgumentTypes) {
  ExprWorld x;
  Sema s = x.sema();
  auto& db = x.w.db;
  const Ty integer = x.slot(S::Integer), str = x.slot(S::String), dbl = x.slot(S::Double), boolean = x.slot(S::Boolean);
  // Foo(Integer): Double is older than Foo(string): Boolean.
  Sym foo_int = x.routine("Foo", {integer}, dbl, true);
  // The newer Foo is the head handed to the resolver below, so the integer case passes only if the
  // search goes on to the older overload.
  Sym foo_str = x.routine("Foo", {str}, boolean, true);
  // Same(Integer) twice: equal scores; Near(Double) older, exact Near(Integer) newer;
  // Exact(Integer) older, convertible Exact(Double) newer.
  Sym same_old = x.routine("Same", {integer}, dbl, true);
  Sym same_new = x.routine("Same", {integer}, boolean, true);
  x.routine("Near", {dbl}, dbl, true);
  Sym near_exact = x.routine("Near", {integer}, boolean, true);
  Sym exact_old = x.routine("Exact", {integer}, dbl, true);
  // The parameter is Extended, which an Integer argument reaches only by conversion. Being newer
  // must not let this one beat the older exact match.
  x.routine("Exact", {x.slot(S::Extended)}, boolean, true);
  Sym plain = x.routine("Plain", {integer}, dbl);
  ASSERT_TRUE(same_old);

  const ExprInfo int_arg = ExprInfo::typed(integer);
  const ExprInfo str_arg = literal_desc(x.b, LiteralKind::String, "'ab'");
  struct Case {
    std::string name;
    Sym head;
    std::vector<ExprInfo> args;
    Sym want_sym;
    Ty want_ty;
  };
  // Rows with an empty wanted type are failures: the symbol stays at the head, foo_str, and no
  // result type is given. The last row shows that a routine without overloads is taken without
  // checking arguments, since a string passed to Plain(Integer) still yields Double.
  const Case cases[] = {
      {"integer constant", foo_str, {x.num("5")}, foo_int, dbl},
      {"string", foo_str, {str_arg}, foo_str, boolean},
      {"no fitting overload", foo_str, {ExprInfo::typed(dbl)}, foo_str, Ty()},
      {"argument without type", foo_str, {ExprInfo{}}, foo_str, Ty()},
      {"too many arguments", foo_str, {int_arg, int_arg}, foo_str, Ty()},
      {"equal scores: the newest", same_new, {int_arg}, same_new, boolean},
      {"a better score wins", near_exact, {int_arg}, near_exact, boolean},
      {"an older better score stays", x.named(s, "Exact").sym, {int_arg}, exact_old, dbl},
      {"not overloaded", plain, {str_arg}, plain, dbl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExprInfo callee = callable_name(c.head);
    // Set only so that the check below can see the context carried unchanged into the result.
    callee.context_ty = x.w.units.unit_ty(x.unit);
    ExprInfo r = resolve_call(db, callee, c.args);
    EXPECT_EQ(r.sym, c.want_sym);
    EXPECT_EQ(r.ty, c.want_ty);
    EXPECT_FALSE(r.value);
    EXPECT_FALSE(r.callable);
    EXPECT_EQ(r.context_ty, callee.context_ty);
    // The call of a name found by lookup takes the same way.
    const std::string name(types::sym::name_text(db, c.head).view());
    // Going through the name starts from whatever lookup returns, so the two routes are comparable
    // only when that is the head this row uses.
    if (c.head == x.w.units.unit_table(x.unit).lookup(name, 0)) {
      EXPECT_EQ(invocation_expr(s, x.named(s, name), c.args).sym, c.want_sym);
    }
  }
}

TEST(Overloads, NoWinnerIsTraced) {
  ExprWorld x;
  Sym head = x.routine("Foo", {x.slot(S::Integer)}, x.slot(S::Double), true);
  support::log::Capture cap;
  ExprInfo r = resolve_call(x.w.db, callable_name(head), {ExprInfo::typed(x.slot(S::String))});
  EXPECT_EQ(r.sym, head);
  EXPECT_FALSE(r.ty);
  bool traced = false;
  // Other records may be captured as well, so one record must match on target, level, message
  // prefix and routine name together.
  for (const auto& rec : cap.records())
    traced = traced || (rec.target == "korvex_sema::expr" && rec.level == support::log::Level::Debug &&
                        rec.message.find("No overload found for ") == 0 && rec.message.find("Foo") != std::string::npos);
  EXPECT_TRUE(traced);
}

TEST(Overloads, NameWithoutArguments) {
  ExprWorld x;
  Sema s = x.sema();
  auto& db = x.w.db;
  Sym with_arg = x.routine("Get", {x.slot(S::Integer)}, x.slot(S::Double), true);
  // Registered between two overloads that need an argument, so taking simply the first or the last
  // candidate would give the wrong symbol.
  Sym no_arg = x.routine("Get", {}, x.slot(S::Boolean), true);
  x.routine("Get", {x.slot(S::String)}, x.slot(S::Double), true);
  Sym only_args = x.routine("Put", {x.slot(S::Integer)}, x.slot(S::Double), true);
  Sym plain = x.routine("Plain", {}, x.slot(S::Word));
  ASSERT_TRUE(with_arg);

  ExprInfo g = resolve_overload(db, x.named(s, "Get"));
  EXPECT_EQ(g.sym, no_arg);
  EXPECT_EQ(g.ty, x.slot(S::Boolean));
  EXPECT_TRUE(g.callable);  // carried over

  // Capturing starts after Get was resolved, so the message found below must come from Put.
  support::log::Capture cap;
  ExprInfo p = resolve_overload(db, x.named(s, "Put"));
  EXPECT_EQ(p.sym, only_args);
  EXPECT_FALSE(p.ty);
  EXPECT_TRUE(cap.contains("No overload found for "));

  ExprInfo pl = resolve_overload(db, x.named(s, "Plain"));
  EXPECT_EQ(pl.sym, plain);
  EXPECT_EQ(pl.ty, x.slot(S::Word));
  // With no symbol there is nothing to choose from, and the description keeps the type it came
  // with.
  ExprInfo none = resolve_overload(db, ExprInfo::typed(x.slot(S::Byte)));
  EXPECT_EQ(none.ty, x.slot(S::Byte));

  // A name used as a value: the zero-argument overload gives the type.
  EXPECT_EQ(call_result_type(db, x.named(s, "Get")), x.slot(S::Boolean));
  EXPECT_FALSE(call_result_type(db, x.named(s, "Put")));
}

TEST(Overloads, RoutineValuedArguments) {
  ExprWorld x;
  Sema s = x.sema();
  auto& db = x.w.db;
  const Ty integer = x.slot(S::Integer), str = x.slot(S::String);
  Ty proc_int = x.proc_type({integer}, Ty());
  Sym run_proc = x.routine("Run", {proc_int}, x.slot(S::Double), true);
  x.routine("Run", {integer}, x.slot(S::Boolean), true);
  // Handler(Integer) is the older overload of Handler(string).
  x.routine("Handler", {integer}, Ty(), true);
  Sym handler = x.routine("Handler", {str}, Ty(), true);
  Sym other = x.routine("Other", {str}, Ty());

  // handler itself takes a string and does not fit proc_int. The result is Compatible only because
  // its older overload, Handler(Integer), is considered too.
  EXPECT_EQ(routine_arg_compat(db, handler, types::ty::proc_def(db, proc_int), types::TypeArgs()),
            types::TypeCompat::Compatible);
  // Other also takes a string but has no second overload to fall back on.
  EXPECT_EQ(routine_arg_compat(db, other, types::ty::proc_def(db, proc_int), types::TypeArgs()),
            types::TypeCompat::Incompatible);

  ExprInfo r = resolve_call(db, x.named(s, "Run"), {x.named(s, "Handler")});
  EXPECT_EQ(r.sym, run_proc);
  EXPECT_EQ(r.ty, x.slot(S::Double));
  // Neither Run fits: Other does not match the procedural parameter and is no Integer either.
  ExprInfo none = resolve_call(db, x.named(s, "Run"), {x.named(s, "Other")});
  EXPECT_FALSE(none.ty);
}

TEST(Overloads, ExplicitTypeArgumentsAndArgumentCounts) {
  ExprWorld x;
  auto& db = x.w.db;
  const Ty integer = x.slot(S::Integer);
  Sym g1 = x.routine("G", {integer}, x.slot(S::Double), true);
  Sym tp = x.w.sym("T", types::sym_kind::TypeParam{0});
  db.specify_sym_type_params(g1, {tp});
  Sym g2 = x.routine("G", {integer}, x.slot(S::Boolean), true);
  // Both G routines take one Integer, so only the number of type parameters, one against two, can
  // separate them. The same symbol serves twice because these checks depend on the count.
  db.specify_sym_type_params(g2, {tp, tp});
  types::TypeArgs one = types::type_args::create(db, {integer});
  types::TypeArgs two = types::type_args::create(db, {integer, integer});
  types::TypeArgs three = types::type_args::create(db, {integer, integer, integer});

  auto call = [&](types::TypeArgs a) {
    // The search starts at the newest routine, g2. One type argument must skip it and reach g1,
    // two must stop at g2, and three fit neither.
    return find_matching_overload(db, g2, Ty(), a, std::vector<ExprInfo>{ExprInfo::typed(integer)});
  };
  ASSERT_TRUE(call(one));
  EXPECT_EQ(call(one)->sym, g1);
  ASSERT_TRUE(call(two));
  EXPECT_EQ(call(two)->sym, g2);
  EXPECT_FALSE(call(three));
  // Without explicit arguments the arity of the candidates does not count.
  EXPECT_EQ(call(types::TypeArgs())->sym, g2);

  // A default parameter widens the accepted counts.
  Sym opt = x.routine("Opt", {integer, integer}, x.slot(S::Double), true);
  // The data is edited as a local copy, and the symbol is then given a new procedure type built
  // from it. The bounds become 1 and 2, so the calls below pass with one or two arguments and fail
  // with none or three.
  types::ProcDefData widened = db.proc_def_data(types::ty::proc_def(db, types::sym::ty(db, opt)));
  widened.arity = {1, 2};
  types::sym::set_ty(db, opt,
                     types::ty::create(db, opt, td::Procedure{types::TypeArgs(), types::proc_def::create(db, widened)},
                                       Ty()));
  const ExprInfo a = ExprInfo::typed(integer);
  EXPECT_TRUE(find_matching_overload(db, opt, Ty(), {}, std::vector<ExprInfo>{a}));
  EXPECT_TRUE(find_matching_overload(db, opt, Ty(), {}, std::vector<ExprInfo>{a, a}));
  EXPECT_FALSE(find_matching_overload(db, opt, Ty(), {}, std::vector<ExprInfo>{}));
  EXPECT_FALSE(find_matching_overload(db, opt, Ty(), {}, std::vector<ExprInfo>{a, a, a}));
}

TEST(Overloads, CursorAndProceduralCallees) {
  ExprWorld x;
  Sema s = x.sema();
  auto& db = x.w.db;
  Sym f = x.routine("F", {}, x.slot(S::Double));
  Sym o = x.routine("O", {x.slot(S::Integer)}, x.slot(S::Double), true);
  Ty proc = x.proc_type({}, x.slot(S::Integer));

  ExprInfo at = x.named(s, "F");
  at.at_cursor = true;
  ExprInfo r = resolve_call(db, at, {});
  // At the cursor the result is the routine's own type, not its return type. The same call without
  // the cursor flag gives Double.
  EXPECT_EQ(r.ty, types::sym::ty(db, f));
  EXPECT_TRUE(r.at_cursor);
  EXPECT_EQ(resolve_call(db, x.named(s, "F"), {}).ty, x.slot(S::Double));

  ExprInfo ao = x.named(s, "O");
  ao.at_cursor = true;
  EXPECT_EQ(resolve_call(db, ao, {ExprInfo::typed(x.slot(S::Integer))}).ty, types::sym::ty(db, o));

  // A call through a procedural value keeps the callee's type.
  ExprInfo pv = ExprInfo::typed(proc);
  ExprInfo through = resolve_call(db, pv, {});
  EXPECT_EQ(through.ty, proc);
  ExprInfo nothing = resolve_call(db, ExprInfo{}, {x.num("1")});
  EXPECT_FALSE(nothing.ty);
  EXPECT_FALSE(nothing.sym);
}

TEST(Overloads, Ranking) {
  using C = types::TypeCompat;
  // Listed from best to worst, where a lower rank is better. Each neighbouring pair must differ
  // strictly, so two kinds sharing a rank would fail here.
  const C order[] = {C::Same, C::Compatible, C::IntegerToReal, static_cast<C>(1), C::Conversion,
                     C::VariantConversion, C::ErrorType, C::Incompatible};
  for (size_t i = 0; i + 1 < std::size(order); ++i) EXPECT_LT(compat_rank(order[i]), compat_rank(order[i + 1]));
  // A value outside the list above must rank as badly as Incompatible, so it can never beat a real
  // match.
  EXPECT_EQ(compat_rank(static_cast<C>(3)), compat_rank(C::Incompatible));
}

}  // namespace
}  // namespace korvex::sema::testing
