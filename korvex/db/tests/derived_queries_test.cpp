// The table of derived queries and its access methods on a real database:
// the registry, default bodies, exact backdating, set and evict.

#include "korvex/db/queries.h"

#include <gtest/gtest.h>

#include <string>

#include "korvex/db/input_ops.h"
#include "korvex/db/root_database.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/engine/ingredient.h"
#include "korvex/engine/tests/test_util.h"

namespace korvex::db {
namespace {

using wisp::WispText;

using engine::testing::panic_message;

// The table is indexed by query number, so a row that is added, dropped or moved without the same
// change in the engine's list fails here.
TEST(DerivedQueries, RegistryFollowsTheEngineListWithThirteenAssignable) {
  size_t assignable = 0;
  for (size_t i = 0; i < std::size(kDerivedQueries); ++i) {
    const DerivedQueryInfo& q = kDerivedQueries[i];
    EXPECT_EQ(static_cast<size_t>(q.query), i);
    // Goes from the query to its ingredient index and back to a name, so the engine's name and the
    // table's are compared for each row.
    const auto kind = engine::IngredientKind::decode(engine::ingredient_index(q.query));
    EXPECT_EQ(kind.name(), q.name);
    // The flag adds 0 or 1, which makes the sum the number of assignable queries.
    assignable += q.assignable;
  }
  EXPECT_EQ(std::size(kDerivedQueries), 43u);
  EXPECT_EQ(assignable, 13u);
  EXPECT_EQ(engine::ingredient_index(kDerivedQueries[0].query).value, 0x40000u);
  // Indices run without gaps from 0x40000, so row 42 has 0x40000 + 0x2A.
  EXPECT_EQ(engine::ingredient_index(kDerivedQueries[42].query).value, 0x4002Au);
}

// A unit "Alpha" made by the unit query, with nothing assigned to it.
class UnassignedUnit : public ::testing::Test {
 protected:
  // The info is interned first because the key of the pushed frame is built from its id. The unit
  // is then created while that frame is active, which ties it to the unit query.
  void SetUp() override {
    const UnitInfo info = unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, *db.intern_file("/u/Alpha.pas")),
                                            WispText("Alpha"), Package(1), false);
    // Made as the unit query would, without assigning anything.
    engine::ActiveQueryGuard frame = db.runtime().local_state().push_query(
        engine::DatabaseKeyIndex::make(engine::as_id(info), engine::ingredient_index(engine::Query::unit)));
    UnitData data;
    data.info = info;
    u = unit::create(db, std::move(data));
    // Ends the frame before the test body starts, so that the fetches there don't run inside the
    // unit query.
    frame.pop();
  }
  RootDatabase db = RootDatabase::create();
  Unit u;
};

TEST_F(UnassignedUnit, DefaultBodiesPanicWithTheirTextsOrGiveNone) {
  // Each fetch is wrapped in a lambda so that it runs only inside panic_message, which gets the
  // text to compare.
  const std::pair<std::function<void()>, std::string> panics[] = {
      {[&] { (void)fetch_Unit_ty(db, u); }, "Expect ty for unit Alpha"},
      {[&] { (void)fetch_Unit_builtin_types(db, u); }, "Expect builtin types for the unit Alpha"},
      {[&] { (void)fetch_Unit_special_types(db, u); }, "Expect special types for the unit Alpha"},
      {[&] { (void)fetch_parse_state(db, u); }, "Parse state unspecified for the unit 'Alpha'"},
      {[&] { (void)fetch_package_main_source(db, Package(3)); }, "package_main_source unspecified"},
  };
  for (const auto& [fetch, message] : panics) EXPECT_EQ(panic_message(fetch), message);
  EXPECT_EQ(db.storage().query(engine::Query::Unit_ty).memo_map().get(engine::as_id(u)), nullptr)
      << "a panicking body leaves no memo";

  // From here on the default bodies return an empty value instead of panicking, so nothing needs
  // to be assigned before these are read.
  EXPECT_FALSE(fetch_syntax_tree(db, UnitModule(4)).has_value());
  EXPECT_EQ(fetch_package_source_project(db, Package(3)), Project());
  EXPECT_EQ(fetch_Unit_intf(db, u), Unit());
  EXPECT_FALSE(fetch_sym_type_params(db, types::Sym(2)).has_value());
  EXPECT_FALSE(fetch_Sym_attrs(db, types::Sym(2)).has_value());
  // A unit without a source map has nothing to index.
  EXPECT_TRUE(fetch_unit_symbol_index(db, u).entries.empty());
  EXPECT_TRUE(fetch_unit_symbol_index(db, u).map.empty());
  // An empty result is still a result: the fetch above left a memo under id 4, unlike the
  // panicking body whose memo lookup gave null.
  const engine::MemoBase* none = db.storage().query(engine::Query::syntax_tree).memo_map().get(engine::Id(4));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(engine::origin_edges(none->revisions.origin).empty()) << "a default body reads nothing";
}

TEST_F(UnassignedUnit, SetAndEvictThroughTheAccessMethods) {
  // The same query panicked in the test above; an assigned value is returned in place of the
  // default body's.
  set_Unit_ty(db, u, types::Ty(12));
  EXPECT_EQ(fetch_Unit_ty(db, u), types::Ty(12));

  const engine::Revision before = db.runtime().current_revision();
  // Fetched first so that there is a memo to evict.
  EXPECT_EQ(fetch_Unit_intf(db, u), Unit());
  evict_Unit_intf(db, u);  // a write of its own
  EXPECT_EQ(db.runtime().current_revision().value, before.value + 1);
  // Eviction drops the value but keeps the memo, so the pointer can be followed and has_value() is
  // false. The next fetch computes the value again.
  EXPECT_FALSE(db.storage().query(engine::Query::Unit_intf).memo_map().get(engine::as_id(u))->has_value());
  EXPECT_EQ(fetch_Unit_intf(db, u), Unit());
}

// Two kinds of equality are at work: operator== on options follows the case-blind lookups, while
// the eq_ functions compare spelling. Backdating with the first would keep an old spelling alive.
TEST(DerivedQueries, EqualitiesForBackdatingAreExact) {
  options::CompilerOptions a, b;
  a.conditional_defines = {WispText("DEBUG")};
  b.conditional_defines = {WispText("debug")};
  EXPECT_TRUE(a == b) << "lookups ignore case";
  EXPECT_FALSE(eq_compiler_options(a, b));
  b.conditional_defines = {WispText("DEBUG")};
  EXPECT_TRUE(eq_compiler_options(a, b));
  // The defines are equal again by now, so only the case of the search path can make the next
  // comparison fail.
  a.unit_search_paths = {"C:\\Src"};
  b.unit_search_paths = {"c:\\src"};
  EXPECT_FALSE(eq_compiler_options(a, b));

  // Both maps hold one entry with the same project, so the spelling of the key is the only
  // difference.
  NameIndex x, y;
  x.map.insert_or_assign(WispText("App"), Project(1));
  y.map.insert_or_assign(WispText("APP"), Project(1));
  EXPECT_FALSE(eq_name_index(x, y));
  EXPECT_TRUE(eq_name_index(x, x));

  // No tree and an empty tree are different values, though two missing trees are equal.
  EXPECT_TRUE(eq_syntax_tree(std::nullopt, std::nullopt));
  EXPECT_FALSE(eq_syntax_tree(std::nullopt, syntax::SyntaxTree()));
}

// A define whose letter case changes is a changed value: what read the
// options runs again.
TEST(DerivedQueries, ACaseOnlyChangeIsNotBackdated) {
  RootDatabase db = RootDatabase::create();
  EnvOptions env;
  env.platform = env::Platform::Win32;
  env_options::set(db, env);
  // Builds configurations that differ only in the text of the define, so no other property can
  // cause a change.
  auto config = [](const char* define) {
    BuildConfiguration c;
    c.name = WispText("Debug");
    c.platform = env::Platform::Win32;
    c.properties.insert_or_assign("DCC_Define", define);
    return c;
  };
  const SourceFile main = *db.intern_file("/p/App.dpr");
  const Project p = project::create(db, ProjectData{"App", {config("Trace")}, main, main});
  EXPECT_EQ(project_compiler_options(db, p).conditional_defines.front().view(), "Trace");
  // Reads the memo without a null check, so the query must have run for this project before the
  // first call.
  auto changed_at = [&] {
    return db.storage().query(engine::Query::Project_compiler_options).memo_map().get(engine::as_id(p))->revisions.changed_at;
  };
  const engine::Revision first = changed_at();

  project::set_configurations(db, p, {config("Trace")});  // equal: backdated
  // The fetch has to come before changed_at() is read: a write alone doesn't bring the memo up to
  // date. The result is equal to the old one, so the memo keeps its first revision.
  EXPECT_EQ(project_compiler_options(db, p).conditional_defines.front().view(), "Trace");
  EXPECT_EQ(changed_at(), first);

  project::set_configurations(db, p, {config("TRACE")});
  EXPECT_EQ(project_compiler_options(db, p).conditional_defines.front().view(), "TRACE");
  // The new spelling counts as a change, so the memo carries the revision of the write just made
  // rather than the first one.
  EXPECT_EQ(changed_at(), db.runtime().current_revision());
}

}  // namespace
}  // namespace korvex::db
