// The parse queries with the real parser and analyser behind them.

#include "korvex/front/database_front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/symbol_index.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/engine/unwind.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "platform/fs/memory_file_system.h"
#include "support/log/log.h"

namespace korvex::front {
namespace {

using namespace korvex::db;
using wisp::WispText;

const std::string kGroup = std::string(LUMENAR_SOURCE_DIR) + "/korvex/db/testdata/group";

// The database's fixture group on disk: App.dpr names Main and
// helpers\Helpers.pas; Main uses `helpers` (THelper), `Classes` (lib's
// System.Classes through the unit scope, TComponent), `WinTypes` (an alias
// of lib's Windows) and includes Version.inc; its implementation uses
// `Hidden` (lib's hidden.pas). System.Classes uses SysUtils (SysUtils.PAS,
// TTag). No System source: the built-ins stand in.
struct FixtureGroup {
  RootDatabase db = RootDatabase::create();
  std::shared_ptr<DatabaseFrontEnd> fe = install_front_end(db);
  Project app;

  FixtureGroup() {
    EnvOptions env;
    env.platform = env::Platform::Win32;
    env.version = env::CompilerVersion::Delphi12;
    env_options::set(db, env);
    BuildConfiguration c;
    c.name = WispText("Debug");
    c.platform = env::Platform::Win32;
    c.properties.insert_or_assign("DCC_UnitSearchPath", "..\\lib");
    c.properties.insert_or_assign("DCC_Namespace", "System");
    c.properties.insert_or_assign("DCC_UnitAlias", "WinTypes=Windows");
    const SourceFile main = *db.intern_existing_file(kGroup + "/app/App.dpr");
    app = project::create(db, ProjectData{"App", {c}, main, main});
    project_group::set_projects(db, {app});
  }
  SourceFile file(const std::string& rel) { return *db.intern_existing_file(kGroup + "/" + rel); }
  UnitInfo main_unit() { return resolve_project_file(db, app, file("app/Main.pas")); }
  void edit(const std::string& rel, std::string_view from, std::string_view to) {
    std::string text = source_file::text(db, file(rel));
    text.replace(text.find(from), from.size(), to);
    source_file::set_text(db, file(rel), text);
  }
  // The unit of the type of a global variable of `unit`.
  std::string type_unit_of(Unit unit, std::string_view var) {
    TypesDb t(db);
    const types::Sym v = unit::symtable(db, unit).lookup(var, 0);
    if (!v) return "no variable";
    // Types named from other units are resolved by name when read.
    const types::Ty ty = types::ty::resolve_generic_instance_deep(t, types::sym::ty(t, v));
    if (!ty) return "no type";
    const types::Sym type_sym = types::ty::declaring_sym(t, ty);
    const types::Sym owner = type_sym ? types::sym::parent(t, type_sym) : types::Sym();
    return owner ? std::string(types::sym::name_text(t, owner).view()) : "no owner";
  }
};

size_t count(const support::log::Capture& log, std::string_view part) {
  size_t n = 0;
  for (const auto& r : log.records()) n += r.message.find(part) != std::string::npos;
  return n;
}

// Units of a folder "/c" in memory, found through the search path of the
// package without a project.
struct MemoryUnits {
  RootDatabase db;
  Package global;
  std::shared_ptr<DatabaseFrontEnd> fe;
  explicit MemoryUnits(const std::vector<std::pair<std::string, std::string>>& files) : MemoryUnits(units(files)) {}
  // Files of any name and kind, searched for in "/c".
  explicit MemoryUnits(std::shared_ptr<platform::fs::MemoryFileSystem> fs) : db(create(std::move(fs))) {
    fe = install_front_end(db);
    EnvOptions env;
    env.library_paths.search_path = {"/c"};
    env_options::set(db, env);
    global = new_error_package(db, sym_name::intern(db, WispText(kGlobalPackageName)));
  }
  static std::shared_ptr<platform::fs::MemoryFileSystem> units(
      const std::vector<std::pair<std::string, std::string>>& files) {
    auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
    for (const auto& [name, text] : files) fs->add_file("/c/" + name + ".pas", text);
    return fs;
  }
  static RootDatabase create(std::shared_ptr<platform::fs::MemoryFileSystem> fs) {
    DatabaseOptions o;
    o.file_system = std::move(fs);
    o.current_dir = "/";
    return RootDatabase::create(std::move(o));
  }
};

TEST(FrontEnd, TheFixtureGroupResolvesAndIsAnalysed) {
  FixtureGroup g;
  support::log::Capture log;
  const UnitInfo info = g.main_unit();
  const Unit unit = unit_of(g.db, info);
  EXPECT_EQ(count(log, "Parsing unit 'Main' ("), 1u);
  EXPECT_EQ(count(log, "Parsing unit "), 1u) << "a used unit is parsed when a name is looked up in it";
  EXPECT_FALSE(log.contains("Parsing unit impl")) << "the interface alone until the implementation is asked for";
  EXPECT_FALSE(log.contains("Parser panic location"));

  // Declarations of used units, named in another letter case, through a
  // unit scope and an alias, and of an include file.
  EXPECT_EQ(g.type_unit_of(unit, "Current"), "Helpers");
  EXPECT_EQ(g.type_unit_of(unit, "Owner"), "System.Classes");
  EXPECT_EQ(count(log, "Parsing unit 'Helpers' ("), 1u);
  EXPECT_EQ(count(log, "Parsing unit 'System.Classes' ("), 1u);
  EXPECT_TRUE(unit::symtable(g.db, unit).lookup("Version", 0)) << "declared by Version.inc";
  ASSERT_TRUE(unit::source_map(g.db, unit).has_value());
  ASSERT_EQ(unit::source_map(g.db, unit)->includes().size(), 1u);
  EXPECT_EQ(unit::used_units(g.db, unit).size(), 5u) << "System, SysInit and the three of the uses clause";
  EXPECT_FALSE(log.contains("Parsing unit impl"));

  const UnitModule module = module_of(g.db, unit);
  EXPECT_EQ(count(log, "Parsing unit impl 'Main' ("), 1u);
  EXPECT_EQ(count(log, "Parsing unit 'hidden' ("), 1u) << "HiddenValue is looked up in it";
  const Unit impl = unit_module::unit(g.db, module);
  EXPECT_TRUE(unit::symtable(g.db, impl).lookup("Counter", 0)) << "declared in the implementation part";
  EXPECT_FALSE(unit::symtable(g.db, unit).lookup("Counter", 0));
  EXPECT_EQ(unit::intf(g.db, impl), unit);
  EXPECT_EQ(g.fe->diagnostics(), 0u);
}

// Only what read an edited file is parsed again.
TEST(FrontEnd, AnEditReparsesOnlyWhatDependsOnIt) {
  FixtureGroup g;
  const UnitInfo info = g.main_unit();
  (void)module_of(g.db, unit_of(g.db, info));
  EXPECT_EQ(g.type_unit_of(unit_of(g.db, info), "Current"), "Helpers");
  support::log::Capture log;

  // hidden.pas is read by Main's implementation only.
  g.edit("lib/hidden.pas", "HiddenValue = 2", "HiddenValue = 3");
  (void)unit_of(g.db, info);
  EXPECT_EQ(count(log, "Parsing unit "), 0u) << "Main's interface is still valid";
  (void)module_of(g.db, unit_of(g.db, info));
  EXPECT_EQ(count(log, "Parsing unit 'hidden' ("), 1u);
  EXPECT_EQ(count(log, "Parsing unit impl 'Main' ("), 1u);
  EXPECT_EQ(count(log, "Parsing unit 'Main' ("), 0u);

  // Helpers is read when Current's type is resolved, by nobody's parse.
  log.clear();
  g.edit("app/helpers/Helpers.pas", "procedure Run;", "procedure Run; procedure Stop;");
  (void)module_of(g.db, unit_of(g.db, info));
  EXPECT_EQ(count(log, "Parsing unit "), 0u);
  EXPECT_EQ(g.type_unit_of(unit_of(g.db, info), "Current"), "Helpers");
  EXPECT_EQ(count(log, "Parsing unit 'Helpers' ("), 1u);
  EXPECT_EQ(count(log, "Parsing unit "), 1u);

  // Main itself: its head and then its body.
  log.clear();
  g.edit("app/Main.pas", "Owner: TComponent;", "Owner: TComponent; Spare: Integer;");
  const Unit unit = unit_of(g.db, info);
  EXPECT_TRUE(unit::symtable(g.db, unit).lookup("Spare", 0));
  EXPECT_EQ(count(log, "Parsing unit 'Main' ("), 1u);
  EXPECT_EQ(count(log, "Parsing unit "), 1u);
}

// The project information read from the main source is compared when the
// source is read again: an equal value keeps its revision, so the project's
// unit list is not computed again.
TEST(FrontEnd, AnEqualProjectInfoIsBackdated) {
  FixtureGroup g;
  const Package pkg = project_package(g.db, g.app);
  const UnitInfo main_source = package_main_source(g.db, pkg);
  (void)package_units(g.db, pkg);
  auto changed_at = [&] {
    return g.db.storage()
        .query(engine::Query::parse_project_info)
        .get_memo<ProjectInfo>(engine::as_id(main_source))
        ->revisions.changed_at;
  };
  const engine::Revision before = changed_at();
  support::log::Capture log;
  g.edit("app/App.dpr", "begin\nend.", "begin\n  { nothing }\nend.");
  EXPECT_EQ(package_units(g.db, pkg).map.size(), 2u);
  EXPECT_TRUE(log.contains("Parsing project info: program 'App'")) << "the edited source is read again";
  EXPECT_EQ(changed_at().value, before.value) << "equal project information keeps its revision";

  g.edit("app/App.dpr", "  Main in 'Main.pas',\n", "");
  EXPECT_EQ(package_units(g.db, pkg).map.size(), 1u);
  EXPECT_GT(changed_at().value, before.value);
}

// The cursor parse stops with the analyser's scopes there: in the body
// resumed from the ordinary head (of an open file too, whose head keeps a
// tree), and in the interface from a head of its own.
TEST(FrontEnd, ACodeInsightStopCarriesTheAnalysersScopes) {
  struct Case {
    const char* what;
    const char* word;  // the cursor goes right after its first identifier
    size_t ident_len;
    bool open;
    size_t min_scopes;
  };
  const Case cases[] = {
      {"in a routine body", "Counter := 1", 7, false, 2},
      {"in a routine body of an open file", "Counter := 1", 7, true, 2},
      {"in the interface", "THelper;", 7, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureGroup g;
    const UnitInfo info = g.main_unit();
    const SourceFile main = g.file("app/Main.pas");
    if (c.open) open_files::add(g.db, main);
    const UnitModule module = unit_module_of(g.db, info);
    const std::string& text = source_file::text(g.db, main);
    ASSERT_NE(text.find(c.word), std::string::npos);
    const auto pos = static_cast<uint32_t>(text.find(c.word) + c.ident_len);
    g.db.set_kibitz(Kibitz{KibitzMode::Hover, info, {main, pos}});
    {
      RootDatabase snap = g.db.snapshot();
      try {
        (void)cursor_parse(snap, info);
        ADD_FAILURE() << "no stop";
      } catch (const KibitzResult& r) {
        EXPECT_EQ(r.mode, sema::KibitzMode::Hover);
        EXPECT_GE(r.scopes.size(), c.min_scopes);
        EXPECT_EQ(r.current_scope, r.scopes.size());
        EXPECT_TRUE(r.context.sym) << "the identifier before the cursor";
      }
    }
    g.db.set_kibitz(std::nullopt);
    EXPECT_EQ(unit_module_of(g.db, info), module) << "the ordinary parse is untouched";
    EXPECT_EQ(syntax_tree(g.db, module).has_value(), c.open);
  }
}

// An open file is parsed with a syntax tree; the body continues the tree
// the head began, so the tree covers the whole file.
TEST(FrontEnd, AnOpenFileGetsTheWholeSyntaxTree) {
  FixtureGroup g;
  const UnitInfo info = g.main_unit();
  const SourceFile main = g.file("app/Main.pas");
  EXPECT_FALSE(syntax_tree(g.db, unit_module_of(g.db, info)).has_value());
  open_files::add(g.db, main);
  const std::optional<syntax::SyntaxTree>& tree = syntax_tree(g.db, unit_module_of(g.db, info));
  ASSERT_TRUE(tree.has_value());
  const std::string_view text = source_file::text(g.db, main);
  // Positions of the main file are its offsets plus one.
  uint32_t first = UINT32_MAX, last = 0;
  for (const auto& e : tree->events())
    if (const auto* t = std::get_if<syntax::TokenEvent>(&e); t && t->start < 0x80000000u) {
      first = std::min(first, t->start);
      last = std::max(last, t->start + t->length);
    }
  EXPECT_EQ(first, 1u) << "from the first token";
  EXPECT_EQ(last, text.size() + 1) << "to the end of the file";
  open_files::close_document(g.db, main);
  EXPECT_FALSE(syntax_tree(g.db, unit_module_of(g.db, info)).has_value());
}

// Interfaces that use each other and look names up in each other: each
// unit is analysed, the one that closes the circle without the other.
TEST(FrontEnd, InterfacesThatUseEachOther) {
  MemoryUnits m({{"A", "unit A; interface uses B; const CA = CB + 1; implementation end."},
                 {"B", "unit B; interface uses A; const CB = 1; CB2 = CA; implementation end."}});
  RootDatabase& db = m.db;
  const Package global = m.global;
  support::log::Capture log;
  const Unit a = unit_of(db, resolve_unit_name(db, global, "A"));
  EXPECT_TRUE(unit::symtable(db, a).lookup("CA", 0));
  EXPECT_TRUE(log.contains("Circular unit reference to 'A' from 'B'"));
  const Unit b = unit_of(db, resolve_unit_name(db, global, "B"));
  EXPECT_TRUE(unit::symtable(db, b).lookup("CB2", 0));
  EXPECT_NO_THROW((void)module_of(db, b)) << "the implementation may use the other unit";
}

// The member table of a namespace type (the first segments of a dotted unit
// name) lives as long as the type's records: the tables of a parse that ran
// again go once its old records are freed, however long the session.
TEST(FrontEnd, NamespaceTablesGoWithTheirTypes) {
  MemoryUnits m({{"A", "unit A; interface uses Sys.Util; const X = 1; implementation end."},
                 {"Sys.Util", "unit Sys.Util; interface implementation end."}});
  RootDatabase& db = m.db;
  TypesDb t(db);
  auto table = [&] {
    const Unit a = unit_of(db, resolve_unit_name(db, m.global, "A"));
    const types::Sym sys = unit::uses_table(db, a).lookup("Sys", 0);
    EXPECT_TRUE(sys);
    const auto& members = std::get<types::ty_data::Members>(types::ty::data(t, types::sym::ty(t, sys)));
    EXPECT_TRUE(members.table && members.table->lookup("Util", 0));
    return std::weak_ptr<const types::SymTable>(members.table);
  };
  const std::weak_ptr<const types::SymTable> first = table();
  const SourceFile a = *db.intern_existing_file("/c/A.pas");
  source_file::set_text(db, a, "unit A; interface uses Sys.Util; const X = 2; implementation end.");
  const std::weak_ptr<const types::SymTable> second = table();
  EXPECT_FALSE(second.expired());
  source_file::set_text(db, a, "unit A; interface uses Sys.Util; const X = 3; implementation end.");
  EXPECT_TRUE(first.expired());
  (void)table();
  source_file::set_text(db, a, "unit A; interface uses Sys.Util; const X = 4; implementation end.");
  EXPECT_TRUE(second.expired());
}

// An include file that is found but cannot be read is reported where it is
// included; an empty one is not a failure.
TEST(FrontEnd, AnUnreadableIncludeIsAReadError) {
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  fs->add_file("/c/A.pas", "unit A; interface {$I Dir.inc} {$I Empty.inc} const X = 1; implementation end.");
  fs->add_dir("/c/Dir.inc");
  fs->add_file("/c/Empty.inc", "");
  MemoryUnits units(fs);
  RootDatabase& db = units.db;
  support::log::Capture log;
  const Unit a = unit_of(db, resolve_unit_name(db, units.global, "A"));
  EXPECT_TRUE(unit::symtable(db, a).lookup("X", 0));
  // The database spells paths of the in-memory file system its own way.
  ASSERT_EQ(count(log, "x2041 Read error on '"), 1u);
  for (const auto& r : log.records()) {
    if (r.message.find("x2041") != std::string::npos) {
      EXPECT_TRUE(r.message.ends_with("Dir.inc'")) << r.message;
    }
  }
  EXPECT_EQ(units.fe->diagnostics(), 1u);
}

// Names are read from the text they are written in while the parse moves
// between a unit's own text and its include files, in the head and in the
// body (read from the file, not from an editor's head text).
TEST(FrontEnd, NamesComeFromTheirOwnTextAcrossIncludes) {
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  fs->add_file("/c/A.pas",
               "unit A; interface const MainFirst = 1; {$I One.inc} const MainSecond = IncOne; {$I Two.inc}\n"
               "{$I One2.inc} const MainThird = IncTwo;\n"
               "implementation const BodyFirst = 4; {$I Body.inc} const BodySecond = IncBody; end.");
  fs->add_file("/c/One.inc", "const IncOne = 2;");
  fs->add_file("/c/Two.inc", "const IncTwo = MainSecond;");
  fs->add_file("/c/One2.inc", "const IncOneAgain = IncOne;");
  fs->add_file("/c/Body.inc", "const IncBody = BodyFirst;");
  MemoryUnits units(fs);
  RootDatabase& db = units.db;
  const Unit a = unit_of(db, resolve_unit_name(db, units.global, "A"));
  for (const char* name : {"MainFirst", "IncOne", "MainSecond", "IncTwo", "IncOneAgain", "MainThird"})
    EXPECT_TRUE(unit::symtable(db, a).lookup(name, 0)) << name;
  const Unit impl = unit_module::unit(db, module_of(db, a));
  for (const char* name : {"BodyFirst", "IncBody", "BodySecond"})
    EXPECT_TRUE(unit::symtable(db, impl).lookup(name, 0)) << name;
  EXPECT_EQ(units.fe->diagnostics(), 0u) << "every name used was found";
}

// A type nested in a used unit's generic, named through an instance.
TEST(FrontEnd, ATypeNestedInAUsedGenericInstance) {
  MemoryUnits m({{"B",
                  "unit B; interface type TList<T> = class type TEnumerator = class FCur: T; "
                  "property Current: T read FCur; end; end; implementation end."},
                 {"A", "unit A; interface uses B; var E: TList<Integer>.TEnumerator; I: Integer; implementation end."}});
  RootDatabase& db = m.db;
  const Unit a = unit_of(db, resolve_unit_name(db, m.global, "A"));
  TypesDb t(db);
  auto var_type = [&](std::string_view name) {
    const types::Sym v = unit::symtable(db, a).lookup(name, 0);
    return v ? types::ty::resolve_generic_instance_deep(t, types::sym::ty(t, v)) : types::Ty();
  };
  const types::Ty e = var_type("E");
  ASSERT_TRUE(e);
  EXPECT_EQ(types::sym::name_text(t, types::ty::declaring_sym(t, e)).view(), "TEnumerator");
  const auto args = types::type_args::items(t, types::ty::type_args(t, e));
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(types::ty::resolve_generic_instance_deep(t, args[0]), var_type("I"));
}

// An edit of an open unit after its `implementation` parses no head again,
// neither its own nor a dependent's: the head read only the text before it.
// What the edited body declares still moves with the edit. An edit of the
// interface parses both heads again.
TEST(FrontEnd, ABodyEditParsesNoHeadAgain) {
  const std::string a_text =
      "unit A;\ninterface\nconst CA = 1;\nfunction Twice(X: Integer): Integer;\nprocedure Run;\n"
      "implementation\nprocedure Run;\nbegin\nend;\n\nfunction Twice(X: Integer): Integer;\nbegin\n"
      "  Result := X * 2;\nend;\n\nend.\n";
  const std::string b_text =
      "unit B;\ninterface\nuses A;\nconst CB = CA + 1;\nimplementation\nprocedure Go;\nbegin\n  Run;\n"
      "  if Twice(CB) > 0 then Run;\nend;\nend.\n";
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    size_t heads;  // head parses of A and of B
  };
  const Case cases[] = {
      {"lines added inside a routine body", "begin\nend;", "begin\n  Run;\n\n  Run;\nend;", 0},
      {"a routine added to the implementation", "\nend.", "procedure Extra;\nbegin\nend;\n\nend.", 0},
      {"lines removed before a routine", "end;\n\nfunction Twice", "end;\nfunction Twice", 0},
      {"a constant of the interface changed", "CA = 1;", "CA = 2;", 1},
      {"a routine added to the interface", "procedure Run;\nimpl", "procedure Run;\nprocedure Stop;\nimpl", 1},
  };
  // The lines of the first and the last `function Twice` of a text.
  auto twice_lines = [](const std::string& text) {
    auto line_of = [&](size_t at) { return static_cast<uint32_t>(std::count(text.begin(), text.begin() + at, '\n')); };
    return std::pair{line_of(text.find("function Twice")), line_of(text.rfind("function Twice"))};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryUnits m({{"A", a_text}, {"B", b_text}});
    RootDatabase& db = m.db;
    const UnitInfo a = resolve_unit_name(db, m.global, "A");
    const UnitInfo b = resolve_unit_name(db, m.global, "B");
    // Open in an editor, as every edited file is.
    const SourceFile file = unit_info::source_file(db, a);
    source_file::set_text(db, file, a_text);
    (void)module_of(db, unit_of(db, b));
    (void)module_of(db, unit_of(db, a));
    const Unit a_before = unit_of(db, a), b_before = unit_of(db, b);

    std::string edited = a_text;
    ASSERT_NE(edited.find(c.from), std::string::npos);
    edited.replace(edited.find(c.from), std::string_view(c.from).size(), c.to);
    support::log::Capture log;
    source_file::set_text(db, file, edited);
    (void)module_of(db, unit_of(db, b));
    const Unit impl = unit_module::unit(db, module_of(db, unit_of(db, a)));
    EXPECT_EQ(count(log, "Parsing unit 'A' ("), c.heads);
    EXPECT_EQ(count(log, "Parsing unit 'B' ("), c.heads);
    EXPECT_EQ(count(log, "Parsing unit impl 'A' ("), 1u);
    EXPECT_EQ(count(log, "Parsing unit impl 'B' ("), c.heads);
    EXPECT_EQ(unit_of(db, a) == a_before, c.heads == 0);
    EXPECT_EQ(unit_of(db, b) == b_before, c.heads == 0);
    EXPECT_EQ(m.fe->diagnostics(), 0u);

    // Where a search or a definition sends the client: the declaration in
    // the interface and the routine in the edited body.
    const auto [decl_line, body_line] = twice_lines(edited);
    bool found = false;
    for (const SymbolEntry& e : unit_symbol_index(db, impl).entries) {
      if (e.name.view() != "Twice") continue;
      found = true;
      EXPECT_EQ(e.earliest_location.range.start_line, decl_line);
      EXPECT_EQ(e.latest_location.range.start_line, body_line);
      EXPECT_EQ(e.latest_location.file, file);
    }
    EXPECT_TRUE(found);
    ASSERT_TRUE(unit::source_map(db, impl).has_value());
    EXPECT_EQ(unit::source_map(db, impl)->main_len(), edited.size()) << "the body maps the whole text";
  }
}

// Where a unit's head is guessed to end: after the first `implementation`
// that is a keyword outside comments, strings and conditional blocks.
TEST(FrontEnd, TheGuessedEndOfAHead) {
  // "@" marks the keyword found; without one, none is.
  const char* const cases[] = {
      "unit A; interface @implementation end.",
      "unit A; interface { implementation } (* implementation *) // implementation\n@IMPLEMENTATION end.",
      "unit A; interface const S = 'implementation'; @implementation",
      "unit A; interface var &implementation, implementations: Integer; @implementation",
      "unit A; interface {$IFDEF X} implementation {$ELSE} implementation {$ENDIF} @implementation",
      "unit A; interface (*$IF X*) implementation (*$IFEND*) {$I a.inc} @implementation",
      "unit A; interface {$ENDIF} implementation",
      "unit A; interface {$ELSE} implementation",
      "unit A; interface {$IFDEF X} implementation",
      "unit A; interface { implementation",
      "",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::string text = c;
    std::optional<size_t> expected;
    if (const size_t at = text.find('@'); at != std::string::npos) {
      text.erase(at, 1);
      expected = at + std::string_view("implementation").size();
    }
    EXPECT_EQ(guess_head_end(text), expected);
  }
}

// A head that goes on past its guessed end (an included file opened a
// conditional block around the guess) is parsed again over the whole text,
// with what the whole text declares.
TEST(FrontEnd, AHeadPastItsGuessedEndIsParsedWhole) {
  const std::string text =
      "unit A; interface {$I Open.pas} implementation {$ENDIF} const Y = 2; implementation const Z = 3; end.";
  MemoryUnits m({{"A", text}, {"Open", "{$IFDEF NEVER}"}});
  const UnitInfo a = resolve_unit_name(m.db, m.global, "A");
  source_file::set_text(m.db, unit_info::source_file(m.db, a), text);
  support::log::Capture log;
  const Unit unit = unit_of(m.db, a);
  EXPECT_TRUE(log.contains("ends past its guessed end"));
  EXPECT_TRUE(unit::symtable(m.db, unit).lookup("Y", 0));
  const Unit impl = unit_module::unit(m.db, module_of(m.db, unit));
  EXPECT_TRUE(unit::symtable(m.db, impl).lookup("Z", 0));
  EXPECT_FALSE(unit::symtable(m.db, unit).lookup("Z", 0));
}

// Several threads, each on its own snapshot, ask for the same units.
TEST(FrontEnd, UnitsParsedOnSeveralThreads) {
  FixtureGroup g;
  const UnitInfo info = g.main_unit();
  (void)package_units(g.db, project_package(g.db, g.app));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&failures, snap = g.db.snapshot(), info]() mutable {
      try {
        (void)module_of(snap, unit_of(snap, info));
      } catch (...) {
        ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(g.type_unit_of(unit_of(g.db, info), "Current"), "Helpers");
}

// Odd but possible sources: each unit is analysed to its end with
// diagnostics at most, never a failed query.
TEST(FrontEnd, OddSourcesAreAnalysedWithoutFailing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, text; the first is asked for
  } cases[] = {
      {"uses itself", {{"A", "unit A; interface uses A; implementation uses A; end."}}},
      {"dotted names over a unit name",
       {{"A", "unit A; interface uses B, B.C, B.C.D, System.System; const X = Y; implementation end."},
        {"B", "unit B; interface const Y = 1; implementation end."},
        {"B.C", "unit B.C; interface implementation end."}}},
      {"header names another unit", {{"A", "unit Z; interface const Q = 1; implementation end."}}},
      {"empty file", {{"A", ""}}},
      {"not Pascal", {{"A", std::string("\x01\xff\xfe{$I A.pas}(*", 10) + "\nbegin end."}}},
      {"includes itself", {{"A", "unit A; interface {$I A.pas} implementation end."}}},
      {"implementation reaches back",
       {{"A", "unit A; interface const CA = 1; implementation uses B; const D = CB; end."},
        {"B", "unit B; interface uses A; const CB = CA + 1; implementation end."}}},
      {"a used unit with more type parameters than fit",
       {{"A", "unit A; interface uses B; const W = CB; implementation end."},
        {"B", [] {
           std::string params;
           for (int i = 0; i < 300; ++i) params += (i ? ", P" : "P") + std::to_string(i);
           return "unit B; interface type TBig<" + params + "> = class end; const CB = 1; implementation end.";
         }()}}},
      {"attributes before exports and labels (found by fuzzing)",
       {{"A", "unit A; interface implementation [X] exports P; [Y] label L; [Z] procedure P; begin end; end."}}},
      {"a used unit that does not parse",
       {{"A", "unit A; interface uses B; var V: TB; const W = CB; implementation end."},
        {"B", "unit B; interface type TB = class(; const CB = ; implementation"}}},
  };
  for (const Case& c : cases) {
    MemoryUnits m(c.files);
    RootDatabase& db = m.db;
    const Package global = m.global;
    for (const auto& [name, text] : c.files) {
      try {
        const Unit u = unit_of(db, resolve_unit_name(db, global, name));
        (void)module_of(db, u);
        TypesDb t(db);
        for (const auto& entry : unit::symtable(db, u))
          (void)types::ty::resolve_generic_instance_deep(t, types::sym::ty(t, entry.value));
      } catch (const support::Panic& p) {
        ADD_FAILURE() << c.name << " / " << name << ": " << p.message;
      } catch (const engine::CycleError&) {
        ADD_FAILURE() << c.name << " / " << name << ": cycle";
      }
    }
  }
}

// A routine written inside a `$IF` expression is no routine: a body the
// code-insight parse skims must not start a second read-ahead from inside
// the directive (found by fuzzing; it panicked or never ended).
TEST(FrontEnd, ARoutineInsideAConditionalExpressionIsAnError) {
  const std::string cases[] = {
      "unit A; interface implementation procedure P; begin {$if function F: Integer; begin end} {$ifend} end; end.",
      "program A; begin n; {$if function F: Integer; begin end} {$ifend} end.",
      "unit A; interface implementation procedure P; begin n; {$if not(function F(const X: Integer): Integer; begin "
      "end)} {$ifend} end; end.",
      std::string("{\n   \x00\x00\x00\x95" "a}\n\nPr\x1d\x00  begin\n n;\n{$if\n    function  Bee@\x00\x00\x00T\xfe\xff\xffnd.\n", 63),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    MemoryUnits m({{"A", text}});
    const UnitInfo info = resolve_unit_name(m.db, m.global, "A");
    const SourceFile file = unit_info::source_file(m.db, info);
    // The last case stopped with its cursor at 202/255 of the text.
    for (const size_t at : {size_t{0}, text.size() * 202 / 255, text.size()}) {
      const auto pos = static_cast<uint32_t>(at);
      m.db.set_kibitz(Kibitz{KibitzMode::Hover, info, {file, pos}});
      {
        RootDatabase snap = m.db.snapshot();
        try {
          (void)cursor_parse(snap, info);
        } catch (const KibitzResult&) {
        } catch (const support::Panic& p) {
          ADD_FAILURE() << "cursor at " << pos << ": " << p.message;
        }
      }
      m.db.set_kibitz(std::nullopt);
    }
    try {
      (void)module_of(m.db, unit_of(m.db, info));
    } catch (const support::Panic& p) {
      ADD_FAILURE() << p.message;
    }
  }
}

}  // namespace
}  // namespace korvex::front
