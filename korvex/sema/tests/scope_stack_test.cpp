/*
 * Pushes and pops scopes on a Sema by hand, without a parser, and checks what each kind of scope
 * declares, hides and gives back. Every test builds its own World, makes fixture types in a unit
 * and opens scopes over them. Scope indexes start at 1, which is the unit scope, so scope_count()
 * is also the index of the top. current_scope() can be lower, because some scopes only serve
 * lookup and let declarations fall through to the one beneath.
 */
#include <gtest/gtest.h>

#include "korvex/sema/tests/driver.h"

namespace korvex::sema::testing {
namespace {

// The top scope must be a local one, otherwise std::get throws. The reference points into the
// Sema's own stack, so use it before that scope is popped.
const types::LocalScope& top_local(Sema& s) {
  return std::get<types::sema_scope::Local>(s.scope(s.scope_count())).scope;
}

// The expected names are in order of declaration: Self, then Result, then the parameters. The
// implicit names depend on the routine's container and on whether it has a result type.
TEST(ScopeStack, RoutineScopesDeclareSelfResultAndParameters) {
  struct Case {
    const char* name;
    bool method;
    bool function;
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{"method function", true, true, {"Self", "Result", "A"}},
                        Case{"method procedure", true, false, {"Self", "A"}},
                        Case{"global function", false, true, {"Result", "A"}},
                        Case{"global procedure", false, false, {"A"}}}) {
    SCOPED_TRACE(c.name);
    World w;
    types::Unit u = w.units.add_unit("Foo");
    Sema s = w.sema_for(u);
    Ty cls = w.object(u, "TFoo");
    Ty integer = w.integer();
    Sym a = w.sym("A", types::sym_kind::Param{}, integer);
    // The class as container makes a method and the unit type a global routine; a null result type
    // makes a procedure.
    Ty r = w.routine("Run", c.method ? cls : w.units.unit_ty(u), {a}, c.function ? integer : Ty());
    s.push_scope(ScopeKind::Routine, r);
    EXPECT_TRUE(s.in_local_scope());
    EXPECT_EQ(s.current_container(), r);
    const types::LocalScope& l = top_local(s);
    std::vector<std::string> names;
    for (const auto& e : l.symbols()) names.emplace_back(e.key.name.view());
    EXPECT_EQ(names, c.expected);
    if (c.method) {
      // Lower case on purpose: the entry is stored as "Self", and lookup ignores case.
      Sym self = l.symbols().lookup("self", 0);
      EXPECT_EQ(types::sym::ty(w.db, self), cls);
      EXPECT_TRUE(std::holds_alternative<types::sym_kind::Param>(types::sym::kind(w.db, self)));
      EXPECT_EQ(types::sym::parent(w.db, self), types::ty::declaring_sym(w.db, r));
    }
    if (c.function) {
      EXPECT_EQ(types::sym::ty(w.db, l.symbols().lookup("Result", 0)), integer);
    }
    EXPECT_EQ(l.symbols().lookup("a", 0), a);
    s.pop_scope();
    EXPECT_EQ(s.current_scope(), 1u);
  }
}

// The innermost object scope decides, so the record hides the class's default only until it is
// popped. With no object scope open, the default is that of the unit.
TEST(ScopeStack, DefaultVisibilityFollowsTheObjectKind) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  Ty cls = w.object(u, "TFoo");
  Ty rec = w.object(u, "TRec", types::ObjectKind::Record);
  Ty intf = w.object(u, "IFoo", types::ObjectKind::Interface);
  s.push_scope(ScopeKind::Object, cls);
  EXPECT_EQ(s.default_visibility(), types::Visibility::Published);
  s.push_scope(ScopeKind::Object, rec);  // a nested record
  EXPECT_EQ(s.default_visibility(), types::Visibility::Public);
  EXPECT_EQ(s.current_container(), rec);
  s.pop_scope();
  EXPECT_EQ(s.default_visibility(), types::Visibility::Published);
  EXPECT_EQ(s.current_container(), cls);
  s.pop_scope();
  EXPECT_EQ(s.default_visibility(), types::Visibility::Public);
  s.push_scope(ScopeKind::Object, intf);
  EXPECT_EQ(s.default_visibility(), types::Visibility::Public);
}

// With and block scopes do not add an entry to the stack. They raise the depth inside the
// routine's local scope, from 0 to 2 here, and each end_scope() takes one level off.
TEST(ScopeStack, BlocksDropTheirNamesAndWithScopes) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  Ty cls = w.object(u, "TFoo");
  s.push_scope(ScopeKind::Routine, w.routine("Run", w.units.unit_ty(u)));
  Sym outer = w.sym("X", types::sym_kind::Var{});
  Sym keep = w.sym("K", types::sym_kind::Var{});
  // A null result means that the name was free.
  EXPECT_FALSE(s.declare_in_current_scope(wisp::WispText("X"), 0, outer));
  s.declare_in_current_scope(wisp::WispText("K"), 0, keep);

  s.push_scope(ScopeKind::With, cls);
  s.push_scope(ScopeKind::Block);
  Sym inner = w.sym("x", types::sym_kind::Var{});
  // The inner x takes over the entry of X and the call returns the symbol it replaced. The entry
  // now has the block's depth, so it goes when the block ends, and the outer X does not come back.
  EXPECT_EQ(s.declare_in_current_scope(wisp::WispText("x"), 0, inner), outer);  // a redeclaration
  Sym y = w.sym("Y", types::sym_kind::Var{});
  s.declare_in_current_scope(wisp::WispText("Y"), 0, y);
  EXPECT_EQ(s.lookup_in_current_scope("Y", 0), y);
  s.end_scope();  // the block: the with stays
  EXPECT_EQ(top_local(s).with_scopes.size(), 1u);
  EXPECT_FALSE(s.lookup_in_current_scope("Y", 0));
  EXPECT_FALSE(s.lookup_in_current_scope("X", 0));  // neither the inner nor the outer X
  EXPECT_EQ(s.lookup_in_current_scope("K", 0), keep);
  // Names and depths are parallel lists, so dropping a name has to shorten both.
  EXPECT_EQ(top_local(s).symbols().size(), top_local(s).symbol_depths().size());
  s.end_scope();  // the with
  EXPECT_TRUE(top_local(s).with_scopes.empty());
  EXPECT_EQ(top_local(s).depth, 0u);
  s.end_scope();
  EXPECT_EQ(s.scope_count(), 1u);
}

TEST(ScopeStack, TypeParameterAndContainerScopesLeaveDeclarationsBelow) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  Ty cls = w.object(u, "TFoo");
  s.push_scope(ScopeKind::Object, cls);
  s.push_scope(ScopeKind::WithTypeParams);
  // The stack is unit 1, object 2, type parameters 3. Declarations skip the third, so M lands
  // among the members of the class.
  EXPECT_EQ(s.current_scope(), 2u);
  Sym m = w.sym("M", types::sym_kind::Field{});
  s.declare_in_current_scope(wisp::WispText("M"), 0, m);
  EXPECT_EQ(types::object_def::members(w.db, types::ty::object_def(w.db, cls)).lookup("M", 0), m);
  s.pop_scope();
  EXPECT_EQ(s.current_scope(), 2u);
  s.pop_scope();

  // A method implementation heading: container, then type parameters, then the body.
  Ty r = w.routine("Run", cls);
  s.push_scope(ScopeKind::WithContainer, cls);
  s.push_scope(ScopeKind::WithTypeParams);
  EXPECT_EQ(s.current_scope(), 1u);
  s.push_scope(ScopeKind::Routine, r);
  // Unit 1, container 2, type parameters 3, routine 4: the routine takes declarations itself,
  // while the two scopes below it do not.
  EXPECT_EQ(s.current_scope(), 4u);
  s.pop_scope();
  EXPECT_EQ(s.current_scope(), 1u);  // past both transparent scopes
  Sym g = w.sym("G", types::sym_kind::Var{});
  s.declare_in_current_scope(wisp::WispText("G"), 0, g);
  EXPECT_EQ(w.units.unit_table(u).lookup("g", 0), g);
}

TEST(ScopeStack, UnitSectionsAreRoutinesWithoutImplicitNames) {
  for (bool fin : {false, true}) {
    World w;
    types::Unit u = w.units.add_unit("Foo");
    Sema s = w.sema_for(u);
    // No routine type is passed in; the Sema makes one for the section, and the flag picks its
    // name.
    s.push_scope(ScopeKind::Section, Ty(), fin);
    s.push_scope(ScopeKind::Block);
    const types::LocalScope& l = top_local(s);
    EXPECT_TRUE(l.symbols().empty());
    EXPECT_FALSE(l.self_ty);
    Sym routine = types::ty::declaring_sym(w.db, l.proc_ty);
    EXPECT_EQ(w.name_of(routine), fin ? "finalization@" : "initialization@");
    using namespace types::sym_flag;
    EXPECT_EQ(types::sym::flags(w.db, routine), kImplicitRoutine | kUnitBlock);
    EXPECT_EQ(types::sym::ty(w.db, routine), l.proc_ty);
    // The section's routine is reachable through the scope alone and never enters the unit's
    // table.
    EXPECT_FALSE(w.units.unit_table(u).lookup(w.name_of(routine), 0));
    s.end_scope();
    s.end_scope();
    EXPECT_EQ(s.scope_count(), 1u);
  }
}

// One word packs kind, type and flag, and push_scope() unpacks it. If the flag were lost, the
// second push would give "initialization@".
TEST(ScopeStack, ScopeWordCarriesKindFlagAndType) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  Ty e = w.enumeration({"A", "B"});
  s.push_scope(scope_word(ScopeKind::Enum, e));
  EXPECT_EQ(s.current_container(), e);
  s.pop_scope();
  s.push_scope(scope_word(ScopeKind::Section, Ty(), true));
  Sym routine = types::ty::declaring_sym(w.db, top_local(s).proc_ty);
  EXPECT_EQ(w.name_of(routine), "finalization@");
}

}  // namespace
}  // namespace korvex::sema::testing
