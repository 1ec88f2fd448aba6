/*
 * Checks how uses clauses turn into used units and into namespaces that qualified lookup can
 * follow. A dotted unit name becomes a chain of namespace symbols starting in the unit's uses
 * table, and the last namespace in the chain refers to the unit. The tests call use_unit or its
 * relatives on a Sema, then walk the tables directly or resolve names through lookup. Cursor
 * positions, the unit heading and malformed tables are covered as well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "korvex/sema/tests/driver.h"
#include "support/error/panic.h"

namespace korvex::sema::testing {
namespace {

namespace lf = lookup_flag;

// The cursor flag marks the name as the one under the cursor, which makes the call that receives
// it fill in the kibitz context.
source::QualifiedIdent qi(const char* name, bool cursor = false) { return {wisp::WispText(name), {1, 1}, cursor}; }

// Returns the names in the order the units were used, which the tests rely on.
std::vector<std::string> used_names(World& w, types::Unit u) {
  std::vector<std::string> out;
  for (UnitRef r : w.units.used_units(u)) out.emplace_back(w.units.unit_ref_name(r));
  return out;
}

// The namespace a uses-table path leads to; 0 when absent.
Ty ns_at(World& w, types::Unit u, std::vector<std::string> path) {
  // Each segment is looked up in the table that the previous one led to, beginning with the unit's
  // uses table. For System.SysUtils that means System in the uses table, then SysUtils among its
  // members.
  const types::SymTable* table = &w.units.uses_table(u);
  Ty t;
  for (const auto& seg : path) {
    if (!table) return Ty();
    Sym s = table->lookup(seg, 0);
    if (!s) return Ty();
    EXPECT_TRUE(std::holds_alternative<types::sym_kind::Namespace>(types::sym::kind(w.db, s)));
    t = types::sym::ty(w.db, s);
    // This may be null for a namespace without members. That matters only when another segment
    // follows, and then the loop returns the empty type.
    table = w.units.namespace_members(t);
  }
  return t;
}

TEST(Uses, ImplicitUnitsComeFirstAndInOrder) {
  struct Case {
    const char* unit;
    std::vector<std::string> expected;
  };
  // System must not use itself, and SysInit must not use itself either, so it gets only System.
  // Both spellings of System select the same existing unit below.
  for (const Case& c : {Case{"Foo", {"System", "SysInit"}}, Case{"System", {}}, Case{"system", {}},
                        Case{"SysInit", {"System"}}}) {
    SCOPED_TRACE(c.unit);
    World w;
    types::Unit u = support::names_equal(c.unit, "System") ? w.system
                    : support::names_equal(c.unit, "SysInit") ? w.sysinit
                                                             : w.units.add_unit(c.unit);
    Sema s = w.sema_for(u);
    s.use_implicit_units();
    EXPECT_EQ(used_names(w, u), c.expected);
  }
}

TEST(Uses, ShortNameFoundUnderItsScopedNameIsReachableByBoth) {
  World w;
  types::Unit su = w.units.add_unit("System.SysUtils");
  // The alias lets the short name find the unit whose full name is System.SysUtils.
  w.units.add_alias("SysUtils", su);
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  s.use_implicit_units();
  UnitRef ref = s.use_unit(qi("SysUtils"));
  EXPECT_EQ(ref, w.units.unit_ref(su));
  // One use_unit call has entered two paths, the name as written and the full name, and both end
  // at the same unit.
  EXPECT_EQ(w.units.namespace_unit(ns_at(w, u, {"SysUtils"})), ref);
  EXPECT_EQ(w.units.namespace_unit(ns_at(w, u, {"System", "SysUtils"})), ref);
  // System itself keeps its own unit.
  EXPECT_EQ(w.units.namespace_unit(ns_at(w, u, {"System"})), w.units.unit_ref(w.system));
}

TEST(Uses, DottedNamesShareTheirPrefixNamespace) {
  World w;
  types::Unit classes = w.units.add_unit("System.Classes");
  types::Unit su = w.units.add_unit("System.SysUtils");
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  s.use_unit(qi("System.Classes"));
  s.use_unit(qi("System.SysUtils"));
  // Both names begin with System, so the uses table has a single entry and the two units sit side
  // by side beneath it.
  EXPECT_EQ(w.units.uses_table(u).size(), 1u);
  Ty system = ns_at(w, u, {"System"});
  EXPECT_FALSE(w.units.namespace_unit(system));  // only a prefix so far
  EXPECT_EQ(w.units.namespace_members(system)->size(), 2u);
  EXPECT_EQ(w.units.namespace_unit(ns_at(w, u, {"System", "Classes"})), w.units.unit_ref(classes));
  EXPECT_EQ(w.units.namespace_unit(ns_at(w, u, {"System", "SysUtils"})), w.units.unit_ref(su));
  // Namespace symbols of an interface carry flag bit 0.
  Sym ns_sym = w.units.uses_table(u).lookup("System", 0);
  EXPECT_EQ(types::sym::flags(w.db, ns_sym), types::sym_flag::kInterface);
}

TEST(Uses, QualifiedNamesResolveThroughNamespaces) {
  World w;
  types::Unit su = w.units.add_unit("System.SysUtils");
  Sym fmt = w.global(su, "Format");
  types::Unit u = w.units.add_unit("My.Main");
  Sym own = w.global(u, "Own");
  Sema s = w.sema_for(u);
  // Enters the unit's own dotted name, which the lookups of My and then Main below depend on.
  s.declare_main_file_name(0, qi("My.Main"), 0, 0);
  s.use_unit(qi("System.SysUtils"));

  // An empty type means an unqualified lookup. Namespaces are found even when only types are
  // wanted, since they can lead to one.
  LookupResult system = s.lookup(Ty(), "system", 0, lf::kTypesOnly);
  ASSERT_TRUE(system.ok());
  EXPECT_EQ(system.ty, Ty());  // from the uses table
  Ty system_ty = types::sym::ty(w.db, system.sym);
  // Passing a namespace's type as the qualifier searches its members, so a dotted name is resolved
  // one segment at a time.
  LookupResult sysutils = s.lookup(system_ty, "SysUtils", 0, 0);
  ASSERT_TRUE(sysutils.ok());
  LookupResult f = s.lookup(types::sym::ty(w.db, sysutils.sym), "format", 0, 0);
  EXPECT_EQ(f.sym, fmt);
  // The result also names where the symbol was found, here the type of the unit behind the
  // namespace.
  EXPECT_EQ(f.ty, w.units.unit_ty(su));
  // The unit's own dotted name leads back to its own table.
  Ty my = types::sym::ty(w.db, s.lookup(Ty(), "My", 0, 0).sym);
  Ty main = types::sym::ty(w.db, s.lookup(my, "Main", 0, 0).sym);
  EXPECT_EQ(s.lookup(main, "Own", 0, 0).sym, own);
  // A unit type qualifies its own table.
  EXPECT_EQ(s.lookup(w.units.unit_ty(su), "Format", 0, 0).sym, fmt);
}

TEST(Uses, SelfReferenceAndUnknownUnits) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  // The name matches the unit itself apart from case. The call returns an empty reference and
  // leaves both the used list and the uses table untouched.
  EXPECT_FALSE(s.use_unit(qi("foo")));
  EXPECT_TRUE(w.units.used_units(u).empty());
  EXPECT_TRUE(w.units.uses_table(u).empty());
  // An unknown unit still gets a reference and a namespace, but the reference leads to no unit.
  UnitRef nowhere = s.use_unit(qi("Nowhere"));
  EXPECT_TRUE(nowhere);
  EXPECT_FALSE(w.units.unit(nowhere));
  // Searching the used units has to pass over a reference with no unit behind it.
  EXPECT_FALSE(s.lookup(Ty(), "Anything", 0, lf::kUsedUnits).ok());
  EXPECT_EQ(w.units.namespace_unit(ns_at(w, u, {"Nowhere"})), nowhere);
}

TEST(Uses, MainUnitsKeepTheirOrderAndSlashPaths) {
  World w;
  types::Unit bar = w.units.add_unit("Bar");
  types::Unit foo = w.units.add_unit("Foo");
  types::Unit prog = w.units.add_unit("Prog");
  Sema s = w.sema_for(prog);
  s.add_main_unit(qi("Foo"), "sub\\Foo.pas");
  s.add_main_unit(qi("Bar"), std::nullopt);
  // The third call matches the first entry regardless of case. It replaces the path but keeps the
  // entry's position and its original spelling, Foo.
  s.add_main_unit(qi("FOO", true), "other\\dir\\Foo.pas");  // same entry, new path
  ASSERT_EQ(s.main_units().size(), 2u);
  EXPECT_EQ(s.main_units()[0].key.view(), "Foo");
  // Backslashes in the given path are stored as forward slashes.
  EXPECT_EQ(s.main_units()[0].value.path, "other/dir/Foo.pas");
  EXPECT_FALSE(s.main_units()[1].value.path);
  // Adding main units only records them; this call is what uses them. They follow the order of the
  // entries, Foo then Bar, although Bar was created first in the world.
  s.use_main_units();
  EXPECT_EQ(used_names(w, prog), (std::vector<std::string>{"Foo", "Bar"}));
  // The cursor given with the repeated entry was remembered until the units were used.
  EXPECT_EQ(s.kibitz_context().sym, w.units.unit_decl(foo));
  (void)bar;
}

TEST(Uses, HeadingDeclaresTheUnitsOwnName) {
  World w;
  types::Unit u = w.units.add_unit("My.Unit");
  Sema s = w.sema_for(u);
  // The last two arguments are the doc comment's range, checked below as 5 and 20.
  Sym decl = s.declare_main_file_name(0, qi("My.Unit", true), 5, 20);
  EXPECT_EQ(decl, w.units.unit_decl(u));
  EXPECT_EQ(s.kibitz_context().sym, decl);
  const auto& items = w.units.loc_table(u).items();
  ASSERT_EQ(items.size(), 1u);
  // The heading opens a section of its own in the location table, labelled with the full dotted
  // name.
  EXPECT_EQ(items[0].first, (SectionRecord{SectionKind::Heading, 0, wisp::WispText("My.Unit")}));
  EXPECT_EQ(w.units.doc_comments.at(decl.value), (std::pair<uint32_t, uint32_t>{5, 20}));
  EXPECT_EQ(w.units.namespace_unit(ns_at(w, u, {"My", "Unit"})), w.units.unit_ref(u));
}

TEST(Uses, CursorOnAUsedUnitNamesItsDeclaration) {
  World w;
  types::Unit lib = w.units.add_unit("Lib");
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  s.use_unit(qi("Lib", true));
  EXPECT_EQ(s.kibitz_context().sym, w.units.unit_decl(lib));
}

TEST(Uses, ImplementationNamespacesCarryNoFlags) {
  World w;
  w.units.add_unit("Lib");
  types::Unit u = w.units.add_unit("Foo");
  // The second argument makes this a Sema for an implementation part, the case in which namespace
  // symbols get no interface flag.
  Sema s = w.sema_for(w.units.add_implementation(u), true);
  s.use_unit(qi("Lib"));
  // The implementation part has its own uses table in this fake.
  Sym ns = w.units.uses_table(s.unit()).lookup("Lib", 0);
  ASSERT_TRUE(ns);
  EXPECT_EQ(types::sym::flags(w.db, ns), 0);
}

TEST(Uses, BrokenUsesTablesPanic) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty integer = w.integer();
  Sym var = w.sym("X", types::sym_kind::Var{}, integer);
  // The entries are put straight into the table, because the tests need contents that are not
  // proper namespaces: a variable here, and a namespace without a type below.
  w.units.uses_table(u).insert(types::NameKey{wisp::WispText("X"), 0}, var);
  Sym untyped = w.sym("Y", types::sym_kind::Namespace{});
  w.units.uses_table(u).insert(types::NameKey{wisp::WispText("Y"), 0}, untyped);
  struct Case {
    const char* name;
    const char* text;
  };
  // X ends on the variable, while X.Z has to step through it, and each gives its own message. Y is
  // a namespace but has no type to continue from.
  for (Case c : {Case{"X", "Expect namespace"}, Case{"X.Z", "Expect namespace or unit"},
                 Case{"Y", "Expect namespace symbol with a type"}}) {
    Sema s = w.sema_for(u);
    // If nothing is thrown, this text fails the comparison and shows that the panic was absent.
    std::string got = "<no panic>";
    try {
      s.resolve_uses_clause(c.name, UnitRef(1));
    } catch (const support::Panic& p) {
      got = p.message;
    }
    EXPECT_EQ(got, c.text) << c.name;
  }
}

}  // namespace
}  // namespace korvex::sema::testing
