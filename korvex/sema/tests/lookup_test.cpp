/*
 * Checks which symbol Sema's lookup picks when a name can come from several places: pushed scopes,
 * the unit and its interface part, used units, helpers, ancestors and constraints. The tests
 * declare symbols through World, make a Sema for a unit, push scopes or name used units, and then
 * compare the symbol, the type it was found in and sometimes its origin. Setup order matters: a
 * scope pushed later is searched earlier, and a unit used later wins over one used earlier.
 * Several queries differ from the declaration in letter case, so matching without regard to case
 * is tested along the way.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "korvex/sema/tests/driver.h"

namespace korvex::sema::testing {
namespace {

namespace lf = lookup_flag;

TEST(Lookup, WithHidesLocalHidesFieldHidesGlobal) {
  // The values also index `syms` and `expected_ty`, so the three must keep the same order. kNone
  // has no entry in either, which is why that case leaves the loop early.
  enum Layer { kWith, kLocal, kField, kGlobal, kNone };
  struct Case {
    bool with, local, field, global;
    Layer expected;
  };
  // Each case takes away the layer that won the case before, so the next one must come to light:
  // with, local, field, global, then nothing.
  for (Case c : {Case{true, true, true, true, kWith}, Case{false, true, true, true, kLocal},
                 Case{false, false, true, true, kField}, Case{false, false, false, true, kGlobal},
                 Case{false, false, false, false, kNone}}) {
    SCOPED_TRACE(::testing::Message() << "expected layer " << c.expected);
    World w;
    types::Unit u = w.units.add_unit("Foo");
    Sema s = w.sema_for(u);
    Ty cls = w.object(u, "TFoo");
    Ty bar = w.object(u, "TBar", types::ObjectKind::Record);
    Sym syms[4];
    if (c.global) syms[kGlobal] = w.global(u, "X");
    if (c.field) syms[kField] = w.member(cls, "X");
    syms[kWith] = w.member(bar, c.with ? "X" : "Other");
    s.push_scope(ScopeKind::WithContainer, cls);
    s.push_scope(ScopeKind::Routine, w.routine("Run", cls));
    // The local is declared while the Routine scope is the current one. Pushing the With scope
    // first would make that the scope the local is declared in.
    if (c.local) {
      syms[kLocal] = w.sym("X", types::sym_kind::Var{});
      s.declare_in_current_scope(wisp::WispText("X"), 0, syms[kLocal]);
    }
    if (c.with) s.push_scope(ScopeKind::With, bar);
    LookupResult r = s.lookup(Ty(), "x", 0, lf::kUsedUnits);
    if (c.expected == kNone) {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.origin, kOriginNotFound);
      continue;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.sym, syms[c.expected]);
    EXPECT_EQ(r.origin, kOriginThisUnit);
    // `ty` tells where the symbol was found: the record of the with, the class, or the unit's type
    // for a global. A local belongs to no type, so its entry is null.
    const Ty expected_ty[] = {bar, Ty(), cls, w.units.unit_ty(u)};
    EXPECT_EQ(r.ty, expected_ty[c.expected]);
  }
}

// Members are initialized in the order written, so the units exist before their globals are made.
// Both units declare the same name, and the symbol found tells which unit won.
struct UsedUnitsWorld : World {
  types::Unit a = units.add_unit("A");
  types::Unit b = units.add_unit("B");
  types::Unit u = units.add_unit("Main");
  Sym foo_a = global(a, "Foo");
  Sym foo_b = global(b, "Foo");
};

TEST(Lookup, LastUsedUnitWinsAndIsCachedInImports) {
  UsedUnitsWorld w;
  Sema s = w.sema_for(w.u);
  s.use_unit({wisp::WispText("A"), {}, false});
  s.use_unit({wisp::WispText("B"), {}, false});
  // This miss must not stick: the same name has to be found right after, once the flag is given.
  EXPECT_FALSE(s.lookup(Ty(), "Foo", 0, 0).ok());  // used units only with the flag

  LookupResult r = s.lookup(Ty(), "foo", 0, lf::kUsedUnits);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.sym, w.foo_b);
  EXPECT_EQ(r.origin, kOriginUsedUnit);
  EXPECT_EQ(r.ty, w.units.unit_ty(w.b));
  // Scope 1 is the Unit scope, and std::get would throw if it held another kind. The entry is read
  // as FOO after a search for foo, so the table's key does not depend on the spelling that filled
  // it.
  EXPECT_EQ(std::get<types::sema_scope::Unit>(s.scope(1)).imports.lookup("FOO", 0), w.foo_b);

  // Each unit(ref) call raises the counter, so an unchanged value shows that the second search
  // followed no reference to a used unit.
  const size_t queries = w.units.unit_queries;
  LookupResult again = s.lookup(Ty(), "Foo", 0, lf::kUsedUnits);
  EXPECT_EQ(again.sym, w.foo_b);
  EXPECT_EQ(w.units.unit_queries, queries);  // answered from the imports table
}

TEST(Lookup, AUnitUsedTwiceIsSearchedFromItsLastEntry) {
  UsedUnitsWorld w;
  Sema s = w.sema_for(w.u);
  // The list is A, B, A and is searched from the end, so A comes first. If the second A were
  // dropped as a repeat, the list would be A, B and foo_b would win.
  for (const char* n : {"A", "B", "A"}) s.use_unit({wisp::WispText(n), {}, false});
  EXPECT_EQ(w.units.used_units(w.u).size(), 3u);
  EXPECT_EQ(s.lookup(Ty(), "Foo", 0, lf::kUsedUnits).sym, w.foo_a);
}

TEST(Lookup, InterfaceNamesAreSeenFromTheImplementation) {
  UsedUnitsWorld w;
  Sym own = w.global(w.u, "Own");
  {
    // This Sema is finished before the implementation's is made. The later one can therefore learn
    // of A only from what is stored for the interface unit, not from the state of this one.
    Sema intf = w.sema_for(w.u);
    intf.use_unit({wisp::WispText("A"), {}, false});
    (void)std::move(intf).finish();
  }
  types::Unit impl = w.units.add_implementation(w.u);
  Sema s = w.sema_for(impl, true);
  LookupResult r = s.lookup(Ty(), "own", 0, 0);
  EXPECT_EQ(r.sym, own);
  EXPECT_EQ(r.ty, w.units.unit_ty(w.u));
  // The interface's used units come after the implementation's own.
  EXPECT_EQ(s.lookup(Ty(), "Foo", 0, lf::kUsedUnits).sym, w.foo_a);
  s.use_unit({wisp::WispText("B"), {}, false});
  // A new Sema is needed because `s` has already found foo_a under this name and may answer from
  // its imports table. B is in the implementation's stored list by now, so `s2` searches it before
  // the interface's A.
  Sema s2 = w.sema_for(impl, true);
  EXPECT_EQ(s2.lookup(Ty(), "Foo", 0, lf::kUsedUnits).sym, w.foo_b);
}

// A unit named in a uses clause of either part comes before a used unit's
// declaration of the same name, and is found without the used units.
TEST(Lookup, UnitNamesOfEitherPartComeBeforeTheUsedUnitsSymbols) {
  struct Case {
    const char* what;
    bool in_implementation;  // B named in the implementation's uses clause, else in the interface's
    uint16_t flags;
  };
  const Case cases[] = {
      {"named in the interface", false, lf::kUsedUnits},
      {"named in the interface, no used units", false, 0},
      {"named in the implementation", true, lf::kUsedUnits},
      {"named in the implementation, no used units", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UsedUnitsWorld w;
    // A global of A with the name of unit B is the rival. It can only be met when used units are
    // searched, so the cases with the flag test the order and those without it test that the unit
    // name alone is enough.
    const Sym b_in_a = w.global(w.a, "B");
    {
      Sema intf = w.sema_for(w.u);
      intf.use_unit({wisp::WispText("A"), {}, false});
      if (!c.in_implementation) intf.use_unit({wisp::WispText("B"), {}, false});
      (void)std::move(intf).finish();
    }
    types::Unit impl = w.units.add_implementation(w.u);
    Sema s = w.sema_for(impl, true);
    if (c.in_implementation) s.use_unit({wisp::WispText("B"), {}, false});
    LookupResult r = s.lookup(Ty(), "b", 0, c.flags);
    ASSERT_TRUE(r.ok());
    EXPECT_NE(r.sym, b_in_a);
    // The unit name is held as a Namespace symbol in the unit that names it. That is why the
    // origin is this unit, although B is another one.
    EXPECT_TRUE(std::holds_alternative<types::sym_kind::Namespace>(types::sym::kind(w.db, r.sym)));
    EXPECT_EQ(r.origin, kOriginThisUnit);
  }
}

TEST(Lookup, AttributeNamesPreferTheAttributeSuffix) {
  struct Case {
    bool with_suffixed;
    bool in_used_unit;
  };
  // Both homes are tried with and without FooAttribute: once it must be preferred, once the search
  // must fall back to Foo itself.
  for (Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.with_suffixed << c.in_used_unit);
    World w;
    types::Unit lib = w.units.add_unit("Lib");
    types::Unit u = w.units.add_unit("Main");
    types::Unit home = c.in_used_unit ? lib : u;
    Ty plain = w.object(home, "Foo");
    Ty suffixed = c.with_suffixed ? w.object(home, "FooAttribute") : Ty();
    Sema s = w.sema_for(u);
    s.use_unit({wisp::WispText("Lib"), {}, false});
    Sym expected = types::ty::declaring_sym(w.db, c.with_suffixed ? suffixed : plain);
    // The attribute search runs before the plain one on purpose. If its answer were remembered
    // under the name Foo, the plain search below would wrongly give FooAttribute.
    EXPECT_EQ(s.lookup_type_sym(Ty(), "foo", 0, true), expected);
    // A plain lookup afterwards still finds the plain name.
    EXPECT_EQ(s.lookup_type_sym(Ty(), "Foo", 0, false), types::ty::declaring_sym(w.db, plain));
    if (!c.in_used_unit) {
      EXPECT_EQ(s.resolve_type_name(Ty(), "Foo", false, {}, true), c.with_suffixed ? suffixed : plain);
    }
  }
}

TEST(Lookup, InheritedSkipsTheOwnMember) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty base = w.object(u, "TBase");
  Ty derived = w.object(u, "TDerived", types::ObjectKind::Class, base);
  Sym base_foo = w.member(base, "Foo", types::sym_kind::Method{});
  Sym own_foo = w.member(derived, "Foo", types::sym_kind::Method{});
  Sema s = w.sema_for(u);
  // lookup_member and lookup_inherited are given no type; the Object scope tells them which class
  // to start from.
  s.push_scope(ScopeKind::Object, derived);
  EXPECT_EQ(s.lookup_member("foo"), own_foo);
  EXPECT_EQ(s.lookup_inherited("foo"), base_foo);
  // The same rule asked with a qualifier: kAncestorsOnly leaves out the named type itself, and
  // `ty` is the ancestor that declares the member, not the type asked about.
  LookupResult r = s.lookup(derived, "Foo", 0, lf::kAncestorsOnly);
  EXPECT_EQ(r.sym, base_foo);
  EXPECT_EQ(r.ty, base);
  EXPECT_FALSE(s.lookup_inherited("Missing"));
}

TEST(Lookup, HelperMembersComeBeforeTheHelpedTypesOwn) {
  World w;
  types::Unit lib = w.units.add_unit("Lib");
  types::Unit u = w.units.add_unit("Main");
  Ty cls = w.object(u, "TFoo");
  Sym own = w.member(cls, "Foo", types::sym_kind::Method{});
  Sym only_own = w.member(cls, "Bar", types::sym_kind::Method{});
  // A local helper registered by its declaration ...
  Ty helper = w.object(u, "TFooHelper", types::ObjectKind::ClassHelper, Ty(), cls);
  Sym helper_foo = w.member(helper, "Foo", types::sym_kind::Method{});
  {
    Sema s = w.sema_for(u);
    // The map leads from the id of the helped type to the id of its helper. No declaration is
    // processed by this Sema, so the test makes the entry itself.
    std::get<types::sema_scope::Unit>(s.scope(1)).helpers.map[cls.value] = helper.value;
    LookupResult r = s.lookup(cls, "foo", 0, 0);
    EXPECT_EQ(r.sym, helper_foo);
    EXPECT_EQ(r.ty, helper);
    // The helped type's members through the helper.
    LookupResult through = s.lookup(helper, "Bar", 0, 0);
    EXPECT_EQ(through.sym, only_own);
    EXPECT_EQ(through.ty, cls);
  }
  // ... and one of a used unit, found only when used units are searched.
  World& ww = w;
  Ty ext = ww.object(lib, "TExtHelper", types::ObjectKind::ClassHelper, Ty(), cls);
  Sym ext_foo = ww.member(ext, "Foo", types::sym_kind::Method{});
  ww.units.add_helper(lib, ext);
  // A third unit is used so that TFooHelper plays no part: its entry was in the map of the Sema
  // above, which is gone. Only the helper from Lib can win here.
  types::Unit other = ww.units.add_unit("Other");
  Sema s = ww.sema_for(other);
  s.use_unit({wisp::WispText("Lib"), {}, false});
  // The search without the flag comes first, which also shows that its answer does not settle the
  // later search with the flag.
  EXPECT_EQ(s.lookup(cls, "Foo", 0, 0).sym, own);
  EXPECT_EQ(s.lookup(cls, "Foo", 0, lf::kUsedUnits).sym, ext_foo);
  auto& helpers = std::get<types::sema_scope::Unit>(s.scope(1)).helpers;
  ASSERT_TRUE(helpers.external_helpers.has_value());
  EXPECT_EQ(helpers.map.at(cls.value), ext.value);  // the next search answers from the map
}

TEST(Lookup, CyclicAncestorsEndWithoutMatch) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty a = w.object(u, "TA");
  Ty b = w.object(u, "TB", types::ObjectKind::Class, a);
  // TB needs TA when it is created, so the cycle can only be closed afterwards.
  w.set_ancestor(a, b);
  Ty self_cycle = w.object(u, "TC");
  w.set_ancestor(self_cycle, self_cycle);
  Sema s = w.sema_for(u);
  // The name exists nowhere, so the search has to follow the ancestors to the end. Without a check
  // for cycles it would go TA, TB, TA and never return; a break of this rule shows as a hang, not
  // as a failed expectation.
  for (Ty t : {a, b, self_cycle})
    for (uint16_t flags : {uint16_t{0}, lf::kUsedUnits, lf::kAncestorsOnly}) {
      EXPECT_FALSE(s.lookup(t, "Missing", 0, flags).ok());
    }
  // Here the cycle is entered through the scope chain instead of a qualifier, and the search must
  // get out of it and finish with the remaining scopes.
  s.push_scope(ScopeKind::Object, a);
  EXPECT_FALSE(s.lookup(Ty(), "Missing", 0, lf::kUsedUnits).ok());
}

TEST(Lookup, GenericParametersSearchTheirConstraintsInOrder) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty first = w.object(u, "TFirst");
  Ty second = w.object(u, "TSecond");
  Sym shared_first = w.member(first, "Shared");
  // This symbol is not kept, because it must never be the answer: `first` stands before `second`
  // in the constraints and has the name too.
  w.member(second, "Shared");
  Sym only_second = w.member(second, "OnlySecond");
  auto gen_param = [&](uint8_t index, std::vector<Ty> constraints) {
    return types::ty::create(w.db, Sym(), types::ty_data::GenParam{index, std::move(constraints)}, Ty());
  };
  Ty t = gen_param(0, {first, second});
  // Constraints that name each other (U: T, T: U) and one that names itself.
  Ty cyc_u = gen_param(1, {});
  Ty cyc_t = gen_param(0, {cyc_u, first});
  // Each of the two parameters needs the other to exist, so cyc_u starts with no constraints and
  // gets them here.
  std::get<types::ty_data::GenParam>(w.db.modify_ty(cyc_u).data).constraints = {cyc_t};
  Ty self = gen_param(2, {});
  std::get<types::ty_data::GenParam>(w.db.modify_ty(self).data).constraints = {self};
  Sema s = w.sema_for(u);
  for (uint16_t flags : {uint16_t{0}, lf::kUsedUnits}) {
    EXPECT_EQ(s.lookup(t, "Shared", 0, flags).sym, shared_first);
    EXPECT_EQ(s.lookup(t, "OnlySecond", 0, flags).sym, only_second);
    EXPECT_FALSE(s.lookup(t, "Missing", 0, flags).ok());
    // From cyc_u the way leads to cyc_t, whose first constraint is cyc_u again. That one must be
    // passed over without ending the search, so that `first` is still reached.
    EXPECT_EQ(s.lookup(cyc_u, "Shared", 0, flags).sym, shared_first);
    EXPECT_FALSE(s.lookup(cyc_u, "Missing", 0, flags).ok());
    EXPECT_FALSE(s.lookup(self, "Missing", 0, flags).ok());
  }
}

TEST(Lookup, QualifiedByEnumerationButNotBySubrange) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty e = w.enumeration({"Red", "Green"});
  // Both types have values of the same names, so the failed lookup below comes from the kind of
  // type and not from a missing name.
  Ty sub = w.enumeration({"Red", "Green"}, 0);
  Sema s = w.sema_for(u);
  LookupResult r = s.lookup(e, "green", 0, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.ty, e);
  EXPECT_FALSE(s.lookup(sub, "green", 0, 0).ok());
  // Inside the enumeration's own scope the values are visible.
  s.push_scope(ScopeKind::Enum, e);
  EXPECT_EQ(s.lookup(Ty(), "Red", 0, 0).ty, e);
}

TEST(Lookup, TypesOnlyAndArity) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty tfoo = w.object(u, "TFoo");
  Sym list0 = w.global(u, "TList", types::sym_kind::Type{});
  Sema s = w.sema_for(u);
  s.push_scope(ScopeKind::Routine, w.routine("Run", w.units.unit_ty(u)));
  Sym var = w.sym("TFoo", types::sym_kind::Var{});
  s.declare_in_current_scope(wisp::WispText("TFoo"), 0, var);
  EXPECT_EQ(s.lookup(Ty(), "TFoo", 0, 0).sym, var);
  // The local variable hides the type in a plain lookup. With kTypesOnly it is passed over, and
  // the search goes on outward to the class of the same name.
  EXPECT_EQ(s.lookup(Ty(), "TFoo", 0, lf::kTypesOnly).sym, types::ty::declaring_sym(w.db, tfoo));
  EXPECT_EQ(s.lookup(Ty(), "TList", 0, 0).sym, list0);
  EXPECT_FALSE(s.lookup(Ty(), "TList", 1, 0).ok());
  // The number of type parameters is part of the key, so this symbol stands beside list0 and does
  // not replace it. It is added after the failed search for arity 1, which must not be remembered.
  Sym list1 = w.global(u, "TList", types::sym_kind::Type{}, Ty(), 1);
  EXPECT_EQ(s.lookup(Ty(), "TList", 1, 0).sym, list1);
  EXPECT_EQ(s.lookup(Ty(), "TList", 0, 0).sym, list0);
}

TEST(Lookup, ResolveTypeNameGivesTheTypeOrAByNameReference) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty tfoo = w.object(u, "TFoo");
  Ty integer = w.integer();
  // Of the same kind as `integer` but a type of its own, so TList with `other` is not the instance
  // declared below.
  Ty other = w.integer();
  // A generic TList<T> whose own type arguments are [integer].
  Sym list_sym = w.global(u, "TList", types::sym_kind::Type{}, Ty(), 1);
  types::ObjectDef def = types::object_def::create(w.db, {});
  Ty list = types::ty::create(w.db, list_sym, types::ty_data::Object{types::type_args::create(w.db, {integer}), def},
                              w.units.unit_ty(u));
  types::sym::set_ty(w.db, list_sym, list);
  Sema s = w.sema_for(u);

  EXPECT_EQ(s.resolve_type_name(Ty(), "tfoo", false, {}, false), tfoo);
  EXPECT_EQ(s.resolve_type_name(Ty(), "TList", false, {integer}, false), list);

  // A by-name reference keeps the name as written and has the asking unit's type as container. Its
  // declaring symbol is set only if a type of that name and arity exists: TList with one argument
  // has it, TFoo with one argument does not. ASSERT_NE leaves just this lambda, so the rest of the
  // test still runs.
  auto by_name = [&](Ty t, const char* name, Sym declared) {
    auto* gi = types::ty::generic_instance(w.db, t);
    ASSERT_NE(gi, nullptr);
    EXPECT_EQ(types::sym_name::text(w.db, gi->name).view(), name);
    EXPECT_EQ(types::ty::declaring_sym(w.db, t), declared);
    EXPECT_EQ(types::ty::container(w.db, t), w.units.unit_ty(u));
  };
  by_name(s.resolve_type_name(Ty(), "TList", false, {other}, false), "TList", list_sym);  // another instance
  by_name(s.resolve_type_name(Ty(), "TMissing", false, {}, false), "TMissing", Sym());
  by_name(s.resolve_type_name(Ty(), "TFoo", false, {integer}, false), "TFoo", Sym());  // no generic TFoo<T>

  EXPECT_EQ(s.classify_type_name("TFoo"), 0);
  EXPECT_EQ(s.classify_type_name("TMissing"), 2);

  // The name under the cursor becomes the code-insight symbol, once.
  s.resolve_type_name(Ty(), "TFoo", true, {}, false);
  EXPECT_EQ(s.kibitz_context().sym, types::ty::declaring_sym(w.db, tfoo));
  // TList is resolved with the same flag, yet the context must still hold TFoo: the first symbol
  // stays.
  s.resolve_type_name(Ty(), "TList", true, {integer}, false);
  EXPECT_EQ(s.kibitz_context().sym, types::ty::declaring_sym(w.db, tfoo));
}

TEST(Lookup, ClassReferencesAndPointersSearchTheirTarget) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty cls = w.object(u, "TFoo");
  Sym m = w.member(cls, "M");
  Ty ref = types::ty::create(w.db, Sym(), types::ty_data::ClassRef{cls}, Ty());
  Ty ptr = types::ty::create(w.db, Sym(), types::ty_data::Pointer{cls}, Ty());
  Ty ptr_ptr = types::ty::create(w.db, Sym(), types::ty_data::Pointer{ptr}, Ty());
  Ty loop = types::ty::create(w.db, Sym(), types::ty_data::Pointer{}, Ty());
  // A type cannot name itself before it exists, so the pointer is created without a target and
  // then turned to itself.
  w.db.modify_ty(loop).data = types::ty_data::Pointer{loop};
  Sema s = w.sema_for(u);
  // ptr_ptr needs two steps to reach the class, so following a single pointer is not enough. The
  // loop below is the other limit: following pointers must also come to an end.
  for (Ty t : {ref, ptr, ptr_ptr}) EXPECT_EQ(s.lookup(t, "m", 0, 0).sym, m);
  EXPECT_FALSE(s.lookup(loop, "m", 0, 0).ok());
}

TEST(Lookup, EnumerationVisitsEveryVisibleSymbol) {
  World w;
  types::Unit lib = w.units.add_unit("Lib");
  types::Unit u = w.units.add_unit("Foo");
  Sym in_lib = w.global(lib, "InLib");
  Sym g = w.global(u, "G");
  Ty cls = w.object(u, "TFoo");
  Sym field = w.member(cls, "F");
  Sym class_var = w.member(cls, "CV", types::sym_kind::Field{true});
  Sema s = w.sema_for(u);
  s.use_unit({wisp::WispText("Lib"), {}, false});
  s.push_scope(ScopeKind::Routine, w.routine("Run", cls));
  Sym local = w.sym("L", types::sym_kind::Var{});
  s.declare_in_current_scope(wisp::WispText("L"), 0, local);

  std::vector<Sym> seen;
  s.visit_scope_chain(Ty(), lf::kUsedUnits, [&](Sym x) { seen.push_back(x); });
  // For a symbol not visited, the position equals seen.size(), so the loop below is a test of
  // presence. The three comparisons after it then check that symbols come in the order in which a
  // lookup would search.
  auto pos = [&](Sym x) { return std::find(seen.begin(), seen.end(), x) - seen.begin(); };
  for (Sym x : {local, field, class_var, g, in_lib}) EXPECT_LT(pos(x), static_cast<ptrdiff_t>(seen.size()));
  EXPECT_LT(pos(local), pos(field));
  EXPECT_LT(pos(field), pos(g));
  EXPECT_LT(pos(g), pos(in_lib));

  seen.clear();
  s.visit_scope_chain(Ty(), lf::kTypesOnly, [&](Sym x) { seen.push_back(x); });
  // This loop would pass on an empty list, so the expectation after it, that the class itself was
  // visited, is needed as well.
  for (Sym x : seen) EXPECT_TRUE(types::kind_is_type_or_scope(types::sym::kind(w.db, x)));
  EXPECT_NE(std::find(seen.begin(), seen.end(), types::ty::declaring_sym(w.db, cls)), seen.end());

  seen.clear();
  Ty ref = types::ty::create(w.db, Sym(), types::ty_data::ClassRef{cls}, Ty());
  s.visit_scope_chain(ref, 0, [&](Sym x) { seen.push_back(x); });
  // Through a class reference the class variable is visited and the instance field F is not.
  // Comparing the whole list also rules out a second visit of the same symbol.
  EXPECT_EQ(seen, std::vector<Sym>{class_var});
}

}  // namespace
}  // namespace korvex::sema::testing
