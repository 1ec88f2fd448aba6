// The analysis host and its operations over the fixture group.

#include "korvex/analysis/analysis_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "korvex/analysis/tests/fixture.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/relations.h"
#include "korvex/display/doc_id.h"
#include "support/log/log.h"

namespace korvex::analysis {
namespace {

using testing::find_sym;
using testing::FixtureGroup;
using testing::qualified_name;

// The unit and key an item of the symbol carries, as the editor sends them.
struct Named {
  // Both fields stay at their defaults when named() finds no symbol or no item, so a failed lookup
  // reaches the operation under test as an empty pair.
  db::UnitInfo unit;
  types::SymKey key;
};

// Looks the symbol up by path, turns it into a hierarchy item and takes the unit and key from that
// item, so the tests pass on what an item really carries instead of a key built by hand. It uses
// EXPECT because ASSERT needs a function that returns void: after a failure the test goes on with
// an empty Named.
Named named(Analysis& a, db::Package package, std::string_view unit, std::string_view path) {
  const types::Sym sym = find_sym(a.db(), package, unit, path);
  EXPECT_TRUE(sym) << path;
  db::TypesDb t = a.types();
  // A null symbol skips the item lookup, and then both expectations report the path.
  const std::optional<HierarchyItem> item = sym ? type_hierarchy_item(t, sym) : std::nullopt;
  EXPECT_TRUE(item) << path;
  return item ? Named{item->unit, item->key} : Named{};
}

// Keeps the order of the items, so comparing the result with a vector also checks the sorting.
std::vector<std::string> qualified_names(const std::vector<HierarchyItem>& items) {
  std::vector<std::string> out;
  for (const HierarchyItem& i : items) out.emplace_back(i.qualified_name.view());
  return out;
}

// "procedure TA.Draw", "type TB = class(TA)" -> "TA.Draw", "TB": the
// container and name of a target's text.
std::string target_name(const NavTarget& t) {
  std::string_view text = t.text;
  // One pass, each keyword taken off at most once and in this order. "class " has to come first:
  // "class procedure TA.Run" loses "class " and then "procedure ", while the other order would
  // leave "procedure" in front.
  for (std::string_view keyword : {"class ", "type ", "procedure ", "function ", "property "})
    if (text.starts_with(keyword)) text.remove_prefix(keyword.size());
  // Cuts at the first character that cannot belong to a dotted name: "TB = class(TA)" ends at the
  // space, "TGen<T>" at the bracket. If there is none, find_first_of gives npos and the whole rest
  // is kept.
  return std::string(text.substr(0, text.find_first_of("(:;= <")));
}

// Each answer is split in two: a leading part whose order counts, and a remainder compared as a
// set.
TEST(AnalysisHost, GotoImplementation) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  const db::Package app = db::project_package(a.db(), g.app);
  struct Case {
    const char* unit;
    const char* sym;
    std::vector<std::string> first;  // in this order
    std::set<std::string> rest;      // in any order
  };
  // An empty first list means that the symbol itself is no target: asking for IY, TA.Area or
  // IX.Draw yields only the types or methods that implement them. TRunner under TB shows that the
  // search leaves the unit of the symbol, since it is declared in Walkers.
  const std::vector<Case> cases = {
      {"Shapes", "TRec", {"TRec"}, {}},
      {"Shapes", "TRecHelper", {"TRecHelper"}, {}},
      {"Shapes", "TB", {"TB"}, {"zeta", "Alpha", "beta", "TRunner"}},
      {"Shapes", "IY", {}, {"TLeaf"}},
      {"Shapes", "TA.Plain", {"TA.Plain"}, {}},
      {"Shapes", "TA.Draw", {"TA.Draw"}, {"TB.Draw", "TConcreteDraw.Draw"}},
      {"Shapes", "TA.Area", {}, {"TLeaf.Area"}},
      {"Shapes", "IX.Draw", {}, {"TB.Draw", "TA.Draw", "TConcreteDraw.Draw"}},
      // A class declared in the program's own source.
      {"Walkers", "TWalker", {"TWalker"}, {"TLocal"}},
      {"Shared", "TBase.Run", {"TBase.Run"}, {"TWalker.Run", "TLocal.Run"}},
  };
  for (const Case& c : cases) {
    const Named n = named(a, app, c.unit, c.sym);
    Cancellable<std::vector<NavTarget>> r = a.goto_implementation(n.unit, n.key, app);
    // Has to come before the result is dereferenced, as a cancelled operation has no value to
    // read.
    ASSERT_FALSE(r.is_cancelled());
    std::vector<std::string> got;
    for (const NavTarget& t : *r) {
      got.push_back(target_name(t));
      EXPECT_TRUE(t.file) << t.text;
    }
    // Guards the iterator arithmetic below: begin() plus more than size() would be undefined
    // behaviour.
    ASSERT_GE(got.size(), c.first.size()) << c.sym;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + c.first.size()), c.first) << c.sym;
    EXPECT_EQ(std::set<std::string>(got.begin() + c.first.size(), got.end()), c.rest) << c.sym;
    // The set above swallows duplicates, so the count is checked too. TB expects 1 + 4 = 5
    // targets; a second "zeta" would still equal the set but make 6.
    EXPECT_EQ(got.size(), c.first.size() + c.rest.size()) << c.sym;
  }
  // An implementation's target is its body; a record's is its declaration.
  const Named draw = named(a, app, "Shapes", "TB.Draw");
  const auto targets = a.goto_implementation(draw.unit, draw.key, app);
  // Stops the test before the [0] below could read an empty vector.
  ASSERT_EQ(targets->size(), 1u);
  EXPECT_EQ((*targets)[0].text.find("procedure TB.Draw"), 0u) << (*targets)[0].text;
  EXPECT_EQ((*targets)[0].file, g.file("app/Shapes.pas"));
  EXPECT_EQ((*targets)[0].selection_range.start_line, 95u) << "procedure TB.Draw; in the implementation";

  // A key that can be interned but names nothing in the unit gives an empty list, neither an error
  // nor a cancelled result.
  EXPECT_TRUE(a.goto_implementation(draw.unit, a.db().intern_sym_key(wisp::WispText("Shapes.Nothing")), app)->empty());
}

// Only direct supertypes are expected, the ancestor before the interface: TLeaf gives TMiddle and
// IY, but not the TA above TMiddle or the IX above IY. The vectors are compared whole, so the
// order is part of the check.
TEST(AnalysisHost, Supertypes) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  const db::Package app = db::project_package(a.db(), g.app);
  struct Case {
    const char* unit;
    const char* sym;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Shapes", "TB", {"TA", "IX"}},
      {"Shapes", "TC", {"TA", "IX"}},  // an alias shows its type's
      {"Shapes", "TFromGen", {"TGen<T>"}},
      {"Shapes", "IY", {"IX"}},
      {"Shapes", "TLeaf", {"TMiddle", "IY"}},
      {"Shapes", "TA", {}},  // TObject has no location: no item
      {"Shapes", "TRec", {}},
      {"Shapes", "TB.Draw", {"TA.Draw", "IX.Draw"}},
      {"Shapes", "TLeaf.Fill", {"IY.Fill"}},
      {"Shapes", "TA.Plain", {}},
      {"Walkers", "TRunner", {"TB"}},
  };
  for (const Case& c : cases) {
    const Named n = named(a, app, c.unit, c.sym);
    const auto r = a.supertypes(n.unit, n.key);
    ASSERT_FALSE(r.is_cancelled());
    EXPECT_EQ(qualified_names(*r), c.expected) << c.sym;
  }
}

// The package passed to subtypes bounds the search: TCommonBase has one subtype seen from app and
// two seen from tool, though the symbol is found in the same unit name both times.
TEST(AnalysisHost, SubtypesAreSortedByQualifiedNameIgnoringCase) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  const db::Package app = db::project_package(a.db(), g.app);
  const db::Package tool = db::project_package(a.db(), g.tool);
  struct Case {
    db::Package package;
    const char* unit;
    const char* sym;
    std::vector<std::string> expected;
  };
  // TB shows why letter case must be ignored: comparing bytes would put TRunner before beta, since
  // capitals sort ahead of small letters. TA.Draw lists direct overrides only, so
  // TConcreteDraw.Draw is absent there, while goto_implementation, which follows the whole chain,
  // does return it.
  const std::vector<Case> cases = {
      {app, "Shapes", "TB", {"Alpha", "beta", "TRunner", "zeta"}},
      {app, "Shapes", "TA.Draw", {"TAbstractDraw.Draw", "TB.Draw"}},
      // TConcreteDraw lists IX through its ancestor.
      {app, "Shapes", "IX.Draw", {"TA.Draw", "TAbstractDraw.Draw", "TB.Draw", "TConcreteDraw.Draw"}},
      {app, "Shapes", "IX", {"IY", "TAbstractDraw", "TB"}},
      {app, "Common", "TCommonBase", {"TBase"}},
      {tool, "Common", "TCommonBase", {"TBase", "TTool"}},
      {app, "Shapes", "TConcreteDraw", {}},
  };
  for (const Case& c : cases) {
    const Named n = named(a, c.package, c.unit, c.sym);
    const auto r = a.subtypes(n.unit, n.key, c.package);
    ASSERT_FALSE(r.is_cancelled());
    EXPECT_EQ(qualified_names(*r), c.expected) << c.sym;
  }
  EXPECT_TRUE(qualified_name_less("Alpha", "beta"));
  // Compared as bytes this would be false, because "a" is greater than "A"; with case folded the
  // first two letters tie and the shorter name wins.
  EXPECT_TRUE(qualified_name_less("ab", "ABC")) << "a prefix first";
  // Names that differ only in case must be less in neither direction. A sort needs such a strict
  // order, and a comparison that held both ways would make its behaviour undefined.
  EXPECT_FALSE(qualified_name_less("AB", "ab"));
  EXPECT_FALSE(qualified_name_less("ab", "AB"));
}

TEST(AnalysisHost, HierarchyItems) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  db::TypesDb t = a.types();
  const db::Package app = db::project_package(a.db(), g.app);

  // Declared in the interface part, located through the implementation
  // record, which carries the same unit key.
  const types::Sym tb = find_sym(a.db(), app, "Shapes", "TB");
  const auto item = type_hierarchy_item(t, tb);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->unit, db::resolve_unit_name(a.db(), app, "Shapes"));
  EXPECT_EQ(item->qualified_name.view(), "TB");
  EXPECT_EQ(item->range.file, g.file("app/Shapes.pas"));
  EXPECT_EQ(item->range.selection_range.start_line, 20u);
  // The key in the item is the interned form of the symbol's element id, which is what lets
  // symbol_by_key find the symbol again later.
  EXPECT_EQ(a.db().lookup_sym_key(item->key).view(), display::element_id(t, tb));

  // The name is what a type list shows: the type's name with its type
  // parameters. The detail is the enclosing type, or at top level what
  // the declaration says of the type.
  struct Case {
    const char* path;
    const char* name;
    const char* detail;
    // Holds the enclosing types but not the unit: TInner gives "TOuter.TInner" here, while its
    // detail reads "Shapes.TOuter". This is the text the subtype lists are sorted by.
    const char* qualified;
  };
  const Case cases[] = {
      {"TB", "TB", " = class(TA)", "TB"},
      {"TGen", "TGen<T>", " = class(TObject)", "TGen<T>"},
      {"TOuter.TInner", "TInner", "Shapes.TOuter", "TOuter.TInner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto i = type_hierarchy_item(t, find_sym(a.db(), app, "Shapes", c.path));
    ASSERT_TRUE(i);
    EXPECT_EQ(i->name.view(), c.name);
    ASSERT_TRUE(i->detail);
    EXPECT_EQ(i->detail->view(), c.detail);
    EXPECT_EQ(i->qualified_name.view(), c.qualified);
  }

  // A built-in has no source map: no item, one warning.
  support::log::Capture log;
  // TObject is reached as the ancestor type of TA and then through the symbol that declares that
  // type, because the group has no System source in which to look it up by path.
  const types::Sym object = types::ty::declaring_sym(
      t, types::object_def::ancestor(t, types::sym::object_def(t, find_sym(a.db(), app, "Shapes", "TA"))));
  ASSERT_TRUE(object);
  EXPECT_FALSE(type_hierarchy_item(t, object));
  // The capture starts just before this block, so warnings from the lookups further up do not
  // count.
  EXPECT_EQ(log.messages(support::log::Level::Warn).size(), 1u);
  EXPECT_TRUE(log.contains("No location found for symbol: System.TObject"));
}

TEST(AnalysisHost, SymbolKeysEncodeAndDecode) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::Package app = db::project_package(db, g.app);

  const Named tb = named(a, app, "Shapes", "TB");
  const std::string text = encode_symbol_key(db, tb.unit, tb.key);
  // The text form is the package, a colon, the unit, a bar and then the symbol key as interned.
  EXPECT_EQ(text, "App:Shapes|" + std::string(db.lookup_sym_key(tb.key).view()));
  EXPECT_EQ(*a.decode_symbol_key(text), (DecodedSymbolKey{tb.unit, tb.key}));

  // A class of the program's own source decodes to the main unit.
  const Named local = named(a, app, "App", "TLocal");
  EXPECT_EQ(local.unit, db::package_main_source(db, app));
  const DecodedSymbolKey back = *a.decode_symbol_key(encode_symbol_key(db, local.unit, local.key));
  EXPECT_EQ(back, (DecodedSymbolKey{local.unit, local.key}));
  // Closes the circle: the decoded pair has to lead to the very symbol the item was made from, not
  // merely equal the pair that was encoded.
  EXPECT_EQ(symbol_by_key(db, back.unit, back.key), find_sym(db, app, "App", "TLocal"));

  // Common belongs to the global package, in any letter case.
  const Named common = named(a, app, "Common", "TCommonBase");
  const std::string common_text = encode_symbol_key(db, common.unit, common.key);
  // Sixteen characters are the prefix up to and including the bar: 8 for "__GLOBAL", 1 for the
  // colon, 6 for "Common" and 1 for the bar.
  EXPECT_EQ(common_text.substr(0, 16), "__GLOBAL:Common|");
  std::string lower = common_text;
  // Only the 8 letters of the package name change case; the unit and key stay as they were
  // encoded.
  lower.replace(0, 8, "__global");
  EXPECT_EQ(*a.decode_symbol_key(lower), (DecodedSymbolKey{common.unit, common.key}));

  // In turn: no separator at all, no bar, an unknown package, an empty package name, and the
  // global name one letter short. Malformed text is reported by an empty unit in the result, so
  // callers have to test the unit before they use it.
  for (const char* bad : {"App.Shapes.TB", "App:Shapes.TB", "Nope:Shapes|Shapes.TB", ":Shapes|x", "__GLOBA:Common|x"})
    EXPECT_FALSE(a.decode_symbol_key(bad)->unit) << bad;
  // A stale unit name gives a unit without that key.
  const DecodedSymbolKey stale = *a.decode_symbol_key("App:Gone|Gone.TB");
  EXPECT_FALSE(symbol_by_key(db, stale.unit, stale.key));
}

// Every type symbol of the group's units that has an item survives encode
// then decode.
TEST(AnalysisHost, EveryTypeOfTheFixtureSurvivesItsKey) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t = a.types();
  // Counts the types that made the round trip; without it a walk that visits nothing would pass.
  size_t checked = 0;
  for (db::Project p : {g.app, g.tool}) {
    const db::Package package = db::project_package(db, p);
    for (db::UnitModule m : db::package_unit_modules(db, package))
      db::walk_unit_symbols(t, db::unit_module::unit(db, m), [&](types::Sym s) {
        // Continue keeps the walk going past symbols that are not types; stopping here would leave
        // the later ones untested.
        if (!types::kind_is_type(types::sym::kind(t, s))) return db::WalkControl::Continue;
        const auto item = type_hierarchy_item(t, s);
        // A type without a location has no item and therefore no key to test; that is not a
        // failure.
        if (!item) return db::WalkControl::Continue;
        const DecodedSymbolKey d = decode_symbol_key(db, encode_symbol_key(db, item->unit, item->key));
        EXPECT_EQ(d, (DecodedSymbolKey{item->unit, item->key})) << qualified_name(db, s);
        EXPECT_EQ(symbol_by_key(db, d.unit, d.key), s) << qualified_name(db, s);
        ++checked;
        return db::WalkControl::Continue;
      });
  }
  EXPECT_GT(checked, 25u);
}

TEST(AnalysisHost, PositionsAndFiles) {
  FixtureGroup g;
  Analysis a = g.host.snapshot();
  const db::SourceFile shapes = g.file("app/Shapes.pas");
  const db::SourceFile shared = g.file("app/Shared.pas");
  const db::SourceFile common = g.file("lib/Common.pas");

  const auto offset = a.position_offset({g.app, shapes, 2, 3});
  // Two layers are unwrapped here: the outer one tells whether the operation was cancelled, the
  // inner one whether the position exists.
  ASSERT_TRUE(offset->ok());
  EXPECT_EQ(**offset, (source::FileOffset{shapes, 17}));  // "unit Shapes;\n\ninterface"
  const auto past = a.position_offset({g.app, shapes, 1000, 0});
  ASSERT_FALSE(past->ok());
  EXPECT_NE(past->error().message().find("line 1001"), std::string::npos) << past->error().message();
  EXPECT_NE(past->error().message().find("Shapes.pas"), std::string::npos) << past->error().message();
  EXPECT_EQ(*a.file_path(shapes), testing::kGroup + "/app/Shapes.pas");

  struct Case {
    db::SourceFile file;
    // Empty when no project of the group owns the file.
    std::optional<db::Project> owner;
    bool in_tool;
  };
  const Case cases[] = {
      {g.file("app/App.dpr"), g.app, false},
      {shapes, g.app, false},
      {shared, g.app, true},  // in both: the first of the group
      {g.file("tool/Tool.dpr"), g.tool, true},
      {common, std::nullopt, false},  // on the library path: no project's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(*a.find_package_of_file(c.file), c.owner) << *a.file_path(c.file);
    // Asked apart from the owner: Shared.pas is owned by app and still contained in tool.
    EXPECT_EQ(*a.package_contains_file(g.tool, c.file), c.in_tool) << *a.file_path(c.file);
  }
}

// Relations follow edits; an unrelated write re-verifies them.
TEST(AnalysisHost, RelationsFollowEdits) {
  FixtureGroup g;
  const db::SourceFile walkers = g.file("app/Walkers.pas");
  // Takes a fresh snapshot on each call, so it sees the latest write, and drops it on return,
  // because a write to the host waits for open snapshots. The names are copied into strings and
  // outlive it.
  auto subtypes_of = [&](std::string_view path) {
    Analysis a = g.host.snapshot();
    const db::Package app = db::project_package(a.db(), g.app);
    const Named n = named(a, app, "Shapes", path);
    return qualified_names(*a.subtypes(n.unit, n.key, app));
  };
  EXPECT_EQ(subtypes_of("TA"), (std::vector<std::string>{"TAbstractDraw", "TB", "TMiddle", "TOuter.TInner"}));
  EXPECT_EQ(subtypes_of("TB"), (std::vector<std::string>{"Alpha", "beta", "TRunner", "zeta"}));

  // Starts after the two calls above have gathered the relations, so whatever it records comes
  // from the writes that follow.
  support::log::Capture log;
  db::open_files::add(g.host.db(), g.file("tool/Tool.dpr"));
  EXPECT_EQ(subtypes_of("TB"), (std::vector<std::string>{"Alpha", "beta", "TRunner", "zeta"}));
  EXPECT_FALSE(log.contains("Unit type relations:")) << "nothing was gathered again";

  std::string text = db::source_file::text(g.host.db(), walkers);
  // 19 is the length of "TRunner = class(TB)", and the replacement is just as long. If the fixture
  // no longer held that text, find would give npos and replace would throw.
  text.replace(text.find("TRunner = class(TB)"), 19, "TRunner = class(TA)");
  db::source_file::set_text(g.host.db(), walkers, text);
  EXPECT_EQ(subtypes_of("TB"), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_EQ(subtypes_of("TA"),
            (std::vector<std::string>{"TAbstractDraw", "TB", "TMiddle", "TOuter.TInner", "TRunner"}));
  // The capture has been running since before the first write, so this covers both writes at once.
  EXPECT_FALSE(log.contains("Unit type relations: Shapes")) << "only the edited unit is gathered again";
  EXPECT_TRUE(log.contains("Unit type relations: Walkers"));
}

// The cursor's unit stops at the cursor and hands back the analyser's state
// there; without a cursor the parse completes and there is none.
TEST(AnalysisHost, TheUnitAtTheCursor) {
  FixtureGroup g;
  const db::SourceFile shapes = g.file("app/Shapes.pas");
  db::UnitInfo info;
  uint32_t pos = 0;
  {
    Analysis a = g.host.snapshot();
    // The unit info and offset are kept outside the block, because the snapshot has to be gone
    // before set_kibitz writes to the host.
    info = db::resolve_project_file(a.db(), g.app, shapes);
    const std::string& text = db::source_file::text(a.db(), shapes);
    pos = static_cast<uint32_t>(text.find("Result := Self.X"));
    EXPECT_FALSE(a.run_unit_at_cursor(g.app, shapes)->has_value()) << "no cursor";
  }
  g.host.db().set_kibitz(db::Kibitz{db::KibitzMode::Hover, info, {shapes, pos}});
  {
    Analysis a = g.host.snapshot();
    const auto result = a.run_unit_at_cursor(g.app, shapes);
    ASSERT_FALSE(result.is_cancelled());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->mode, sema::KibitzMode::Hover);
    EXPECT_GE((*result)->scopes.size(), 2u) << "the unit and the routine";
  }
  g.host.db().set_kibitz(std::nullopt);
  Analysis a = g.host.snapshot();
  // Clearing the cursor has to take the earlier result away as well, not leave it to be served
  // again.
  EXPECT_FALSE(a.run_unit_at_cursor(g.app, shapes)->has_value());
}

// A write while another thread runs an operation on a snapshot: the
// operation ends "cancelled"; any other fault still unwinds.
TEST(AnalysisHost, CancellationCrossesTheBoundaryByFixedRules) {
  FixtureGroup g;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  // Written by the worker and read here only after join, which orders the two accesses; it needs
  // no atomic.
  Cancellable<int> result = 0;
  // The snapshot is moved into the thread's own closure, so nothing on this side holds it open
  // while the write below waits.
  std::thread worker([&, a = g.host.snapshot()]() mutable {
    result = a.run([&](db::RootDatabase& db) {
      db::package_type_relations(db, db::project_package(db, g.app));
      // Set only after a real query has finished, so that the write meets a body that is certainly
      // running.
      started = true;
      // The loop is left only by unwinding. The return after it is never reached, but it gives the
      // lambda its int result type.
      for (;;) db.unwind_if_cancelled();
      return 1;
    });
    // Also set when the body ends before it reaches started; otherwise the loop below would spin
    // forever.
    finished = true;
  });
  while (!started && !finished) std::this_thread::yield();
  if (!started) {
    // FAIL returns from the test, and destroying a std::thread that is still joinable ends the
    // process, so the join comes first.
    worker.join();
    FAIL() << "the body ended before the write";
  }
  db::open_files::add(g.host.db(), g.file("app/Shapes.pas"));  // waits for the snapshot
  worker.join();
  EXPECT_TRUE(result.is_cancelled());

  Analysis a = g.host.snapshot();
  // The explicit int is needed because the body has no return statement. A panic passes through
  // run as an exception and is not turned into a cancelled result.
  EXPECT_THROW(a.run([](db::RootDatabase&) -> int { support::panic("a fault in the body"); }), support::Panic);
  const db::Package app = db::project_package(a.db(), g.app);
  const Named tb = named(a, app, "Shapes", "TB");
  // After a cancellation and a panic, the host still answers on a new snapshot.
  EXPECT_FALSE(a.subtypes(tb.unit, tb.key, app).is_cancelled());
}

}  // namespace
}  // namespace korvex::analysis
