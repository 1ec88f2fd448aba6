/*
 * Tests unit records through the database's free functions: creating them, their doc comments,
 * lookup through uses clauses, source maps, and the effect of switching a project's configuration.
 * Records have to be created while a query frame is on the stack, which in_query supplies. A unit
 * that is later looked up by its key must also be stored under that key with set_unit. The
 * configuration test reads real project files from the test data directory.
 */
#include "korvex/db/unit_record.h"

#include <gtest/gtest.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/project_configuration.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/views.h"

namespace korvex::db {
namespace {

using wisp::WispText;

// Runs `f` as the body of a running query would (records created inside
// belong to that run); nothing is memoised.
template <class F>
auto in_query(RootDatabase& db, F&& f) {
  // Each call pushes the same key, unit_module with id 1. The body runs before the pop, so the
  // records it creates and the values it assigns belong to this frame.
  engine::ActiveQueryGuard frame = db.runtime().local_state().push_query(
      engine::DatabaseKeyIndex::make(engine::Id(1), engine::ingredient_index(engine::Query::unit_module)));
  auto value = f();
  frame.pop();
  return value;
}

TEST(UnitRecord, SystemNamesIgnoreCaseOnly) {
  for (std::string_view n : {"System", "SYSTEM", "system", "sYsTeM"}) EXPECT_TRUE(is_system_name(n)) << n;
  // One letter too many, one too few, a dotted name that begins with System, and nothing at all:
  // the whole name has to match, not a prefix.
  for (std::string_view n : {"Systems", "Syste", "System.SysUtils", ""}) EXPECT_FALSE(is_system_name(n)) << n;
  EXPECT_TRUE(is_sysinit_name("SYSINIT"));
  EXPECT_FALSE(is_sysinit_name("SysInit2"));
}

TEST(UnitRecord, CreatedInsideAQueryAndReadBack) {
  RootDatabase db = RootDatabase::create();
  const SourceFile f = *db.intern_file("/p/System.pas");
  const UnitInfo info =
      unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, f), WispText("system"), Package(1), false);
  // The unit is created in one run and read after it has ended; reading needs no running query.
  const Unit u = in_query(db, [&] {
    return unit::create(db, UnitData{types::Sym(4), info, {}, {}, {}, {}, {{types::Sym(4), CommentRange{1, 9}}}});
  });
  // The unit info spells the name "system" in lower case, so this also depends on the comparison
  // ignoring case.
  EXPECT_TRUE(unit::is_system(db, u));
  EXPECT_FALSE(unit::is_sysinit(db, u));
  EXPECT_EQ(unit::package(db, u), Package(1));
  EXPECT_EQ(unit::doc_comments(db, u).front().second, (CommentRange{1, 9}));
  const UnitModule m = in_query(db, [&] { return unit_module::create(db, u); });
  EXPECT_EQ(unit_module::unit(db, m), u);
  // Outside a query there is nothing to create it in.
  EXPECT_THROW((void)unit::create(db, UnitData{}), support::Panic);
}

// A symbol's comment is found by its index, a symbol recorded again keeps
// its place, and a copy (an implementation record starts with its
// interface's comments) indexes what it adds without touching the original.
TEST(UnitRecord, DocCommentsKeepOrderAndIndexCopies) {
  using types::Sym;
  // Symbol 7 is recorded twice. The second range replaces the first, but the entry stays ahead of
  // symbol 3.
  DocComments intf;
  intf.set(Sym(7), CommentRange{1, 2});
  intf.set(Sym(3), CommentRange{5, 6});
  intf.set(Sym(7), CommentRange{9, 4});
  // Copied after the interface's three calls, so from here on `impl` changes its own entries.
  // Symbol 3 becomes {30, 2} in the copy and must stay {5, 6} in the original.
  DocComments impl = intf;
  impl.set(Sym(11), CommentRange{20, 1});
  impl.set(Sym(3), CommentRange{30, 2});

  struct Case {
    const DocComments* comments;
    uint32_t sym;
    std::optional<CommentRange> want;
  } cases[] = {
      {&intf, 7, CommentRange{9, 4}}, {&intf, 3, CommentRange{5, 6}},   {&intf, 11, std::nullopt},
      {&intf, 0, std::nullopt},       {&impl, 7, CommentRange{9, 4}},   {&impl, 3, CommentRange{30, 2}},
      {&impl, 11, CommentRange{20, 1}},
  };
  for (const Case& c : cases) {
    const CommentRange* found = c.comments->find(Sym(c.sym));
    // find gives a null pointer for a symbol without a comment. Turning it into an optional lets
    // one comparison cover both a missing entry and a wrong range.
    EXPECT_EQ(found ? std::optional<CommentRange>(*found) : std::nullopt, c.want) << c.sym;
  }

  using E = DocComments::Entry;
  EXPECT_EQ(intf.entries(), (std::vector<E>{{Sym(7), {9, 4}}, {Sym(3), {5, 6}}}));
  EXPECT_EQ(impl.entries(), (std::vector<E>{{Sym(7), {9, 4}}, {Sym(3), {30, 2}}, {Sym(11), {20, 1}}}));
  // Equal entries are equal records, however they were recorded.
  EXPECT_EQ(intf, (DocComments{{Sym(7), {1, 2}}, {Sym(3), {5, 6}}, {Sym(7), {9, 4}}}));
  EXPECT_NE(intf, impl);
}

// Units A, B (both declaring X), C (declaring Y); the implementation of U
// uses only C, its interface uses A then B.
TEST(UnitRecord, LookupInUsesHonoursOrderAndFallsBackToTheInterface) {
  RootDatabase db = RootDatabase::create();
  auto info = [&](const char* name) {
    return unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, *db.intern_file(std::string("/u/") + name + ".pas")),
                             WispText(name), Package(1), false);
  };
  const UnitInfo a = info("A"), b = info("B"), c = info("C"), u = info("U");
  // Builds a symbol table whose keys all have arity 0, so a lookup with another arity must miss.
  auto table = [](std::initializer_list<std::pair<const char*, uint32_t>> entries) {
    types::SymTable t;
    for (const auto& [n, s] : entries) t.insert(types::NameKey{WispText(n), 0}, types::Sym(s));
    return t;
  };
  // The units as a parse would leave them, memoised under their keys.
  for (UnitInfo key : {a, b, c, u}) {
    // Each unit is created under a frame for its own key, just as the unit query would do it. With
    // the result stored by set_unit, unit_of finds the unit without parsing a file.
    engine::ActiveQueryGuard frame = db.runtime().local_state().push_query(
        engine::DatabaseKeyIndex::make(engine::as_id(key), engine::ingredient_index(engine::Query::unit)));
    UnitData data;
    data.info = key;
    // The numbers 10, 20 and 30 tell which unit answered a lookup. A spells the symbol "X" and B
    // spells it "x", so finding B's also proves that case is ignored.
    if (key == a) data.symtable = table({{"X", 10}});
    if (key == b) data.symtable = table({{"x", 20}});
    if (key == c) data.symtable = table({{"Y", 30}});
    if (key == u) data.uses = {a, b};
    const Unit made = unit::create(db, std::move(data));
    frame.pop();
    set_unit(db, key, made);
  }
  const Unit interface_unit = unit_of(db, u);
  EXPECT_EQ(unit::lookup_in_uses(db, interface_unit, "X", 0), types::Sym(20)) << "B is named later";
  // The name matches in both A and B, but their entries have arity 0, so asking for arity 1 gives
  // the null symbol.
  EXPECT_EQ(unit::lookup_in_uses(db, interface_unit, "X", 1), types::Sym());
  // Y is declared in C, which the interface does not use, so it must not be visible from there.
  EXPECT_EQ(unit::lookup_in_uses(db, interface_unit, "Y", 0), types::Sym());

  // The implementation shares the key's info but is not stored under it, so unit_of still means
  // the interface. The link to the interface is assigned in the same run that creates the record,
  // as specify calls require.
  const Unit impl = in_query(db, [&] {
    UnitData data;
    data.info = u;
    data.uses = {c};
    const Unit made = unit::create(db, std::move(data));
    unit::specify_intf(db, made, interface_unit);
    return made;
  });
  EXPECT_EQ(unit::intf(db, impl), interface_unit);
  EXPECT_EQ(unit::intf(db, interface_unit), Unit());
  // C is in the implementation's own uses clause, so the interface is not needed for this one.
  EXPECT_EQ(unit::lookup_in_uses(db, impl, "y", 0), types::Sym(30));
  EXPECT_EQ(unit::lookup_in_uses(db, impl, "X", 0), types::Sym(20)) << "falls back to the interface's uses";
  EXPECT_EQ(unit::lookup_in_uses(db, impl, "Z", 0), types::Sym());
}

TEST(UnitRecord, SourceMapsCompareByFields) {
  // Returns an optional because source_maps_equal also has to compare units that have no map at
  // all.
  auto make = [](uint64_t len, bool with_include) {
    auto m = source::SourceMap::create(SourceFile(1), len);
    if (with_include) (void)m->add_include(SourceFile(2), 5, 3, 2);
    return std::optional<source::SourceMap>(std::move(*m));
  };
  EXPECT_TRUE(source_maps_equal(std::nullopt, std::nullopt));
  EXPECT_FALSE(source_maps_equal(std::nullopt, make(10, false)));
  EXPECT_TRUE(source_maps_equal(make(10, true), make(10, true)));
  // The length is the same in both maps, so the include alone must make them differ; the next
  // check varies the length alone.
  EXPECT_FALSE(source_maps_equal(make(10, true), make(10, false)));
  EXPECT_FALSE(source_maps_equal(make(10, false), make(11, false)));

  RootDatabase db = RootDatabase::create();
  const UnitInfo key = unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, SourceFile(1)), WispText("M"), Package(1), false);
  const Unit u = in_query(db, [&] {
    const Unit made = unit::create(db, UnitData{types::Sym(), key});
    // Assigned inside the creating run, like the other specified values of a unit.
    unit::specify_source_map(db, made, make(10, true));
    return made;
  });
  ASSERT_TRUE(unit::source_map(db, u).has_value());
  EXPECT_EQ(unit::source_map(db, u)->includes().size(), 1u);
  // An unassigned source map reads as absent, whereas an unassigned unit type panics.
  EXPECT_FALSE(unit::source_map(db, Unit(99)).has_value()) << "its own body gives none";
}

TEST(ProjectConfiguration, SwitchingFollowsThePlatform) {
  RootDatabase db = RootDatabase::create();
  const std::string dir = std::string(LUMENAR_TESTDATA_DIR) + "/app";
  const SourceFile main = *db.intern_existing_file(dir + "/App.dpr");
  const SourceFile proj = *db.intern_existing_file(dir + "/App.dproj");
  EnvOptions env;
  env.platform = env::Platform::Win32;
  // A marker value: switching the platform rewrites the environment options, and this path must
  // come through unchanged.
  env.library_paths.search_path = {"kept"};
  env_options::set(db, env);
  // The project starts without configurations, so the one read back further down was put there by
  // the switch.
  const Project p = project::create(db, ProjectData{"App", {}, proj, main});

  const engine::Revision before = db.runtime().current_revision();
  // "win32" matches the current Win32 in spite of its case, so the environment is left alone and
  // the revision rises by one instead of two.
  change_project_configuration(db, p, "Release", "win32");
  EXPECT_EQ(db.runtime().current_revision().value, before.value + 1) << "same platform: only the project is written";
  EXPECT_EQ(project_compiler_options(db, p).conditional_defines, std::vector<WispText>{WispText("RELEASE")});

  change_project_configuration(db, p, "Debug", "Win64");
  EXPECT_EQ(env_options::platform(db), env::Platform::Win64);
  EXPECT_EQ(env_options::get(db).library_paths.search_path, std::vector<std::string>{"kept"});
  EXPECT_EQ(project::data(db, p).configurations.at(0).name, "Debug");
  EXPECT_TRUE(project_compiler_options(db, p).use_packages.has_value());

  // An unknown platform name falls back to Win32. The platform was Win64 just before, so the check
  // can tell the fallback from no change.
  change_project_configuration(db, p, "Debug", "NoSuchPlatform");
  EXPECT_EQ(env_options::platform(db), env::Platform::Win32);
}

}  // namespace
}  // namespace korvex::db
