// The relation queries over the fixture group: unit lists, package maps,
// the unit modules a package reaches, and the implementation walks.

#include "korvex/db/relations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "korvex/analysis/tests/fixture.h"
#include "korvex/db/parse_queries.h"
#include "support/log/log.h"

namespace korvex::analysis {
namespace {

using db::RelationKind;
using testing::find_sym;
using testing::FixtureGroup;
using testing::qualified_name;

std::string relation_text(db::RootDatabase& db, const db::TypeRelation& r) {
  return qualified_name(db, r.from) + (r.kind == RelationKind::Inherits ? " -> " : " => ") + qualified_name(db, r.to);
}

std::set<std::string> unit_relations(db::RootDatabase& db, db::Package package, std::string_view unit, bool members) {
  const db::UnitModule module = db::unit_module_of(db, db::resolve_unit_name(db, package, unit));
  std::set<std::string> out;
  for (const db::TypeRelation& r :
       members ? db::unit_member_relations(db, module) : db::unit_type_relations(db, module))
    out.insert(relation_text(db, r));
  return out;
}

size_t count(const support::log::Capture& log, std::string_view part) {
  size_t n = 0;
  for (const auto& r : log.records()) n += r.message.find(part) != std::string::npos;
  return n;
}

// "->": inherits (ancestor, base interface, overridden member); "=>":
// implements (listed interface, implemented interface member).
TEST(Relations, UnitListsRecordWhatEachDeclarationDerivesFromImplementsAndOverrides) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::Package app = db::project_package(db, g.app);
  struct Case {
    const char* unit;
    bool members;
    const char* relation;
    bool present;
  };
  const Case cases[] = {
      {"Shapes", false, "TB -> TA", true},
      {"Shapes", false, "TB => IX", true},
      {"Shapes", false, "IY -> IX", true},  // a base interface inherits
      {"Shapes", false, "TFromGen -> TGen<T>", true},  // against the generic definition
      {"Shapes", false, "TOuter.TInner -> TA", true},  // nested types are walked
      {"Shapes", false, "TC -> TA", false},  // an alias relates nothing of its own
      {"Shapes", false, "TC => IX", false},
      {"Shapes", false, "TRecHelper -> TRec", false},  // a helper's target is no ancestor
      {"Walkers", false, "TRunner -> TB", true},
      {"Shapes", true, "TB.Draw -> TA.Draw", true},
      {"Shapes", true, "TB.Draw => IX.Draw", true},
      {"Shapes", true, "TMiddle.Area -> TA.Area", true},
      {"Shapes", true, "TLeaf.Area -> TMiddle.Area", true},
      {"Shapes", true, "TLeaf.Fill => IY.Fill", true},
      // IY inherits Draw from IX; TLeaf implements it by TA's method.
      {"Shapes", true, "TA.Draw => IX.Draw", true},
      {"Shapes", true, "TAbstractDraw.Draw => IX.Draw", true},
      {"Shapes", true, "TConcreteDraw.Draw -> TAbstractDraw.Draw", true},
      {"Shapes", true, "TFromGen.Put -> TGen<T>.Put", true},
      {"Shapes", true, "TA.Plain -> TA.Plain", false},
      {"Walkers", true, "TWalker.Run -> TBase.Run", true},
  };
  for (const Case& c : cases) {
    const std::set<std::string> rels = unit_relations(db, app, c.unit, c.members);
    EXPECT_EQ(rels.contains(c.relation), c.present) << c.unit << ": " << c.relation;
  }
  // TC's members are TB's: the alias is not descended into, so no member
  // relation is recorded twice.
  const db::UnitModule shapes = db::unit_module_of(db, db::resolve_unit_name(db, app, "Shapes"));
  const auto& list = db::unit_member_relations(db, shapes);
  EXPECT_EQ(std::count_if(list.begin(), list.end(),
                          [&](const db::TypeRelation& r) { return relation_text(db, r) == "TB.Draw -> TA.Draw"; }),
            1);
}

TEST(Relations, APackageJoinsTheListsOfEveryUnitModuleItReaches) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  support::log::Capture log;
  const db::Package app = db::project_package(db, g.app);
  const db::Package tool = db::project_package(db, g.tool);

  // Shared and Walkers use each other; each module is listed once.
  auto module_names = [&](db::Package p) {
    std::vector<std::string> names;
    for (db::UnitModule m : db::package_unit_modules(db, p))
      names.emplace_back(db::unit::name(db, db::unit_module::unit(db, m)).view());
    return names;
  };
  std::vector<std::string> app_units = module_names(app);
  std::sort(app_units.begin(), app_units.end());
  // System and SysInit have no source here: each package has its own
  // unresolved ones, and Common belongs to the global package.
  EXPECT_EQ(app_units, (std::vector<std::string>{"App", "Common", "Shapes", "Shared", "SysInit", "SysInit", "System",
                                                 "System", "Walkers"}));
  EXPECT_EQ(module_names(app).front(), "App") << "the program's own source comes first";

  const db::TypeRelations& rel = db::package_type_relations(db, app);
  const types::Sym ta = find_sym(db, app, "Shapes", "TA");
  const types::Sym tb = find_sym(db, app, "Shapes", "TB");
  const types::Sym ix = find_sym(db, app, "Shapes", "IX");
  ASSERT_TRUE(ta && tb && ix);
  ASSERT_NE(rel.sources_of(ta), nullptr);
  EXPECT_TRUE(rel.sources_of(ta)->contains(db::RelationSource{tb, RelationKind::Inherits}));
  ASSERT_NE(rel.targets_of(tb), nullptr);
  EXPECT_EQ(*rel.targets_of(tb), (db::RelationTargets{ta.value, ix.value}));
  // The program's own class and the units it reaches in other folders.
  const types::Sym walker = find_sym(db, app, "Walkers", "TWalker");
  const types::Sym local = find_sym(db, app, "App", "TLocal");
  ASSERT_TRUE(walker && local);
  EXPECT_TRUE(rel.sources_of(walker)->contains(db::RelationSource{local, RelationKind::Inherits}));

  // Common belongs to both packages and is gathered once for both.
  const types::Sym common_base = find_sym(db, app, "Common", "TCommonBase");
  ASSERT_EQ(common_base, find_sym(db, tool, "Common", "TCommonBase"));
  const db::TypeRelations& tool_rel = db::package_type_relations(db, tool);
  auto source_names = [&](const db::TypeRelations& r) {
    std::set<std::string> names;
    if (const db::RelationSources* s = r.sources_of(common_base))
      for (const db::RelationSource& src : *s) names.insert(qualified_name(db, src.from));
    return names;
  };
  EXPECT_EQ(source_names(rel), (std::set<std::string>{"TBase"}));
  EXPECT_EQ(source_names(tool_rel), (std::set<std::string>{"TBase", "TTool"}));
  EXPECT_EQ(count(log, "Unit type relations: Common"), 1u);
  EXPECT_EQ(count(log, "Unit type relations: Shapes"), 1u);
}

std::vector<std::string> names(db::RootDatabase& db, const std::vector<types::Sym>& syms) {
  std::vector<std::string> out;
  for (types::Sym s : syms) out.push_back(qualified_name(db, s));
  return out;
}

// The walks over the package's relations: `first` is the fixed head of the
// list, `rest` the rest in any order (hash order).
TEST(Relations, ImplementationWalks) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  const db::Package app = db::project_package(db, g.app);
  struct Case {
    const char* sym;
    bool member;
    std::vector<std::string> first;
    std::set<std::string> rest;
  };
  const std::vector<Case> cases = {
      {"TA", false, {"TA"},
       {"TB", "TMiddle", "TAbstractDraw", "TOuter.TInner", "zeta", "Alpha", "beta", "TLeaf", "TConcreteDraw",
        "TRunner"}},
      // Interfaces are walked through, never listed.
      {"IX", false, {}, {"TB", "TAbstractDraw", "TLeaf", "zeta", "Alpha", "beta", "TConcreteDraw", "TRunner"}},
      {"IY", false, {}, {"TLeaf"}},
      {"TRec", false, {"TRec"}, {}},
      // The abstract override in the middle is walked through.
      {"TA.Area", true, {}, {"TLeaf.Area"}},
      {"TA.Draw", true, {}, {"TB.Draw", "TConcreteDraw.Draw"}},
      {"IX.Draw", true, {}, {"TB.Draw", "TA.Draw", "TConcreteDraw.Draw"}},
      {"TA.Plain", true, {}, {}},
  };
  for (const Case& c : cases) {
    const types::Sym sym = find_sym(db, app, "Shapes", c.sym);
    ASSERT_TRUE(sym) << c.sym;
    const std::vector<std::string> got =
        names(db, c.member ? db::member_implementations(t, db::package_member_relations(db, app), sym)
                           : db::type_implementations(t, db::package_type_relations(db, app), sym));
    ASSERT_GE(got.size(), c.first.size()) << c.sym;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + c.first.size()), c.first) << c.sym;
    const std::set<std::string> rest(got.begin() + c.first.size(), got.end());
    EXPECT_EQ(rest, c.rest) << c.sym;
    EXPECT_EQ(rest.size() + c.first.size(), got.size()) << c.sym << ": each symbol once";
  }
}

// Erroneous code that derives a class from itself, and relations that run
// in a circle: the walks end, the start listed once.
TEST(Relations, WalksEndOnCycles) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  const db::Package app = db::project_package(db, g.app);
  const types::Sym foo = find_sym(db, app, "Shapes", "TFoo");
  ASSERT_TRUE(foo);
  EXPECT_EQ(names(db, db::type_implementations(t, db::package_type_relations(db, app), foo)),
            (std::vector<std::string>{"TFoo"}));

  const types::Sym ta = find_sym(db, app, "Shapes", "TA");
  const types::Sym tb = find_sym(db, app, "Shapes", "TB");
  db::TypeRelations cycle;
  const db::TypeRelation rels[] = {{tb, ta, RelationKind::Inherits}, {ta, tb, RelationKind::Inherits}};
  cycle.insert_all(rels);
  EXPECT_EQ(names(db, db::type_implementations(t, cycle, ta)), (std::vector<std::string>{"TA", "TB"}));
  EXPECT_EQ(names(db, db::member_implementations(t, cycle, ta)), (std::vector<std::string>{"TB"}));
}

}  // namespace
}  // namespace korvex::analysis
