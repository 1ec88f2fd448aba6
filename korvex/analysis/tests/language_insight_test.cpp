// Code insight that follows the language on the fixture in
// testdata/language: overloads as the compiler ranks them, forward
// declarations, parameters, include files, recovery after syntax errors,
// completion's visibility and class context, and subtypes in packages that
// require the active one.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "korvex/analysis/hierarchy_item.h"
#include "korvex/analysis/tests/docs_run.h"
#include "korvex/analysis/tests/fixture.h"
#include "korvex/analysis/tests/insight_fixture.h"
#include "support/core/name_hash.h"

namespace korvex::analysis {
namespace {

using testing::Insight;

const std::string kLanguageDir = std::string(LUMENAR_TESTDATA_DIR) + "/language/";

// The Lang program with the fixture's System unit on the library path.
struct Language : Insight {
  Language() : Insight(kLanguageDir, "Lang", {kLanguageDir + "lib"}) {}

  // The offset of (line, column), both 0-based, moved to the end of the
  // identifier there, as the language server does for these requests.
  uint32_t cursor(db::SourceFile f, uint32_t line, uint32_t column) {
    const std::string t = text(f);
    size_t at = 0;
    for (uint32_t l = 0; l < line; ++l) at = t.find('\n', at) + 1;
    at += column;
    while (at < t.size() && (std::isalnum(static_cast<unsigned char>(t[at])) || t[at] == '_')) ++at;
    return static_cast<uint32_t>(at);
  }
};

std::string file_name(Insight& g, db::SourceFile f) {
  if (!f) return "";
  Analysis a = g.host.snapshot();
  const std::string& path = db::source_file::path(a.db(), f);
  return path.substr(path.rfind('/') + 1);
}

// Positions checked by hand against the fixture's text: the file, the line
// and column (0-based) of an identifier's first character, the request,
// and where its one target starts (file and 0-based line of the name).
TEST(LanguageInsight, HandCheckedPositions) {
  struct Case {
    const char* file;
    uint32_t line, column;
    db::KibitzMode mode;
    const char* target_file;
    uint32_t target_line;
    const char* what;
  };
  using M = db::KibitzMode;
  const Case cases[] = {
      // Overloads: calls without parentheses, the set across the ancestors,
      // exact arity before default values, an instance before a class
      // reference.
      {"Calls.pas", 41, 20, M::Definition, "Shapes.pas", 15, "TCircle.Create: inherited, no overload of its own"},
      {"Calls.pas", 42, 21, M::Definition, "Shapes.pas", 15, "TNodeList.Create: the ancestors' parameterless one"},
      {"Calls.pas", 43, 22, M::Definition, "Shapes.pas", 15, "TOwnedList.Create: exact arity over a default"},
      {"Shapes.pas", 82, 12, M::Definition, "Shapes.pas", 15, "inherited Create past TList<T>.Create(ACapacity)"},
      {"Shapes.pas", 87, 12, M::Definition, "Shapes.pas", 15, "inherited Create beside a default-valued one"},
      {"Calls.pas", 44, 2, M::Definition, "Calls.pas", 11, "Put(Times): Put(A) before Put(A; B = 0)"},
      {"Calls.pas", 50, 6, M::Definition, "Calls.pas", 12, "Put(Times, Times): only the two-parameter one fits"},
      {"Calls.pas", 45, 2, M::Definition, "Calls.pas", 15, "KindName(Circle): the instance overload"},
      {"Calls.pas", 46, 2, M::Definition, "Calls.pas", 16, "KindName(TCircle): the class-reference overload"},
      // Forward declarations: the full declaration.
      {"Calls.pas", 38, 9, M::Definition, "Shapes.pas", 28, "IList<Integer> declared forward first"},
      {"Calls.pas", 47, 2, M::TypeDefinition, "Shapes.pas", 28, "type of Items"},
      {"Calls.pas", 47, 8, M::Definition, "Shapes.pas", 29, "IList<T>.Add"},
      // Parameters: the implementing heading in scope.
      {"Calls.pas", 52, 2, M::Definition, "Calls.pas", 33, "Shape in the method body"},
      {"Calls.pas", 50, 10, M::Definition, "Calls.pas", 33, "Times captured by an anonymous method"},
      {"Calls.pas", 33, 40, M::Definition, "Calls.pas", 33, "the implementing heading's own parameter"},
      {"Calls.pas", 10, 20, M::Definition, "Calls.pas", 10, "a parameter of the class's declaration"},
      {"Calls.pas", 52, 8, M::Definition, "Shapes.pas", 16, "Shape.Draw"},
      // After syntax errors: a stray `@@` in the class, `constref`, a body
      // without its `end`.
      {"Broken.pas", 25, 2, M::Definition, "Broken.pas", 10, "a member declared after the stray text"},
      {"Broken.pas", 23, 33, M::Definition, "Broken.pas", 23, "a constref parameter"},
      {"Broken.pas", 40, 4, M::Definition, "Broken.pas", 15, "inside the body that lacks its end"},
      {"Broken.pas", 45, 2, M::Definition, "Broken.pas", 14, "a routine after that body"},
      // Include files: read as part of the unit that includes them.
      {"ListBody.inc", 2, 2, M::Definition, "Listing.pas", 8, "Count in an included method body"},
      {"ListBody.inc", 8, 2, M::Definition, "Listing.pas", 7, "Clear in an included method body"},
      // Arguments of generic-instance types: a class, a record and a
      // dynamic array instance, also for a generic method's own parameters.
      {"Seqs.pas", 77, 2, M::Definition, "Seqs.pas", 15, "Put(S, 0): S is a TSeq<Integer>"},
      {"Seqs.pas", 78, 2, M::Definition, "Seqs.pas", 17, "Pack(Box, 0): Box is a TBox<Integer>"},
      {"Seqs.pas", 79, 2, M::Definition, "Seqs.pas", 19, "Move(Values, 0, 1, 2): four arguments, TArray<Integer> first"},
      {"Seqs.pas", 80, 10, M::Definition, "Seqs.pas", 25, "Copy<Integer>(Values, 0, 1, 2)"},
      {"Seqs.pas", 81, 10, M::Definition, "Seqs.pas", 25, "Copy(Values, 0, 1, 2): T from the argument"},
      // An override keeps its ancestor's other overloads in the set.
      {"Bases.pas", 91, 2, M::Definition, "Bases.pas", 7, "Create; in an override of the other overload"},
      {"Bases.pas", 168, 16, M::Definition, "Bases.pas", 7, "TDerived.Create: the inherited parameterless one"},
      {"Bases.pas", 96, 12, M::Definition, "Bases.pas", 7, "inherited Create past an override of the other overload"},
      {"Bases.pas", 118, 2, M::Definition, "Bases.pas", 40, "Create; in a generic list's Create(Values)"},
      {"Bases.pas", 123, 12, M::Definition, "Bases.pas", 40, "inherited Create in a generic descendant"},
      {"Bases.pas", 128, 2, M::Definition, "Bases.pas", 46, "Create; beside the class's own parameterless one"},
      {"Bases.pas", 133, 2, M::Definition, "Bases.pas", 40, "Create; of the generic ancestor"},
      // A routine declared only in the implementation part, in its own body.
      {"Bases.pas", 154, 4, M::Definition, "Bases.pas", 151, "Descend(K - 1): a call of itself"},
      {"Bases.pas", 159, 2, M::Definition, "Bases.pas", 157, "Total := 1: its result by name"},
      {"Bases.pas", 161, 17, M::Definition, "Bases.pas", 157, "Total(K - 1): a call of itself"},
      {"Bases.pas", 169, 2, M::Definition, "Bases.pas", 151, "Descend(2) in another routine"},
      // The unit part of a qualified name: the unit.
      {"Measures.pas", 8, 22, M::Definition, "Geo.Units.pas", 0, "Units in Geo.Units.TMeasure"},
      {"Measures.pas", 8, 18, M::Definition, "Geo.Units.pas", 0, "Geo in Geo.Units.TMeasure"},
      {"Measures.pas", 8, 28, M::Definition, "Geo.Units.pas", 5, "TMeasure in Geo.Units.TMeasure"},
      {"Measures.pas", 20, 15, M::Definition, "Geo.Units.pas", 0, "Units in Geo.Units.Metres(1)"},
      // A unit named in the interface's uses clause before a used unit's
      // declaration of the same name (Rulers.Shapes), in either part.
      {"Measures.pas", 11, 19, M::Definition, "Shapes.pas", 0, "Shapes in the interface: the unit"},
      {"Measures.pas", 21, 11, M::Definition, "Shapes.pas", 0, "Shapes in the implementation: the unit"},
      {"Measures.pas", 21, 18, M::Definition, "Shapes.pas", 7, "TShape in Shapes.TShape.Count"},
  };
  Language g;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << ":" << c.line << ":" << c.column << " " << c.what);
    const db::SourceFile f = g.file(c.file);
    const std::vector<NavTarget> targets = g.definition(f, g.cursor(f, c.line, c.column), c.mode);
    EXPECT_EQ(targets.size(), 1u);
    if (targets.size() != 1) continue;
    EXPECT_EQ(file_name(g, targets[0].file), c.target_file) << targets[0].text;
    EXPECT_EQ(targets[0].selection_range.start_line, c.target_line) << targets[0].text;
  }
}

// The hover names the declaration the overload resolution chose, with the
// type that holds it, and writes generic instances with their arguments.
TEST(LanguageInsight, HoverShowsTheChosenOverload) {
  struct Case {
    const char* file;
    uint32_t line, column;
    const char* shown;
  };
  const Case cases[] = {
      {"Calls.pas", 42, 21, "constructor TShape.Create"},
      {"Calls.pas", 44, 2, "procedure TPainter.Put(A: Integer)"},
      {"Calls.pas", 45, 2, "function KindName(S: TShape): string"},
      {"Calls.pas", 46, 2, "function KindName(C: TShapeClass): string"},
      {"Seqs.pas", 79, 2, "procedure Move(const Source: TArray<Integer>; From: Integer; Into: Integer; Count: Integer)"},
      {"Seqs.pas", 79, 7, "var Values: TArray<Integer>"},
      {"Bases.pas", 91, 2, "constructor TBase.Create"},
      {"Bases.pas", 154, 4, "procedure Descend(K: Integer)"},
      {"Bases.pas", 159, 2, "function Total(K: Integer): Integer"},
  };
  Language g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const db::SourceFile f = g.file(c.file);
    const std::optional<std::string> text = g.hover(f, g.cursor(f, c.line, c.column));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "\n```pascal\n" + std::string(c.shown) + "\n```\n");
  }
}

// Half-typed code: one slip must not switch insight off for the rest of
// the unit. Each text replaces Broken.pas; the routines after the slip must
// still answer and appear in the outline.
TEST(LanguageInsight, RecoveryAfterSyntaxErrors) {
  const std::string head =
      "unit Broken;\n\ninterface\n\ntype\n  TBroken = class\n  public\n    procedure First;\n";
  const std::string tail =
      "    procedure Second;\n  end;\n\nprocedure Later(A: Integer);\n\nimplementation\n\n"
      "procedure TBroken.First;\nbegin\nend;\n\nprocedure TBroken.Second;\nbegin\n  First;\nend;\n\n"
      "procedure Later(A: Integer);\nbegin\n  Later(A);\nend;\n\nend.\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"stray @@ in the class body", head + "    @@\n" + tail},
      {"an unknown parameter modifier", head + "    procedure Stray(weird X: Integer);\n" + tail},
      {"constref as a modifier", head + "    procedure Stray(constref X: Integer);\n" + tail},
      {"a field without its type", head + "    FValue: ;\n" + tail},
      {"a body without its end",
       head + tail.substr(0, tail.find("procedure TBroken.Second")) +
           "procedure Open;\nbegin\n  if True then begin\n    First;\nend;\n\n" +
           tail.substr(tail.find("procedure TBroken.Second"))},
      {"an end too many", head + tail.substr(0, tail.find("procedure TBroken.Second")) + "end;\n\n" +
                              tail.substr(tail.find("procedure TBroken.Second"))},
      {"a half-typed statement", head + tail.substr(0, tail.find("  First;\nend;")) + "  First(;\n" +
                                     tail.substr(tail.find("end;\n\nprocedure Later(A: Integer);\nbegin"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Language g;
    const db::SourceFile broken = g.file("Broken.pas");
    db::source_file::set_text(g.host.db(), broken, c.text);
    // The call of Later in its own body, and of First in TBroken.Second.
    const uint32_t later = static_cast<uint32_t>(c.text.rfind("Later(A);")) + 5;
    const std::vector<NavTarget> to_later = g.definition(broken, later);
    ASSERT_EQ(to_later.size(), 1u);
    EXPECT_EQ(to_later[0].selection_range.start_line, g.line_of(broken, "procedure Later(A: Integer);"));
    const uint32_t first = static_cast<uint32_t>(c.text.rfind("First;")) + 5;
    EXPECT_TRUE(g.hover(broken, first).has_value());

    Analysis a = g.host.snapshot();
    const auto outline = a.document_symbols(g.main, broken);
    ASSERT_FALSE(outline.is_cancelled());
    std::set<std::string> names;
    std::vector<const OutlineItem*> stack;
    for (const OutlineItem& item : *outline) stack.push_back(&item);
    while (!stack.empty()) {
      const OutlineItem* item = stack.back();
      stack.pop_back();
      names.insert(item->name.str());
      for (const OutlineItem& child : item->children) stack.push_back(&child);
    }
    for (const char* name : {"TBroken", "First", "Second", "Later"})
      EXPECT_TRUE(names.contains(name)) << name << " missing from the outline";
  }
}

// A position inside an included text is one of the including unit.
TEST(LanguageInsight, IncludeFileStandsForItsUnit) {
  Language g;
  const db::SourceFile body = g.file("ListBody.inc");
  const db::SourceFile listing = g.file("Listing.pas");
  const std::optional<std::string> hover = g.hover(body, g.cursor(body, 2, 2));
  ASSERT_TRUE(hover.has_value());
  EXPECT_NE(hover->find("function TListing.Count: Integer"), std::string::npos) << *hover;

  struct Case {
    const char* what;
    uint32_t line, column;
    db::SourceFile file;   // of the answer
    uint32_t start_line;   // of the answer's name
  };
  const Case cases[] = {
      {"in Count's body: Count", 7, 4, body, 5},
      {"in Clear's body: Clear", 2, 2, body, 0},
      {"on Clear's name: the class", 0, 20, listing, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Analysis a = g.host.snapshot();
    const db::SymbolRange range = *a.containing_declaration(FilePosition{g.main, body, c.line, c.column});
    EXPECT_EQ(range.file, c.file);
    EXPECT_EQ(range.selection_range.start_line, c.start_line);
  }
}

// Completion offers what may be written at the place: visibility, the
// class context after a type's name, each name once, and the declaration
// as the detail.
TEST(LanguageInsight, CompletionVisibilityContextAndHiding) {
  struct Case {
    const char* what;
    const char* file;
    const char* after;   // the member access is typed on a new line after this text
    const char* typed;
    std::vector<const char*> offered;
    std::vector<const char*> not_offered;
  };
  const Case cases[] = {
      {"an instance of a class of another unit", "Calls.pas", "  Shape.Draw;\n", "  Shape.",
       {"Draw", "Secret", "Count", "Create", "Free", "Destroy", "ClassName"},
       {"FSecret", "FHidden", "Guard"}},
      {"a descendant's instance", "Calls.pas", "  Shape.Draw;\n", "  Circle.",
       {"Draw", "Secret", "Free"}, {"FSecret", "FHidden", "Guard"}},
      {"after a class name", "Calls.pas", "  Shape.Draw;\n", "  TCircle.",
       {"Create", "Count", "ClassName"}, {"Free", "Destroy", "Draw", "Secret", "FSecret"}},
      {"inside the class's own unit", "Shapes.pas", "procedure TCircle.Draw;\nbegin\n", "  Self.",
       {"FSecret", "Guard", "Draw"}, {"FHidden"}},
      {"inside the class itself", "Shapes.pas", "procedure TShape.Guard;\nbegin\n", "  Self.",
       {"FSecret", "FHidden", "Guard"}, {}},
      // At a statement start the scopes of the method, its class, its
      // ancestors and the units meet: an override, a redeclared property
      // and overloads are each one name.
      {"a statement start in a descendant's method", "Shapes.pas", "procedure TCircle.Draw;\nbegin\n", "  ",
       {"Draw", "Secret", "Guard", "FSecret", "Create", "TShape", "IList<T>"}, {"FHidden"}},
      {"a statement start among overloads", "Calls.pas", "  Shape.Draw;\n", "  ",
       {"Put", "KindName", "Paint", "Shape", "Circle"}, {}},
      // After a unit's name: its interface declarations alone.
      {"after a unit name", "Calls.pas", "  Shape.Draw;\n", "  Shapes.",
       {"TShape", "TCircle", "TShapeClass", "IList<T>", "TNodeList"},
       {"Shape", "Circle", "Self", "Paint", "Put", "KindName", "Calls", "TObject"}},
      {"after a dotted unit name", "Measures.pas", "  Local := Geo.Units.Metres(1);\n", "  Geo.Units.",
       {"TMeasure", "Metres"}, {"Inward", "Local", "Measure", "TLength"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Language g;
    const db::SourceFile f = g.file(c.file);
    std::string edited = g.text(f);
    const size_t at = edited.find(c.after);
    ASSERT_NE(at, std::string::npos);
    edited.insert(at + std::string_view(c.after).size(), std::string(c.typed) + "\n");
    db::source_file::set_text(g.host.db(), f, edited);
    const uint32_t pos = static_cast<uint32_t>(at + std::string_view(c.after).size() + std::string_view(c.typed).size());
    const auto entries = *g.at(db::KibitzMode::Completion, f, pos, [&](Analysis& a) {
      return a.completions(g.main, f, completion::CompletionOptions{false, true, false});
    });
    std::vector<std::string> labels;
    for (const completion::CompletionEntry& e : entries) {
      labels.push_back(e.label.str());
      EXPECT_FALSE(e.detail.empty()) << e.label.view();
    }
    for (const char* name : c.offered)
      EXPECT_EQ(std::count(labels.begin(), labels.end(), name), 1) << name << " offered once";
    for (const char* name : c.not_offered)
      EXPECT_EQ(std::count(labels.begin(), labels.end(), name), 0) << name << " not offered";
    std::set<std::string> unique(labels.begin(), labels.end());
    EXPECT_EQ(unique.size(), labels.size()) << "no label twice";
    for (const completion::CompletionEntry& e : entries) {
      if (e.label.view() == "Draw") {
        EXPECT_EQ(e.detail, "procedure Draw");
      }
    }
  }
}

// A type's page lists each declaration of an inherited overload set once:
// an override or a declaration with the same parameters below replaces
// the ancestor's, the ancestor's other overloads stay. An interface
// implemented by delegation is implemented by the delegate, not by the
// class's members of the same names.
TEST(LanguageInsight, PagesListOverloadSetsAndImplementers) {
  Language g;
  testing::PackageDocsRun r(g.host, g.main);
  const MetadataBuilder b = r.builder(true);
  auto page = [&](const char* path) {
    const types::Sym s = testing::find_sym(r.db, r.docs, "Bases", path);
    EXPECT_TRUE(s) << path;
    return b.build_symbol(r.t, s, metadata_option::kAll);
  };
  struct MembersCase {
    const char* type;
    std::vector<std::string> creates;  // the Create rows: prototype, and where inherited from
  };
  const MembersCase member_cases[] = {
      {"TDerived", {"constructor Create(const S: string)", "constructor Create from T:Bases.TBase"}},
      {"TLeaf",
       {"constructor Create(const S: string) from T:Bases.TDerived", "constructor Create from T:Bases.TBase"}},
      {"TPlainest",
       {"constructor Create(const S: string) from T:Bases.TPlainer", "constructor Create from T:Bases.TPlain"}},
      {"TShapeItems",
       {"constructor Create(AOwns: Boolean) from T:Bases.TObjItems`1", "constructor Create from T:Bases.TObjItems`1",
        "constructor Create(const Values: array of T) from T:Bases.TItems`1"}},
  };
  for (const MembersCase& c : member_cases) {
    SCOPED_TRACE(c.type);
    const SymbolMetadata m = page(c.type);
    ASSERT_TRUE(m.members.has_value());
    std::vector<std::string> creates;
    for (const MetaMember& member : *m.members)
      if (member.symbol.name == "Create")
        creates.push_back(member.symbol.prototype +
                          (member.inherited_from ? " from " + member.inherited_from->uid : std::string()));
    EXPECT_EQ(creates, c.creates);
  }

  struct ImplementsCase {
    const char* member;
    std::vector<std::string> implements, implemented_by;
  };
  const ImplementsCase implements_cases[] = {
      {"TOuter.Items", {}, {}},
      {"TInner.Items", {"P:Bases.IItems.Items"}, {}},
      {"IItems.Items", {}, {"P:Bases.TInner.Items"}},
      {"IItems.GetItems", {}, {"M:Bases.TInner.GetItems"}},
  };
  auto uids = [](const std::vector<MetaRef>& refs) {
    std::vector<std::string> out;
    for (const MetaRef& ref : refs) out.push_back(ref.uid);
    return out;
  };
  for (const ImplementsCase& c : implements_cases) {
    SCOPED_TRACE(c.member);
    const SymbolMetadata m = page(c.member);
    EXPECT_EQ(uids(m.relationships.member_implements), c.implements);
    EXPECT_EQ(uids(m.relationships.implemented_by), c.implemented_by);
  }
  // Code insight's implementation search agrees.
  const std::optional<HierarchyItem> get_items =
      type_hierarchy_item(r.t, testing::find_sym(r.db, r.docs, "Bases", "IItems.GetItems"));
  ASSERT_TRUE(get_items.has_value());
  const std::vector<NavTarget> targets = *r.a.goto_implementation(get_items->unit, get_items->key, r.docs);
  std::vector<std::string> shown;
  for (const NavTarget& t : targets) shown.push_back(t.text);
  EXPECT_EQ(shown, std::vector<std::string>{"function TInner.GetItems: string"});
}

// Subtypes declared in a package of the group that requires the package of
// the active project.
TEST(LanguageInsight, SubtypesFromPackagesThatRequireTheActiveOne) {
  AnalysisHost host;
  db::RootDatabase& db = host.db();
  db::env_options::set(db, db::EnvOptions{});
  auto project = [&](const std::string& name, const std::string& rel) {
    const db::SourceFile main = *db.intern_existing_file(kLanguageDir + rel);
    return db::project::create(db, db::ProjectData{name, {}, main, main});
  };
  const db::Project base = project("Base", "base/Base.dpk");
  const db::Project ext = project("Ext", "ext/Ext.dpk");
  db::project_group::set_projects(db, {base, ext});
  Analysis a = host.snapshot();
  const db::Package package = db::project_package(a.db(), base);
  const types::Sym figure = testing::find_sym(a.db(), package, "BaseShapes", "TFigure");
  ASSERT_TRUE(figure);
  db::TypesDb t = a.types();
  const std::optional<HierarchyItem> item = type_hierarchy_item(t, figure);
  ASSERT_TRUE(item.has_value());
  const auto items = *a.subtypes(item->unit, item->key, package);
  std::vector<std::string> names;
  for (const HierarchyItem& item : items) names.push_back(item.qualified_name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"TSquare", "TStar"}));
}

}  // namespace
}  // namespace korvex::analysis
