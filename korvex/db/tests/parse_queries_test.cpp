/*
 * Drives the parse queries against a fake front end that records each parse as an event, such as
 * "head Main" for an interface or "body Main" for an implementation. A typical test asks a query,
 * clears the events, then edits an input or sets a cursor, and compares the new events with the
 * work that should have been done; no events means the answer came from a memo. Sources come from
 * a project group on disk or from a memory file system, and the front end and environment are set
 * up before the first query. Further tests check that panics, cycles and cancelled parses come out
 * as exceptions.
 */
#include "korvex/db/parse_queries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/engine/unwind.h"
#include "korvex/db/tests/fake_front_end.h"
#include "korvex/db/tests/test_databases.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/engine/unwind.h"
#include "platform/fs/memory_file_system.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

using testing::FakeFrontEnd;
using wisp::WispText;

const std::string kGroup = std::string(LUMENAR_TESTDATA_DIR) + "/group";

// The fixture group on disk: App.dpr names Main and helpers\Helpers.pas;
// Main uses `helpers` (the package's Helpers), `Classes` (lib's
// System.Classes through the unit scope), `WinTypes` (an alias of lib's
// Windows) and includes Version.inc; its implementation uses `Hidden`
// (lib's hidden.pas). System.Classes uses SysUtils (SysUtils.PAS).
struct FixtureGroup {
  RootDatabase db = RootDatabase::create();
  // Members are initialised in the order of declaration, so db has to stay above this one, which
  // is built from it.
  std::shared_ptr<FakeFrontEnd> fe = testing::install_fake_front_end(db);
  Project app;

  // The version matters to the test of unresolved units, which runs the same group under several
  // compilers; the others take the default.
  explicit FixtureGroup(env::CompilerVersion version = env::CompilerVersion::Delphi12) {
    EnvOptions env;
    env.platform = env::Platform::Win32;
    env.version = version;
    env_options::set(db, env);
    // The configuration's platform has to equal the one in env, or the project falls back to
    // default options and lib is no longer searched. `..\lib` is relative to the directory of
    // App.dpr, so it means group/lib.
    const BuildConfiguration c = testing::config(
        "Debug", env::Platform::Win32,
        {{"DCC_UnitSearchPath", "..\\lib"}, {"DCC_Namespace", "System"}, {"DCC_UnitAlias", "WinTypes=Windows"}});
    const SourceFile main = *db.intern_existing_file(kGroup + "/app/App.dpr");
    // App.dpr stands in as the project file too, since the configuration is given here and no
    // .dproj has to be evaluated.
    app = project::create(db, ProjectData{"App", {c}, main, main});
    project_group::set_projects(db, {app});
  }
  SourceFile file(const std::string& rel) { return *db.intern_existing_file(kGroup + "/" + rel); }
  UnitInfo main_unit() { return resolve_project_file(db, app, file("app/Main.pas")); }
};

TEST(ParseQueries, TheInterfaceAloneUntilTheImplementationIsAskedFor) {
  FixtureGroup g;
  support::log::Capture log;
  const UnitInfo info = g.main_unit();
  EXPECT_EQ(unit_info::package(g.db, info), project_package(g.db, g.app)) << "Main is a unit of the project";
  EXPECT_EQ(g.fe->events(), std::vector<std::string>{"head App"}) << "the project's own file told its units";
  g.fe->clear();
  const Unit unit = unit_of(g.db, info);
  // The used interfaces follow depth first: Helpers, then System.Classes with the SysUtils it
  // uses, then Windows, reached through the alias WinTypes. hidden is absent because the
  // implementation alone uses it.
  EXPECT_EQ(g.fe->events(), (std::vector<std::string>{"head Main", "head Helpers", "head System.Classes",
                                                      "head SysUtils", "head Windows"}));
  EXPECT_TRUE(log.contains("Parsing unit 'Main' ("));
  EXPECT_FALSE(log.contains("Parsing unit impl"));
  EXPECT_EQ(unit::info(g.db, unit), info);
  EXPECT_TRUE(unit_ty(g.db, unit));

  // The include file is in the unit's position space.
  const std::optional<source::SourceMap>& map = unit::source_map(g.db, unit);
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->includes().size(), 1u);
  EXPECT_TRUE(source_file::path(g.db, map->includes()[0].file).ends_with("/app/Version.inc"));

  g.fe->clear();
  const UnitModule module = module_of(g.db, unit);
  // The body resumes from the head already parsed, so the one new head is that of hidden, which
  // the implementation uses.
  EXPECT_EQ(g.fe->events(), (std::vector<std::string>{"body Main", "head hidden"}));
  EXPECT_TRUE(log.contains("Parsing unit impl 'Main' ("));
  const Unit impl = unit_module::unit(g.db, module);
  // The implementation has a Unit record of its own that points back to the interface through
  // intf. Both share a declaration id but have different type symbols.
  EXPECT_NE(impl, unit);
  EXPECT_EQ(unit::intf(g.db, impl), unit);
  EXPECT_EQ(unit::decl_id(g.db, impl), unit::decl_id(g.db, unit));
  EXPECT_NE(unit_ty(g.db, impl), unit_ty(g.db, unit));
  EXPECT_FALSE(syntax_tree(g.db, module).has_value()) << "not open in the editor";
  EXPECT_EQ(unit_module_of(g.db, info), module) << "memoised";
  EXPECT_EQ(resolve_project_unit(g.db, g.app, g.file("app/Main.pas")), module);
}

TEST(ParseQueries, AnEqualReparseIsBackdated) {
  FixtureGroup g;
  const UnitInfo info = g.main_unit();
  // Open in an editor first: the head of an editor's text maps only the
  // text up to `implementation`.
  source_file::set_text(g.db, g.file("app/Main.pas"), source_file::text(g.db, g.file("app/Main.pas")));
  const Unit unit = unit_of(g.db, info);
  // Reads the revision out of the stored memo instead of asking the query, so unit_of must have
  // run before.
  auto changed_at = [&](Unit u) {
    return g.db.storage().query(engine::Query::parse_state).get_memo<ParseOutput>(engine::as_id(u))->revisions.changed_at;
  };
  const engine::Revision before = changed_at(unit);

  // An edit of the body only: the head parses to the same state.
  std::string text = source_file::text(g.db, g.file("app/Main.pas"));
  // The replacement has the same 12 characters in length, so no position in the file moves.
  text.replace(text.find("Counter := 1"), 12, "Counter := 2");
  source_file::set_text(g.db, g.file("app/Main.pas"), text);
  g.fe->clear();
  // The edit makes the head parse run again, but its result equals the old one. The record and its
  // revision are kept, so whatever depends on the interface stays valid.
  EXPECT_EQ(unit_of(g.db, info), unit) << "the same record again";
  EXPECT_EQ(g.fe->events().front(), "head Main") << "the edited file is parsed again";
  EXPECT_EQ(changed_at(unit).value, before.value) << "equal parse state keeps its revision";

  // An edit of the head changes the state.
  text.replace(text.find("{$I Version.inc}"), 16, "{ no include  }");
  source_file::set_text(g.db, g.file("app/Main.pas"), text);
  const Unit again = unit_of(g.db, info);
  // Without the include the parse state differs from the stored one, so this time the revision has
  // to move on.
  EXPECT_GT(changed_at(again).value, before.value);
  EXPECT_TRUE(unit::source_map(g.db, again)->includes().empty());
}

// The cursor parse stops where the cursor is, parsing only what it must;
// the unit's ordinary records stay as they were.
TEST(ParseQueries, CursorParseStopsAtTheCursorAndLeavesTheUnitAlone) {
  FixtureGroup g;
  const UnitInfo info = g.main_unit();
  const SourceFile main = g.file("app/Main.pas");
  const std::string& text = source_file::text(g.db, main);
  // The ordinary head and body are parsed before a cursor is set. The checks below compare against
  // these records, and the first case counts on the head being there already.
  const Unit unit = unit_of(g.db, info);
  const UnitModule module = module_of(g.db, unit);
  // Gives the offset of the first match, so a word must occur in the text, and occur first at the
  // place its case is about.
  auto at = [&](std::string_view word) { return static_cast<uint32_t>(text.find(word)); };
  const UnitInfo helpers = resolve_project_file(g.db, g.app, g.file("app/helpers/Helpers.pas"));
  // `stops` says whether cursor_parse is expected to end with a KibitzResult instead of returning,
  // and `parsed` is the exact list of events, in order.
  struct Case {
    const char* what;
    Kibitz cursor;
    bool stops;
    std::vector<std::string> parsed;
  };
  const Case cases[] = {
      {"in the implementation: the body alone, resumed from the ordinary head",
       {KibitzMode::Hover, info, {main, at("Counter := 1")}}, true, {"body Main"}},
      {"in the interface: a head of its own stops",
       {KibitzMode::Definition, info, {main, at("Classes")}}, true, {"kibitz head Main"}},
      {"on the word `implementation`: parsed from the head, to be safe",
       {KibitzMode::Hover, info, {main, at("implementation")}}, true, {"kibitz head Main", "body Main"}},
      {"in a file the head includes: parsed from the head",
       {KibitzMode::Hover, info, {g.file("app/Version.inc"), 3}}, false, {"kibitz head Main", "body Main"}},
      {"on another unit: nothing is parsed", {KibitzMode::Hover, helpers, {main, at("Counter")}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::log::Capture log;
    // Set on the owner before the snapshot is taken, so that the snapshot sees the cursor.
    g.db.set_kibitz(c.cursor);
    g.fe->clear();
    {
      // The inner block destroys the snapshot before the owner clears the cursor.
      RootDatabase snap = g.db.snapshot();
      try {
        // Reaching the cursor is reported by throwing KibitzResult, so the lines after this call
        // run just for the cases that do not stop.
        const UnitModule parsed = cursor_parse(snap, info);
        EXPECT_FALSE(c.stops) << "no stop";
        EXPECT_NE(parsed, module) << "never the ordinary module";
        // A cursor on another unit gives a null module, matching the empty event list; the include
        // file case parses head and body to the end and gives a real one.
        EXPECT_EQ(static_cast<bool>(parsed), !c.parsed.empty());
      } catch (const KibitzResult& r) {
        EXPECT_TRUE(c.stops);
        // The cast relies on both KibitzMode enums numbering their modes alike.
        EXPECT_EQ(r.mode, static_cast<sema::KibitzMode>(c.cursor.mode));
        EXPECT_EQ(r.current_scope, 1u);
        EXPECT_TRUE(log.contains("Parser terminated at location: "));
      }
      EXPECT_EQ(g.fe->events(), c.parsed);
      // Asked while the cursor is still set: the ordinary queries must not pick up the results of
      // the cursor parse.
      EXPECT_EQ(unit_of(snap, info), unit);
      EXPECT_EQ(module_of(snap, unit), module);
    }
    g.db.set_kibitz(std::nullopt);
  }
  g.fe->clear();
  // With the cursor cleared, both records come from their memos and the parse mode is the normal
  // one again.
  EXPECT_EQ(module_of(g.db, unit_of(g.db, info)), module);
  EXPECT_TRUE(g.fe->events().empty());
  EXPECT_EQ(unit_parse_mode(g.db, info), (ParseMode{NormalParse{false, true, true}}));
}

// A hover on A, as the language server runs it: the cursor set, a snapshot
// asks, the cursor cleared. A keeps its Unit record and B, which uses it,
// is neither parsed nor analysed again.
TEST(ParseQueries, AHoverLeavesDependentUnitsValid) {
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  const std::string a_text = "unit A; interface var X: Integer; implementation procedure P; begin X := 1; end; end.";
  fs->add_file("/c/A.pas", a_text);
  fs->add_file("/c/B.pas", "unit B; interface uses A; implementation uses A; end.");
  RootDatabase db = testing::memory_database(fs);
  auto fe = testing::install_fake_front_end(db);
  EnvOptions env;
  // The search path lets A and B be found by name from the global package, so no project is
  // needed.
  env.library_paths.search_path = {"/c"};
  env_options::set(db, env);
  const Package global = new_error_package(db, sym_name::intern(db, WispText(kGlobalPackageName)));
  const UnitInfo a = resolve_unit_name(db, global, "A");
  const UnitInfo b = resolve_unit_name(db, global, "B");
  // The four records are made before the first hover, so that a record replaced by it would show
  // up below.
  const Unit a_unit = unit_of(db, a);
  const UnitModule a_module = module_of(db, a_unit);
  const Unit b_unit = unit_of(db, b);
  const UnitModule b_module = module_of(db, b_unit);
  const SourceFile file = unit_info::source_file(db, a);

  // The first position, 68, lies in the body of P. The second, 22, is the declaration in the
  // interface, because "X:" without a space does not match the assignment "X :=".
  for (const uint32_t pos : {static_cast<uint32_t>(a_text.find("X := 1")), static_cast<uint32_t>(a_text.find("X:"))}) {
    SCOPED_TRACE(pos);
    fe->clear();
    db.set_kibitz(Kibitz{KibitzMode::Hover, a, {file, pos}});
    {
      RootDatabase snap = db.snapshot();
      EXPECT_THROW((void)cursor_parse(snap, a), KibitzResult);
    }
    db.set_kibitz(std::nullopt);
    EXPECT_EQ(unit_of(db, a), a_unit) << "the same Unit record";
    EXPECT_EQ(module_of(db, a_unit), a_module);
    EXPECT_EQ(unit_of(db, b), b_unit);
    EXPECT_EQ(module_of(db, b_unit), b_module);
    // Shows that the cursor parse did run; with no events the loop below would pass without
    // checking anything.
    EXPECT_FALSE(fe->events().empty());
    // Events end in the unit's name, so the suffix " A" covers "head A", "body A" and "kibitz head
    // A" and rejects whatever was parsed for B.
    for (const std::string& e : fe->events()) EXPECT_TRUE(e.ends_with(" A")) << e << ": only A's cursor parse";
  }
}

TEST(ParseQueries, AnOpenFileGetsASyntaxTree) {
  FixtureGroup g;
  const UnitInfo info = g.main_unit();
  // Whether a syntax tree is kept depends on the set of open files, an input of the database. The
  // module is asked for again after opening and after closing, so the test does not assume that
  // the record stays the same.
  open_files::add(g.db, g.file("app/Main.pas"));
  EXPECT_TRUE(syntax_tree(g.db, unit_module_of(g.db, info)).has_value());
  open_files::close_document(g.db, g.file("app/Main.pas"));
  EXPECT_FALSE(syntax_tree(g.db, unit_module_of(g.db, info)).has_value());
}

TEST(ParseQueries, APanicFailsThatUnitOnly) {
  FixtureGroup g;
  const Package pkg = project_package(g.db, g.app);
  support::log::Capture log;
  const UnitInfo panics = resolve_unit_name(g.db, pkg, "Panics");
  // An unresolved unit is never handed to the parser, so the file must have been found before the
  // panic can be expected.
  ASSERT_EQ(unit_info::origin(g.db, panics).tag, UnitOrigin::Source);
  EXPECT_THROW((void)unit_of(g.db, panics), support::Panic);
  EXPECT_TRUE(log.contains("Parser panic location: "));
  // The panic must leave the database usable: another unit in the same package still parses.
  EXPECT_NO_THROW((void)unit_of(g.db, resolve_unit_name(g.db, pkg, "SysUtils")));
  EXPECT_THROW((void)unit_of(g.db, panics), support::Panic) << "fails again when asked again";
}

// A parse on a snapshot's thread ends with the engine's cancellation value
// when the owner writes; the write waits for it and the unit parses anew.
TEST(ParseQueries, AWriteCancelsAParseOnASnapshot) {
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  // {$WAIT} makes the fake front end hold the parse, which the loop below observes through
  // fe->waiting.
  fs->add_file("/c/Slow.pas", "unit Slow; interface {$WAIT} implementation end.");
  RootDatabase db = testing::memory_database(fs);
  auto fe = testing::install_fake_front_end(db);
  env_options::set(db, EnvOptions{});
  const Package global = new_error_package(db, sym_name::intern(db, WispText(kGlobalPackageName)));
  const SourceFile file = *db.intern_existing_file("/c/Slow.pas");
  // Interned with its source file directly, since no search path is set through which the name
  // could be resolved.
  const UnitInfo slow = unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, file), WispText("Slow"), global, false);
  (void)package_options(db, global);

  support::log::Capture log;
  std::atomic<bool> cancelled{false};
  // The snapshot is taken in the capture list, so on the owner's thread and before the write, and
  // is then owned by the reader. The flag is captured by reference and must outlive the thread,
  // which the join ensures.
  std::thread reader([&cancelled, snap = db.snapshot(), slow]() mutable {
    try {
      (void)unit_of(snap, slow);
    } catch (const engine::Cancelled&) {
      // Just the engine's cancellation value is caught; an exception of another type would leave
      // the thread function and terminate the process.
      cancelled = true;
    }
  });
  while (!fe->waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Written only once the reader is inside the parse. An earlier write could come before there is
  // anything to cancel.
  source_file::set_text(db, file, "unit Slow; interface implementation end.");
  reader.join();
  EXPECT_TRUE(cancelled);
  // Cancellation unwinds through the parser as a panic does, so the same location message is
  // logged.
  EXPECT_TRUE(log.contains("Parser panic location: "));
  // The new text has no {$WAIT}, so this parse on the owner's thread runs through.
  EXPECT_NO_THROW((void)unit_of(db, slow));
}

TEST(ParseQueries, ProjectInfoOfMainFiles) {
  FixtureGroup g;
  const ProjectInfo& info = parse_project_info(g.db, package_main_source(g.db, project_package(g.db, g.app)));
  // Paths are kept as the uses clause writes them, with a backslash that the debug format doubles.
  // Resolving them against the directory of App.dpr is left to project_contained_source_files
  // below.
  EXPECT_EQ(project_info_debug(info),
            "ProjectInfo { required: [], main_uses: {\"Main\": Some(\"Main.pas\"), \"Helpers\": "
            "Some(\"helpers\\\\Helpers.pas\")} }");
  const std::vector<SourceFile>& files = project_contained_source_files(g.db, g.app);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(source_file::path(g.db, files[1]).ends_with("/app/helpers/Helpers.pas"));
}

// An unresolved System unit gets the built-ins and the special types its
// compiler version has.
TEST(ParseQueries, UnresolvedUnits) {
  struct Case {
    env::CompilerVersion version;
    size_t special_types;
  };
  // Each of the three versions has one special type more than the version before it in this list.
  for (const Case c : {Case{env::CompilerVersion::Delphi2006, 7}, Case{env::CompilerVersion::Delphi2009, 8},
                       Case{env::CompilerVersion::Delphi2010, 9}}) {
    FixtureGroup g(c.version);
    const Package pkg = new_error_package(g.db, sym_name::intern(g.db, WispText("Empty")));
    // A default UnitOrigin means that no file was found. The name in capitals still counts as the
    // System unit, since names are matched without regard to case.
    const UnitInfo sys = unit_info::intern(g.db, UnitOrigin{}, WispText("SYSTEM"), pkg, false);
    const Unit unit = unit_of(g.db, sys);
    const types::SpecialTypes& special = unit_special_types(g.db, unit);
    size_t declared = 0;
    // A special type that the version lacks is a null symbol, so counting the others gives the
    // number declared.
    for (types::Sym s : special) declared += s ? 1 : 0;
    EXPECT_EQ(declared, c.special_types);
    EXPECT_EQ(g.fe->events(), std::vector<std::string>{"builtins SYSTEM"});
  }
  FixtureGroup g;
  support::log::Capture log;
  const Package pkg = new_error_package(g.db, sym_name::intern(g.db, WispText("Empty")));
  const UnitInfo other = unit_info::intern(g.db, UnitOrigin{}, WispText("Other"), pkg, false);
  const Unit unit = unit_of(g.db, other);
  // With no source there is no implementation to parse, and the module refers to the interface's
  // own record instead of a second one.
  EXPECT_EQ(unit_module::unit(g.db, module_of(g.db, unit)), unit);
  EXPECT_FALSE(log.contains("Parsing unit impl"));
  // Built-ins are made for System alone; another unresolved unit does not reach the front end.
  EXPECT_TRUE(g.fe->events().empty());
}

// Two interfaces that use each other: the query that reaches itself fails
// instead of recursing until the stack runs out.
TEST(ParseQueries, InterfacesThatUseEachOtherFailInsteadOfRecursing) {
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  fs->add_file("/c/A.pas", "unit A; interface uses B; implementation end.");
  fs->add_file("/c/B.pas", "unit B; interface uses A; implementation end.");
  RootDatabase db = testing::memory_database(fs);
  testing::install_fake_front_end(db);
  EnvOptions env;
  // Both units must be found by name, or the uses clauses would lead to unresolved units and there
  // would be no cycle.
  env.library_paths.search_path = {"/c"};
  env_options::set(db, env);
  const Package global = new_error_package(db, sym_name::intern(db, WispText(kGlobalPackageName)));
  const UnitInfo a = resolve_unit_name(db, global, "A");
  ASSERT_EQ(unit_info::origin(db, a).tag, UnitOrigin::Source);
  try {
    (void)unit_of(db, a);
    ADD_FAILURE() << "no failure";
  } catch (const engine::CycleError& e) {
    // Asking for A parses its interface, which asks for B, which asks for A again. The error names
    // the queries on that path, and its first participant is the unit query.
    ASSERT_FALSE(e.cycle->participants.empty());
    EXPECT_EQ(e.cycle->participants.front().ingredient_index, engine::ingredient_index(engine::Query::unit));
  }
}

TEST(ParseQueries, QueriesAskedOutOfTurnAbortWithTheirMessages) {
  FixtureGroup g;
  const Package pkg = new_error_package(g.db, sym_name::intern(g.db, WispText("Empty")));
  const UnitInfo compiled =
      unit_info::intern(g.db, UnitOrigin{UnitOrigin::Compiled, UnitKind::Unit, SourceFile()}, WispText("C"), pkg, false);
  const UnitInfo unresolved = unit_info::intern(g.db, UnitOrigin{}, WispText("U"), pkg, false);
  // The record is created under a hand-pushed frame of the unit query, as though that query were
  // running for U. The frame is popped before set_unit assigns the record from outside.
  engine::ActiveQueryGuard frame = g.db.runtime().local_state().push_query(
      engine::DatabaseKeyIndex::make(engine::as_id(unresolved), engine::ingredient_index(engine::Query::unit)));
  const Unit bare = unit::create(g.db, UnitData{types::Sym(), unresolved});
  frame.pop();
  // U now has a Unit record but no parse state was ever specified for it, which is the condition
  // the last case below needs.
  set_unit(g.db, unresolved, bare);
  struct Case {
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {[&] { (void)unit_of(g.db, compiled); }, "not yet implemented: unit_symbol for compiled unit"},
      {[&] { (void)unit_parse_mode(g.db, unresolved); }, "Expect source unit kind."},
      {[&] { (void)parse_project_info(g.db, unresolved); }, "Expect source file"},
      {[&] { (void)parse_state(g.db, bare); }, "Parse state unspecified for the unit 'U'"},
  };
  // The cases share one database, so an abort must leave it fit for the next case. An exception
  // other than Panic is not caught here and fails the test.
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.message;
    } catch (const support::Panic& p) {
      EXPECT_EQ(p.message, c.message);
    }
  }
}

}  // namespace
}  // namespace korvex::db
