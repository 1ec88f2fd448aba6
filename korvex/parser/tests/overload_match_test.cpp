// Overload matching by ranked compatibility, call result types and field
// sizes, over symbols and types built in memory.

#include "korvex/parser/overload_match.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "korvex/parser/recording_sema.h"
#include "korvex/types/tests/builder.h"
#include "platform/fs/memory_file_system.h"

namespace korvex::parser {
namespace {

using types::MethodKind;
using types::Sym;
using types::Ty;
using types::testing::Builder;
using types::testing::ParamSpec;

// Passed for the routines that chain() links together and for both overloads of G; routines that
// stand alone are declared without it.
constexpr uint16_t kOverload = 1u << 1;

// The analyser operations the matching asks for: type arguments of the
// owner followed by the explicit ones, and sizes from a table.
class TypesSema : public RecordingSema {
 public:
  // The analyser keeps a reference to the Db that the Builder writes to. Symbol and type handles
  // are looked up there, so both must share it.
  TypesSema(const platform::fs::FileSystem& fs, types::Db& db) : RecordingSema(fs, "/p/Main.pas"), db_(db) {}
  // Keyed by the value of the type handle; a type without an entry has no known size.
  std::map<uint32_t, uint64_t> sizes;

  // The owner's arguments come first and the second value says how many they are: an owner with
  // one and a call with two give a list of three and the number 1. Without owner arguments the
  // explicit list goes back as it is, possibly empty, with 0.
  std::pair<types::TypeArgs, uint32_t> type_args_of(Ty owner, types::TypeArgs explicit_args) override {
    const types::TypeArgs own = owner ? types::ty::type_args(db_, owner) : types::TypeArgs();
    if (!own) return {explicit_args, 0};
    const auto n = static_cast<uint32_t>(types::type_args::len(db_, own));
    if (!explicit_args) return {own, n};
    std::vector<Ty> all(types::type_args::items(db_, own).begin(), types::type_args::items(db_, own).end());
    for (Ty t : types::type_args::items(db_, explicit_args)) all.push_back(t);
    return {types::type_args::create(db_, std::move(all)), n};
  }
  std::optional<uint64_t> type_size(Ty ty, std::vector<Ty>&) override {
    auto it = sizes.find(ty.value);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  }

 private:
  types::Db& db_;
};

// b and fs stand before sema because it is built over both and keeps a reference to the Db;
// members are destroyed in reverse order, so sema goes first.
struct World {
  Builder b;
  platform::fs::MemoryFileSystem fs;
  std::optional<TypesSema> sema;
  Ty cls;
  Ty integer, dbl, chr, str, var;

  World() {
    fs.add_file("/p/Main.pas", "unit Main;");
    sema.emplace(fs, b.db);
    cls = b.cls("TC");
    integer = b.integer();
    dbl = b.real();
    chr = b.char_ty();
    str = b.string();
    var = b.variant();
  }
  // Declares the overloads in order; the chain starts at the last one.
  Sym chain(const std::vector<std::vector<ParamSpec>>& overloads, Ty result = Ty()) {
    Sym head;
    // The overloads made here share the name F and the class, so a second chain() call in one
    // World leaves the earlier ones behind the new head. A test that needs a fresh chain makes
    // another World.
    for (const auto& params : overloads) head = b.method(cls, "F", params, result, kOverload);
    return head;
  }
  static ExprValue arg(Ty t) {
    ExprValue v;
    v.ty = t;
    return v;
  }
  OverloadMatch match(Sym head, std::vector<ExprValue> args, types::TypeArgs explicit_args = {}) {
    return find_matching_overload(b.db, *sema, head, Ty(), explicit_args, args);
  }
  // The position of a symbol in the chain from `head` (0 first).
  int index_in_chain(Sym head, Sym s) {
    // Index 0 is the overload declared last. A null symbol, as a failed match gives, is not found
    // and yields -1.
    int i = 0;
    for (Sym m = head; m; m = types::sym::next_overload(b.db, m), ++i)
      if (m == s) return i;
    return -1;
  }
};

TEST(OverloadMatch, WorstArgumentDecidesAndTheFirstOfEqualsWins) {
  World w;
  {
    const Sym head = w.chain({{{w.dbl}}, {{w.integer}}});  // chain: Integer, Double
    const OverloadMatch m = w.match(head, {World::arg(w.integer)});
    EXPECT_EQ(w.index_in_chain(head, m.sym), 0) << "the Integer overload is identical";
    EXPECT_EQ(m.ty, types::sym::ty(w.b.db, m.sym));
  }
  {
    World x;
    const Sym head = x.chain({{{x.dbl}}});
    EXPECT_TRUE(x.match(head, {World::arg(x.integer)}).sym) << "Double alone takes an Integer";
  }
  {
    World x;
    const Sym head = x.chain({{{x.var}}, {{x.str}}});  // chain: string, Variant
    EXPECT_EQ(x.index_in_chain(head, x.match(head, {World::arg(x.chr)}).sym), 0)
        << "a Char converts to string before Variant";
    const Sym rev = x.chain({{{x.str}}, {{x.var}}});  // chain: Variant, string, ...
    // The chain is now 0 Variant, 1 string, 2 string, 3 Variant, the last two from the call
    // before. Both string overloads fit a Char equally well, and the earlier one, 1, is taken.
    EXPECT_EQ(x.index_in_chain(rev, x.match(rev, {World::arg(x.chr)}).sym), 1)
        << "the order of the chain does not beat a better score";
  }
  {
    World x;
    const Sym head = x.chain({{}, {}});
    EXPECT_EQ(x.index_in_chain(head, x.match(head, {}).sym), 0) << "ties go to the first of the chain";
  }
  {
    World x;
    const Sym head = x.chain({{{x.str}}});
    EXPECT_FALSE(x.match(head, {World::arg(x.integer)}).sym) << "an incompatible argument is never chosen";
    EXPECT_FALSE(x.match(head, {ExprValue{}}).sym) << "an argument without a type matches nothing";
    EXPECT_FALSE(x.match(head, {}).sym) << "too few arguments";
  }
  {
    World x;
    // `const X` without a type accepts anything and leaves the score alone.
    const Sym head = x.chain({{{x.dbl}, {Ty()}}, {{x.integer}, {Ty()}}});
    // The string goes to the untyped parameter in both candidates, so Integer against Double
    // decides, and the Integer overload heads the chain.
    EXPECT_EQ(x.index_in_chain(head, x.match(head, {World::arg(x.integer), World::arg(x.str)}).sym), 0);
  }
}

TEST(OverloadMatch, ArityRangesAndTypeArgumentFilter) {
  World w;
  // One routine taking one or two arguments.
  types::ProcDefData d;
  // The type is put together by hand to give the two parameters an arity of 1 to 2. The number of
  // arguments is checked against that range, not against the length of params.
  d.kind = MethodKind::Procedure;
  d.params = {types::sym::create(w.b.db, w.b.name("A"), types::sym_kind::Param{}, types::Visibility::Public, 0,
                                 w.integer, Sym()),
              types::sym::create(w.b.db, w.b.name("B"), types::sym_kind::Param{}, types::Visibility::Public, 0,
                                 w.integer, Sym())};
  d.arity = types::ArityBounds{1, 2};
  const Ty pt = w.b.make(types::ty_data::Procedure{types::TypeArgs(), types::proc_def::create(w.b.db, d)});
  const Sym ranged = types::sym::create(w.b.db, w.b.name("R"), types::sym_kind::Method{MethodKind::Procedure, Sym()},
                                        types::Visibility::Public, 0, pt, Sym());
  for (size_t n : {0, 1, 2, 3}) {
    const std::vector<ExprValue> args(n, World::arg(w.integer));
    EXPECT_EQ(static_cast<bool>(w.match(ranged, args).sym), n == 1 || n == 2) << n << " arguments";
  }

  // 256 arguments must not wrap round to 0 and match a routine without parameters.
  const Sym none = w.chain({{}});
  EXPECT_FALSE(w.match(none, std::vector<ExprValue>(256, World::arg(w.integer))).sym);

  // Foo<Integer>(X): only candidates with exactly one type parameter count.
  const Sym plain = w.chain({{{w.integer}}});
  const types::TypeArgs one = w.b.args({w.integer});
  // The argument fits, but plain has no type parameter yet while the call brings one type
  // argument.
  EXPECT_FALSE(w.match(plain, {World::arg(w.integer)}, one).sym);
  // T refers to plain, so plain has to exist before its type parameters can be set. With one
  // parameter for one type argument the same call now matches.
  w.b.db.specify_sym_type_params(
      plain, {types::sym::create(w.b.db, w.b.name("T"), types::sym_kind::TypeParam{0}, types::Visibility::Public, 0,
                                 w.b.gen_param(0), plain)});
  EXPECT_EQ(w.match(plain, {World::arg(w.integer)}, one).sym, plain);
}

TEST(OverloadMatch, RoutineArgumentsMatchCallableParametersBySignature) {
  World w;
  const Ty callback = w.b.proc_type({{w.integer}});
  const Sym takes_callback = w.b.method(w.cls, "Run", {{callback}});
  // Two overloads of G: the first of its chain takes a string, the second an Integer.
  w.b.method(w.cls, "G", {{w.integer}}, Ty(), kOverload);
  // g heads the chain but takes a string and does not fit the callback; the Integer overload is
  // reached by walking on from it.
  const Sym g = w.b.method(w.cls, "G", {{w.str}}, Ty(), kOverload);
  // No type is set: the routine is compared through sym and routine_ref, unlike a bare
  // ExprValue{}, which matches nothing.
  ExprValue routine;
  routine.sym = g;
  routine.routine_ref = true;
  EXPECT_EQ(w.match(takes_callback, {routine}).sym, takes_callback) << "a later overload of G fits";

  const Sym h = w.b.method(w.cls, "H", {{w.str}});
  routine.sym = h;
  EXPECT_FALSE(w.match(takes_callback, {routine}).sym) << "no overload of H fits";
  const Sym wants_int = w.b.method(w.cls, "I", {{w.integer}});
  EXPECT_FALSE(w.match(wants_int, {routine}).sym) << "a procedure is no Integer";
}

TEST(OverloadMatch, CallResultTypes) {
  World w;
  const Sym func = w.b.method(w.cls, "Count", {}, w.integer);
  const Sym proc = w.b.method(w.cls, "Clear", {});
  const Sym overloaded = w.chain({{{w.integer}}, {}}, w.dbl);  // the zero-argument one is first
  auto callee = [](Sym s, bool routine_ref = true) {
    ExprValue v;
    v.sym = s;
    v.routine_ref = routine_ref;
    return v;
  };
  EXPECT_EQ(call_result_type(w.b.db, *w.sema, callee(func)), w.integer);
  EXPECT_EQ(call_result_type(w.b.db, *w.sema, callee(proc)), Ty());
  // Without routine_ref the value does not count as a routine to call, so even a function gives no
  // type. The procedure above gives none because it has no result.
  EXPECT_EQ(call_result_type(w.b.db, *w.sema, callee(func, false)), Ty());
  EXPECT_EQ(call_result_type(w.b.db, *w.sema, callee(overloaded)), w.dbl);
  EXPECT_EQ(call_result_type(w.b.db, *w.sema, ExprValue{}), Ty());

  // A generic function's result is instantiated with the call's type arguments.
  const Sym gen = w.b.method(w.cls, "First", {}, w.b.gen_param(0));
  // The declared result is type parameter 0, and the call's first type argument, string, takes its
  // place.
  ExprValue v = callee(gen);
  v.type_args = w.b.args({w.str});
  EXPECT_EQ(call_result_type(w.b.db, *w.sema, v), w.str);
}

TEST(OverloadMatch, FieldSizesCountInstanceFieldsOnly) {
  World w;
  const Ty rec = w.b.record("TR");
  const Ty byte = w.b.byte_ty();
  w.b.field(rec, "A", byte);
  w.b.field(rec, "B", w.integer);
  w.b.field(rec, "C", w.integer, types::Visibility::Public, true);  // class var
  w.b.field(rec, "D", w.str);                                       // size unknown
  // A gives 1 and B gives 4, which makes 5. The class variable C would make it 9, and D has no
  // entry in the table, so it adds nothing and the sum still comes out.
  w.sema->sizes = {{byte.value, 1}, {w.integer.value, 4}};
  std::vector<Ty> in_progress;
  const auto& members = types::object_def::members(w.b.db, types::ty::object_def(w.b.db, rec));
  EXPECT_EQ(sum_field_sizes(w.b.db, *w.sema, members.entries(), in_progress), 5u);
  EXPECT_EQ(sum_field_sizes(w.b.db, *w.sema, {}, in_progress), 0u);
}

}  // namespace
}  // namespace korvex::parser
