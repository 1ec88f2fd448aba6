/*
 * Tests the relations between types and members: structural equality and its hash, signature
 * matching, the search for overridden and corresponding members, inheritance, inherited member
 * lists and the order of collected interfaces. Each test builds a small set of declarations
 * through Builder, asks one relation about them and compares ids, so a result has to be the very
 * symbol or type expected and not just an equal one. The relations lean on each other: the
 * override search and the inherited lists depend on parameter types being compared and hashed
 * alike. Several tests nest types or ancestors very deeply to bound stack use or running time.
 */
#include "korvex/types/relations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "korvex/types/tests/builder.h"
#include "korvex/types/types_format.h"

namespace korvex::types {
namespace {

using testing::Builder;
using testing::ParamSpec;

KORVEX_TYPES_STORE_SUITE(SameType);

TEST_P(SameType, Table) {
  Builder b;
  // Two ordinals with equal contents and separate records. same_type tells ordinals apart by id,
  // so swapping one for the other changes the answer wherever they are nested.
  Ty integer = b.integer();
  Ty integer2 = b.integer();
  Ty idx = b.integer(OrdRepr::I8, 0, 3);
  // a1 and a2 build their array records separately over the same idx and integer, and count as the
  // same. a3 changes only the innermost element and a4 only the outer index, and either change is
  // enough to make the types differ.
  Ty a1 = b.array(idx, b.array(idx, integer));
  Ty a2 = b.array(idx, b.array(idx, integer));
  Ty a3 = b.array(idx, b.array(idx, integer2));
  Ty a4 = b.array(b.integer(OrdRepr::I8, 0, 3), b.array(idx, integer));
  Ty dyn1 = b.dyn_array(integer);
  Ty dyn2 = b.dyn_array(integer);
  // Type parameters are compared by index, so g0 and g0b are the same although they are separate
  // records, while g1 is not.
  Ty g0 = b.gen_param(0), g0b = b.gen_param(0), g1 = b.gen_param(1);
  Ty list_int = b.gen_inst("TList", {integer});
  Ty list_int2 = b.gen_inst("tlist", {integer});  // another SymName: spelled differently
  Ty list_int3 = b.gen_inst("TList", {integer});
  Ty list_g0 = b.gen_inst("TList", {g0});
  Ty list_g0b = b.gen_inst("TList", {g0b});
  Ty list_g1 = b.gen_inst("TList", {g1});
  Ty list_two = b.gen_inst("TList", {integer, integer});
  Ty list_arr = b.gen_inst("TList", {a1});
  Ty list_arr2 = b.gen_inst("TList", {a2});
  struct Case {
    const char* what;
    Ty x, y;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"same id", integer, integer, true},
      {"equal ordinals, different ids", integer, integer2, false},
      {"nested arrays over the same ids", a1, a2, true},
      {"nested arrays over different element ids", a1, a3, false},
      {"arrays over different index ids", a1, a4, false},
      {"dynamic arrays of the same element", dyn1, dyn2, true},
      {"array and non-array", dyn1, integer, false},
      {"generic parameters of one index", g0, g0b, true},
      {"generic parameters of two indices", g0, g1, false},
      {"instances with the same arguments", list_int, list_int3, true},
      {"instances of names spelled differently", list_int, list_int2, false},
      {"instances over equal parameters", list_g0, list_g0b, true},
      {"instances over different parameters", list_g0, list_g1, false},
      {"instances with different counts", list_int, list_two, false},
      {"instances over structurally equal arrays", list_arr, list_arr2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(ty::same_type(b.db, c.x, c.y), c.expected) << c.what;

  // `extra` lists compare element-wise.
  Ty e1 = b.make(ty_data::GenInst{b.name("E"), TypeArgs(), std::vector<Ty>{g0}});
  // Same argument list as e1 and a separately built parameter of the same index in the extra list,
  // so equality has to look into the elements and not compare their ids.
  Ty e2 = b.make(ty_data::GenInst{b.name("E"), TypeArgs(), std::vector<Ty>{g0b}});
  Ty e3 = b.make(ty_data::GenInst{b.name("E"), TypeArgs(), std::vector<Ty>{g1}});
  EXPECT_TRUE(ty::same_type(b.db, e1, e2));
  EXPECT_FALSE(ty::same_type(b.db, e1, e3));
}

// Overridden methods are found by hashing their parameter types: any two
// types same_type calls the same must hash the same, or an override is
// missed and both declarations are listed.
TEST_P(SameType, EqualTypesHashEqual) {
  Builder b;
  const Ty integer = b.integer();
  const Ty idx = b.integer(OrdRepr::I8, 0, 3);
  const Ty cls = b.cls("TShape");
  const Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 1);
  // The parameter that belongs to the TList declaration itself, unlike those made by gen_param in
  // the list below. It joins the pool so that it is compared and hashed against them too.
  const Ty g0 = type_args::get(b.db, ty::type_args(b.db, list), 0);
  // Each maker builds a type afresh, as a second declaration writing it
  // does: the records differ, and same_type decides by their shape.
  struct Maker {
    const char* what;
    std::function<Ty()> make;
    // The expected same_type answer for two results of one maker. Makers that return a captured
    // type give true trivially; pointers, sets, procedural types and class references give false
    // because they are compared by id, and a container built over a fresh pointer becomes
    // different with it.
    bool same_when_rebuilt;
  };
  std::vector<Maker> makers = {
      {"an alias: the type itself", [&] { return integer; }, true},
      {"a distinct copy of a type", [&] { return b.make(ty::data(b.db, integer)); }, false},
      {"a subrange", [&] { return b.integer(OrdRepr::I8, 1, 9); }, false},
      {"a pointer", [&] { return b.pointer(integer); }, false},
      {"a set", [&] { return b.set_of(idx); }, false},
      {"a procedural type", [&] { return b.proc_type({{integer}}); }, false},
      {"a class", [&] { return cls; }, true},
      {"a class reference", [&] { return b.class_ref(cls); }, false},
      {"a static array", [&] { return b.array(idx, integer); }, true},
      {"a dynamic array of a class", [&] { return b.dyn_array(cls); }, true},
      {"an open array", [&] { return b.open_array(integer); }, true},
      {"an array without an element", [&] { return b.dyn_array(Ty()); }, true},
      {"an array of pointers", [&] { return b.dyn_array(b.pointer(integer)); }, false},
      {"a type parameter", [&] { return b.gen_param(0); }, true},
      {"another type parameter", [&] { return b.gen_param(1); }, true},
      {"a class's own type parameter", [&] { return g0; }, true},
      {"an instance", [&] { return b.gen_inst("TList", {integer}); }, true},
      {"an instance of two", [&] { return b.gen_inst("TList", {integer, cls}); }, true},
      {"an instance of a parameter", [&] { return b.gen_inst("TList", {b.gen_param(0)}); }, true},
      {"an instance with extra arguments",
       [&] { return b.make(ty_data::GenInst{b.name("TList"), b.args({integer}), std::vector<Ty>{b.gen_param(1)}}); },
       true},
      {"an instance over an array", [&] { return b.gen_inst("TList", {b.array(idx, integer)}); }, true},
      {"an instance over a pointer", [&] { return b.gen_inst("TList", {b.pointer(integer)}); }, false},
      {"arrays nested deeper than the hash reads",
       [&] {
         // 80 levels take the type past the depth the hash looks at. Both builds must still hash
         // alike, so the cut-off has to fall at the same place for types of the same shape.
         Ty t = cls;
         for (int i = 0; i < 80; ++i) t = b.dyn_array(t);
         return t;
       },
       true},
      {"instances nested deeper than the hash reads",
       [&] {
         Ty t = integer;
         // Each level has two arguments, a fresh array and the nested instance, so the hash meets
         // a branching type and not just a single chain.
         for (int i = 0; i < 80; ++i) t = b.gen_inst("TList", {b.dyn_array(cls), t});
         return t;
       },
       true},
  };
  std::vector<std::pair<const char*, Ty>> pool;
  for (const Maker& m : makers) {
    // Called twice on purpose: the pool then holds two builds of each shape, and the pair loop can
    // compare types that are the same without sharing a record.
    const Ty first = m.make();
    const Ty again = m.make();
    EXPECT_EQ(ty::same_type(b.db, first, again), m.same_when_rebuilt) << m.what;
    pool.emplace_back(m.what, first);
    pool.emplace_back(m.what, again);
  }
  // The empty type goes through the same comparison and hash as the others, so neither may need a
  // record to read.
  pool.emplace_back("no type", Ty());
  size_t same_pairs = 0;
  for (const auto& [xw, x] : pool) {
    for (const auto& [yw, y] : pool) {
      // The rule runs one way only. Types that are the same must share a hash, but different types
      // may share one too, so those pairs are skipped.
      if (!ty::same_type(b.db, x, y)) continue;
      ++same_pairs;
      EXPECT_EQ(ty::same_type_hash(b.db, x), ty::same_type_hash(b.db, y)) << xw << " / " << yw;
    }
  }
  // The 24 makers add two types each and the empty type makes 49. Self-pairs alone would give 49
  // matches, so a higher count proves that the hash was also checked on distinct entries.
  EXPECT_GT(same_pairs, pool.size());  // not only each type with itself

  // The parameter-list hash agrees with params_match the same way.
  const std::vector<ProcDef> sigs = {
      b.signature(MethodKind::Procedure, {{b.gen_inst("TList", {integer})}}),
      b.signature(MethodKind::Procedure, {{b.gen_inst("TList", {integer}), ParamModifier::Var}}),
      b.signature(MethodKind::Procedure, {{Ty()}}),
      b.signature(MethodKind::Procedure, {{Ty()}}),
      b.signature(MethodKind::Function, {{Ty()}}, integer),
      b.signature(MethodKind::Procedure, {{b.dyn_array(cls)}, {b.gen_param(0)}}),
      b.signature(MethodKind::Procedure, {{b.dyn_array(cls)}, {b.gen_param(0)}}),
  };
  // Going over all ordered pairs includes matches between separately built signatures, such as the
  // two with one untyped parameter or the two with an array and a type parameter. As above, only a
  // match demands equal hashes.
  for (ProcDef p : sigs)
    for (ProcDef q : sigs)
      if (proc_def::params_match(b.db, p, q))
        EXPECT_EQ(proc_def::params_hash(b.db, p), proc_def::params_hash(b.db, q));
}

// Generic instances nested as deep as a source may write them are compared
// without a frame per level.
TEST_P(SameType, DeepInstancesCompareIteratively) {
  Builder b;
  // Every call builds 30000 new records, so the two operands share nothing except what the caller
  // passes as bottom, and the comparison has to go down through all levels.
  auto deep = [&](Ty bottom) {
    Ty t = bottom;
    for (int i = 0; i < 30000; ++i) t = b.gen_inst("TList", {t});
    return t;
  };
  const Ty integer = b.integer();
  EXPECT_TRUE(ty::same_type(b.db, deep(integer), deep(integer)));
  // The operands differ only at the innermost argument, where two integer records have different
  // ids. A comparison that gave up part of the way down and answered true would fail here.
  EXPECT_FALSE(ty::same_type(b.db, deep(integer), deep(b.integer())));
}

KORVEX_TYPES_STORE_SUITE(SignatureMatching);

TEST_P(SignatureMatching, Table) {
  Builder b;
  Ty integer = b.integer();
  Ty dbl = b.real();
  Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 1);
  Ty g0 = type_args::get(b.db, ty::type_args(b.db, list), 0);
  // Argument lists for the one parameter of TList. signature_matches receives one list for each
  // side and puts it in place of the parameters, so p_g0 with of_int matches p_int, while with
  // of_dbl it does not.
  TypeArgs of_int = b.args({integer});
  TypeArgs of_dbl = b.args({dbl});
  using MK = MethodKind;
  using CC = CallingConvention;
  ProcDef p_int = b.signature(MK::Procedure, {{integer}});
  // Only the modifier differs from p_int, and both functions are expected to ignore it.
  ProcDef p_int_var = b.signature(MK::Procedure, {{integer, ParamModifier::Var}});
  ProcDef p_dbl = b.signature(MK::Procedure, {{dbl}});
  // An untyped parameter is an empty Ty. It matches another untyped parameter but no typed one, so
  // an empty type must not act as a wildcard.
  ProcDef p_untyped = b.signature(MK::Procedure, {{Ty()}});
  ProcDef p_untyped2 = b.signature(MK::Procedure, {{Ty()}});
  ProcDef p_int_cdecl = b.signature(MK::Procedure, {{integer}}, Ty(), CC::Cdecl);
  ProcDef f_int = b.signature(MK::Function, {{integer}}, integer);
  ProcDef f_int_dbl = b.signature(MK::Function, {{integer}}, dbl);
  ProcDef p_two = b.signature(MK::Procedure, {{integer}, {integer}});
  ProcDef p_g0 = b.signature(MK::Procedure, {{g0}});
  ProcDef f_g0 = b.signature(MK::Function, {}, g0);
  ProcDef f_int0 = b.signature(MK::Function, {}, integer);
  struct Case {
    const char* what;
    ProcDef p1;
    TypeArgs a1;
    ProcDef p2;
    TypeArgs a2;
    // The two columns differ where the functions do: signature_matches also weighs the calling
    // convention and the result, while params_match leaves both out. In turn, params_match takes
    // no type arguments, so p_g0 against p_int is false there even when the parameter stands for
    // integer.
    bool signature, params;
  };
  const std::vector<Case> cases = {
      {"same parameter types", p_int, {}, p_int_var, {}, true, true},
      {"different parameter types", p_int, {}, p_dbl, {}, false, false},
      {"untyped against untyped", p_untyped, {}, p_untyped2, {}, true, true},
      {"untyped against typed", p_untyped, {}, p_int, {}, false, false},
      {"calling conventions differ", p_int, {}, p_int_cdecl, {}, false, true},
      {"routine kinds differ", p_int, {}, f_int, {}, false, false},
      {"result types differ", f_int, {}, f_int_dbl, {}, false, true},
      {"parameter counts differ", p_int, {}, p_two, {}, false, false},
      {"generic parameter instantiated to the same type", p_g0, of_int, p_int, {}, true, false},
      {"generic parameter instantiated to another type", p_g0, of_dbl, p_int, {}, false, false},
      {"generic result instantiated", f_g0, of_int, f_int0, {}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proc_def::signature_matches(b.db, c.p1, c.a1, c.p2, c.a2), c.signature) << c.what;
    EXPECT_EQ(proc_def::params_match(b.db, c.p1, c.p2), c.params) << c.what;
  }
}

// TBase declares an overloaded set; TDerived overrides the middle one.
struct OverloadWorld {
  // Later members use earlier ones, and the order of the Run declarations also fixes the overload
  // chain that the tests read, so lines here cannot be moved freely.
  Builder b;
  Ty integer = b.integer();
  Ty str = b.string();
  Ty dbl = b.real();
  Ty base = b.cls("TBase");
  // Declares no members, so a search that starts from TDerived has to pass through an empty class
  // before it reaches TBase.
  Ty mid = b.cls("TMid", base);
  Ty derived = b.cls("TDerived", mid);
  static constexpr uint16_t kOv = sym_flag::kOverload;
  static constexpr uint16_t kOvr = sym_flag::kOverride;
  // The three overloads are linked as they are declared. The last one, run_dbl, becomes the head,
  // followed by run_str and run_int, which leaves the wanted run_str behind a head that does not
  // match.
  Sym run_int = b.method(base, "Run", {{integer}}, Ty(), kOv);
  Sym run_str = b.method(base, "Run", {{str}}, Ty(), kOv);
  Sym run_dbl = b.method(base, "Run", {{dbl}}, Ty(), kOv);
  Sym plain = b.method(base, "Plain", {});
  Sym value = b.property(base, "Value", integer);
  Sym field = b.field(base, "Size", integer);
  // Spelled "run" while the base has "Run", so the search must find the name without regard to
  // case.
  Sym override_run_str = b.method(derived, "run", {{str}}, Ty(), kOvr);
  Sym override_plain = b.method(derived, "Plain", {}, Ty(), kOvr);
  Sym redeclared_value = b.property(derived, "Value", integer, kOvr);
  Sym override_missing = b.method(derived, "Missing", {}, Ty(), kOvr);
  // The only member called Size in the base is a field. The override search stops there with no
  // result, unlike a method whose parameters differ, which lets it go on upwards.
  Sym override_field = b.method(derived, "Size", {}, Ty(), kOvr);
  Sym not_override = b.method(derived, "Other", {});
};

KORVEX_TYPES_STORE_SUITE(OverriddenMember);

TEST_P(OverriddenMember, AcrossOverloadSets) {
  OverloadWorld w;
  auto& db = w.b.db;
  struct Case {
    const char* what;
    Sym member;
    Sym expected;
  };
  const std::vector<Case> cases = {
      {"the overload with the same parameters, not the first", w.override_run_str, w.run_str},
      {"a plain method", w.override_plain, w.plain},
      {"a redeclared property", w.redeclared_value, w.value},
      {"nothing to override", w.override_missing, Sym()},
      {"a field of that name ends the search", w.override_field, Sym()},
      {"no override flag", w.not_override, Sym()},
      {"a method of the base", w.run_int, Sym()},
  };
  for (const auto& c : cases) EXPECT_EQ(sym::overridden_member(db, c.member), c.expected) << c.what;
}

// A class in between declares the name, but with an integer parameter where the override takes a
// real. The search must treat that as no match and continue to TBase, since stopping at the first
// class with the name would miss in_base.
TEST_P(OverriddenMember, SearchGoesOnWhenNoOverloadMatches) {
  Builder b;
  Ty integer = b.integer();
  Ty dbl = b.real();
  Ty base = b.cls("TBase");
  Ty mid = b.cls("TMid", base);
  Ty derived = b.cls("TDerived", mid);
  Sym in_base = b.method(base, "Run", {{dbl}}, Ty(), sym_flag::kOverload);
  b.method(mid, "Run", {{integer}}, Ty(), sym_flag::kOverload);
  Sym over = b.method(derived, "Run", {{dbl}}, Ty(), sym_flag::kOverride);
  EXPECT_EQ(sym::overridden_member(b.db, over), in_base);
}

TEST_P(OverriddenMember, ThroughAGenericAncestor) {
  Builder b;
  Ty integer = b.integer();
  Ty base = b.object("TBase", ObjectKind::Class, Ty(), {}, 1);
  Sym run = b.method(base, "Run", {{integer}});
  Sym prop = b.property(base, "Count", integer);
  // The ancestor is a named instance, TBase<Integer>, and not the class itself. The searches below
  // have to resolve it and then return the members of the generic declaration, which are the
  // symbols created above.
  Ty derived = b.cls("TDerived", b.gen_inst("TBase", {integer}));
  Sym over = b.method(derived, "Run", {{integer}}, Ty(), sym_flag::kOverride);
  Sym redecl = b.property(derived, "Count", integer, sym_flag::kOverride);
  EXPECT_EQ(sym::overridden_member(b.db, over), run);
  EXPECT_EQ(sym::overridden_member(b.db, redecl), prop);
  EXPECT_EQ(object_def::ancestor_object_def(b.db, ty::object_def(b.db, derived)), ty::object_def(b.db, base));
}

KORVEX_TYPES_STORE_SUITE(FindOverloadWithSignature);

TEST_P(FindOverloadWithSignature, Table) {
  OverloadWorld w;
  auto& db = w.b.db;
  ProcDef wants_str = ty::proc_def(db, sym::ty(db, w.override_run_str));
  // No Run overload takes a boolean, so this signature exercises the fallback: when nothing in the
  // chain matches, the head is returned and not an empty symbol. An empty ProcDef falls back in
  // the same way.
  ProcDef wants_nothing = w.b.signature(MethodKind::Procedure, {{w.b.boolean()}});
  Sym head = w.run_dbl;  // the table holds the latest declaration
  EXPECT_EQ(w.b.members_of(w.base).lookup("Run", 0), head);
  EXPECT_EQ(find_overload_with_signature(db, wants_str, head), w.run_str);
  EXPECT_EQ(find_overload_with_signature(db, wants_nothing, head), head);
  EXPECT_EQ(find_overload_with_signature(db, ProcDef(), head), head);
  EXPECT_EQ(find_overload_with_signature(db, wants_str, w.plain), w.plain);  // no overload flag
  // A field has no overloads to choose from and gives an empty symbol, whereas a plain method
  // without the overload flag is returned as it stands.
  EXPECT_EQ(find_overload_with_signature(db, wants_str, w.field), Sym());
  std::vector<Sym> chain;
  // The chain runs from the newest declaration to the oldest, the reverse of the order in
  // OverloadWorld.
  for (Sym s : OverloadChain(with_db(db, head))) chain.push_back(s);
  EXPECT_EQ(chain, (std::vector<Sym>{w.run_dbl, w.run_str, w.run_int}));
}

KORVEX_TYPES_STORE_SUITE(FindCorrespondingMember);

TEST_P(FindCorrespondingMember, ClassAndAncestors) {
  Builder b;
  Ty integer = b.integer();
  Ty str = b.string();
  Ty ifoo = b.intf("IFoo");
  Sym i_get = b.method(ifoo, "Get", {{str}}, integer);
  Sym i_put = b.method(ifoo, "Put", {{integer}});
  Sym i_gone = b.method(ifoo, "Gone", {});
  Ty base = b.cls("TBase");
  Sym base_put = b.method(base, "Put", {{integer}});
  Ty impl = b.cls("TImpl", base, {ifoo});
  // The matching Get is declared between two others, so neither the first nor the latest overload
  // is right by accident; the string parameter has to decide.
  b.method(impl, "Get", {{integer}}, integer, sym_flag::kOverload);
  Sym get_str = b.method(impl, "Get", {{str}}, integer, sym_flag::kOverload);
  b.method(impl, "Get", {{b.real()}}, integer, sym_flag::kOverload);
  ObjectDef d = ty::object_def(b.db, impl);
  EXPECT_EQ(find_corresponding_member(b.db, d, i_get), get_str);
  // TImpl has no Put of its own, so the lookup goes on into TBase, which does not list the
  // interface itself.
  EXPECT_EQ(find_corresponding_member(b.db, d, i_put), base_put);
  EXPECT_EQ(find_corresponding_member(b.db, d, i_gone), Sym());
}

KORVEX_TYPES_STORE_SUITE(InheritsFrom);

TEST_P(InheritsFrom, WalksAncestorsAndListedInterfaces) {
  Builder b;
  Ty iroot = b.intf("IRoot");
  Ty ileaf = b.intf("ILeaf", iroot);
  // Lists ILeaf but not its ancestor IRoot, which is what separates the two interface checks on
  // TDerived below.
  Ty base = b.cls("TBase", Ty(), {ileaf});
  Ty derived = b.cls("TDerived", base);
  Ty other = b.cls("TOther");
  // A type counts as inheriting from itself, so callers that need a strict descendant have to
  // exclude equality themselves.
  EXPECT_TRUE(ty::inherits_from(b.db, derived, derived));
  EXPECT_TRUE(ty::inherits_from(b.db, derived, base));
  EXPECT_FALSE(ty::inherits_from(b.db, base, derived));
  EXPECT_TRUE(ty::inherits_from(b.db, derived, ileaf));
  EXPECT_FALSE(ty::inherits_from(b.db, derived, iroot));  // only listed interfaces count
  EXPECT_TRUE(ty::inherits_from(b.db, ileaf, iroot));
  EXPECT_FALSE(ty::inherits_from(b.db, other, base));
  // A target that is not an object type gives false.
  EXPECT_FALSE(ty::inherits_from(b.db, derived, b.integer()));
}

TEST_P(InheritsFrom, GenericAncestorsResolve) {
  Builder b;
  Ty integer = b.integer();
  Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 1);
  // TIntList = class(TList<Integer>), the ancestor named in source.
  Ty named = b.gen_inst("TList", {integer});
  Ty int_list = b.cls("TIntList", named);
  // Made directly from the declaration, while the ancestor of TIntList was given by name. The walk
  // finds it only if it resolves the name to this same instance; the one over a real must not
  // match, although it comes from the same generic class.
  Ty list_of_int = instantiate_generic(b.db, list, b.args({integer}));
  Ty list_of_dbl = instantiate_generic(b.db, list, b.args({b.real()}));
  EXPECT_TRUE(ty::inherits_from(b.db, int_list, list_of_int));
  EXPECT_FALSE(ty::inherits_from(b.db, int_list, list_of_dbl));
  EXPECT_EQ(ty_compatibility(b.db, list_of_int, int_list), TypeCompat::Compatible);
}

KORVEX_TYPES_STORE_SUITE(InheritedMembers);

TEST_P(InheritedMembers, Table) {
  Builder b;
  Ty integer = b.integer();
  Ty str = b.string();
  Ty base = b.cls("TBase");
  // Private and strict private fields appear in no list below, not even in that of TMid, which
  // declares nothing to hide them.
  Sym b_private = b.field(base, "FPrivate", integer, Visibility::Private);
  Sym b_strict = b.field(base, "FStrict", integer, Visibility::StrictPrivate);
  Sym b_field = b.field(base, "FShared", integer, Visibility::Protected);
  Sym b_over = b.method(base, "Draw", {}, Ty(), 0);
  // TDerived declares a Load with a string parameter. Both carry the overload flag and their
  // parameters differ, so this one stays in the list, whereas Hidden, without the flag, is hidden
  // by its name.
  Sym b_overload = b.method(base, "Load", {{integer}}, Ty(), sym_flag::kOverload);
  Sym b_hidden = b.method(base, "Hidden", {});
  // A field of the same name hides this method in TDerived, so hiding does not depend on the two
  // members being of one kind.
  Sym b_kind = b.method(base, "Count", {}, integer);
  // declare_type is not told about a class, so the symbol is put into TBase's member table by
  // hand. Neither inherited list contains it.
  Sym b_type = b.declare_type("TNested", integer);
  b.members_of(base).insert(NameKey{wisp::WispText("TNested"), 0}, b_type);
  // Created and inserted directly, with the public visibility that would otherwise let it through.
  // It is missing from both lists because of its method kind.
  Sym b_class_ctor = sym::create(b.db, b.name("Create@"), sym_kind::Method{MethodKind::ClassConstructor, Sym()},
                                 Visibility::Public, 0, Ty(), ty::declaring_sym(b.db, base));
  b.members_of(base).insert(NameKey{wisp::WispText("Create@"), 0}, b_class_ctor);
  Ty mid = b.cls("TMid", base);
  Sym m_only = b.method(mid, "MidOnly", {});
  Ty derived = b.cls("TDerived", mid);
  b.method(derived, "Draw", {}, Ty(), sym_flag::kOverride);
  b.method(derived, "Load", {{str}}, Ty(), sym_flag::kOverload);
  b.method(derived, "Hidden", {});
  b.field(derived, "Count", integer);

  const auto& got = b.db.object_def_inherited_members(ty::object_def(b.db, derived));
  // The nearest ancestor comes first and members keep their order of declaration within a class:
  // MidOnly from TMid, then FShared and Load from TBase.
  EXPECT_EQ(got, (std::vector<Sym>{m_only, b_field, b_overload}));
  (void)b_private, (void)b_strict, (void)b_over, (void)b_hidden, (void)b_kind;
  // The base's own value: every visible, non-special member of nothing.
  EXPECT_TRUE(b.db.object_def_inherited_members(ty::object_def(b.db, base)).empty());
  // The mid class keeps the overridden method (it does not override it).
  const auto& mid_got = b.db.object_def_inherited_members(ty::object_def(b.db, mid));
  // TMid declares only MidOnly, which hides nothing, so the accessible ordinary members of TBase
  // all remain, including those that TDerived replaces.
  EXPECT_EQ(mid_got, (std::vector<Sym>{b_field, b_over, b_overload, b_hidden, b_kind}));
}

// A declaration below whose parameters same_type calls the same replaces
// the ancestor's, however deep the parameter types nest: each level is a
// record of its own, as two declarations that write the type get.
TEST_P(InheritedMembers, SameParametersReplaceAtAnyDepth) {
  struct Case {
    const char* what;
    int depth;
    bool generic;  // named generic instances TArray<TArray<...>>, else dynamic arrays
  };
  const Case cases[] = {
      {"arrays, a few levels", 3, false},
      {"arrays, many levels", 12, false},
      {"generic instances, a few levels", 3, true},
      {"generic instances, many levels", 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder b;
    const Ty integer = b.integer();
    // Each call creates new records for every level but keeps the one integer at the bottom. With
    // an integer of its own per call the results would not be the same type, because ordinals are
    // compared by id.
    auto deep = [&] {
      Ty t = integer;
      for (int i = 0; i < c.depth; ++i) t = c.generic ? b.gen_inst("TArray", {t}) : b.dyn_array(t);
      return t;
    };
    const Ty base = b.cls("TBase");
    const Sym replaced = b.method(base, "Load", {{deep()}}, Ty(), sym_flag::kOverload);
    const Sym other = b.method(base, "Load", {{b.string()}}, Ty(), sym_flag::kOverload);
    const Ty derived = b.cls("TDerived", base);
    const Sym own = b.method(derived, "Load", {{deep()}}, Ty(), sym_flag::kOverload | sym_flag::kOverride);
    // Makes the precondition explicit: if the parameters did not match, keeping both methods would
    // be correct and the check of the list would mislead, so the test stops here instead.
    ASSERT_TRUE(proc_def::params_match(b.db, ty::proc_def(b.db, sym::ty(b.db, replaced)),
                                       ty::proc_def(b.db, sym::ty(b.db, own))));
    EXPECT_EQ(b.db.object_def_inherited_members(ty::object_def(b.db, derived)), (std::vector<Sym>{other}));
  }
}

TEST_P(InheritedMembers, DeepChainIsReadOnce) {
  // Each member checked against every level below it cost the square of the
  // depth: minutes at this depth.
  constexpr int kDepth = 20'000;
  Builder b;
  Ty integer = b.integer();
  // Starts empty, so C0 has no ancestor; each later class then descends from the one before it.
  Ty cur;
  std::vector<Sym> fields;
  for (int i = 0; i < kDepth; ++i) {
    cur = b.cls("C" + std::to_string(i), cur);
    fields.push_back(b.field(cur, "F" + std::to_string(i), integer, Visibility::Protected));
    // The first Run has nothing above it to override, so only the later ones carry the flag.
    b.method(cur, "Run", {}, Ty(), i == 0 ? 0 : sym_flag::kOverride);
  }
  const auto& got = b.db.object_def_inherited_members(ty::object_def(b.db, cur));
  // Every ancestor's field, nearest first; every Run is overridden below.
  ASSERT_EQ(got.size(), static_cast<size_t>(kDepth - 1));
  // The reversed list begins with the field of the last class, which is its own and not inherited.
  // Skipping it makes F19998 the first entry expected and F0 the last, 19999 in all.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), fields.rbegin() + 1));
}

KORVEX_TYPES_STORE_SUITE(CollectTypeAncestors);

TEST_P(CollectTypeAncestors, InterfacesAfterTheirAncestors) {
  Builder b;
  Ty iroot = b.intf("IRoot");
  Ty imid = b.intf("IMid", iroot);
  Ty ileaf = b.intf("ILeaf", imid);
  Ty iother = b.intf("IOther");
  Ty base = b.cls("TBase", Ty(), {iother, ileaf});
  // Lists IMid, which is also reached through ILeaf in TBase. The result has four entries, IRoot,
  // IMid, ILeaf and IOther, so an interface reached twice is reported once.
  Ty derived = b.cls("TDerived", base, {imid});
  auto order = collect_type_ancestors(b.db, derived);
  ASSERT_EQ(order.size(), 4u);
  // Gives the index in the list, or the list's size, 4, when the type is absent. That is why the
  // check on IOther, whose place is not fixed, compares with 4.
  auto pos = [&](Ty t) { return std::find(order.begin(), order.end(), t) - order.begin(); };
  EXPECT_LT(pos(iroot), pos(imid));
  EXPECT_LT(pos(imid), pos(ileaf));
  EXPECT_NE(pos(iother), 4);
  // Only a class with interfaces gives entries: an interface, even one with ancestors, a record
  // and a class that lists nothing all give an empty list.
  EXPECT_TRUE(collect_type_ancestors(b.db, ileaf).empty());
  EXPECT_TRUE(collect_type_ancestors(b.db, b.record("TRec")).empty());
  EXPECT_TRUE(collect_type_ancestors(b.db, b.cls("TNone")).empty());
}

TEST_P(CollectTypeAncestors, GenericInterfacesResolve) {
  Builder b;
  Ty integer = b.integer();
  Ty ienum = b.object("IEnum", ObjectKind::Interface, Ty(), {}, 1);
  Ty named = b.gen_inst("IEnum", {integer});
  Ty cls = b.cls("TInts", Ty(), {named});
  auto order = collect_type_ancestors(b.db, cls);
  ASSERT_EQ(order.size(), 1u);
  // The entry is the resolved instance and not the record that named it in the class declaration,
  // so the same interface written in two places can be recognised by its id.
  EXPECT_EQ(order[0], instantiate_generic(b.db, ienum, b.args({integer})));
}

}  // namespace
}  // namespace korvex::types
