/*
 * Checks the tree of project group, projects, units and symbols, and the data provider that fills
 * it step by step and turns its nodes into rows. The model tests build small trees by hand and
 * feed symbols in through LoadFromSymbols. The provider tests set up projects in a fake IDE and
 * symbol answers in a counting document provider, then walk down from the null node. Counting the
 * children of the null node builds the projects, and counting a unit's children requests its
 * symbols, so the tests count before they fetch a child. The list of requested addresses shows
 * when the document provider was asked and when it was not.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/ide/structure_tree.h"
#include "extension/ide/structure_tree_data_provider.h"
#include "extension/ide/tests/counting_doc_provider.h"
#include "extension/jsonrpc/file_uri.h"
#include "platform/ide/fake_ide.h"

namespace structure_tree_test {

using namespace extension::ide;
using extension::ide::testing::CountingDocProvider;
using extension::jsonrpc::FilePathToUri;
using extension::jsonrpc::TSymbolKind;
using extension::lsp::TDocumentStructureNode;
namespace pide = platform::ide;

using Nodes = std::vector<TDocumentStructureNode>;

// Children are taken by value and moved on, so nested calls can spell out a whole symbol tree in
// one expression.
TDocumentStructureNode st_node(std::string name, TSymbolKind kind, std::string id, Nodes children = {}) {
  return CountingDocProvider::Node(std::move(name), kind, std::move(id), std::move(children));
}

// "Name(id)" of each child, depth first, children in brackets.
std::string st_shape(const TStructureNode& node) {
  // The result holds names only, such as "A[Dup1],Dup2", where Dup1 lies below A and Dup2 beside
  // it. A node that is neither symbol nor file adds no name of its own, though its children are
  // still listed.
  std::string out;
  for (const auto& child : node.Children()) {
    if (!out.empty()) out += ",";
    if (auto* s = dynamic_cast<const TSymbolNode*>(child.get())) {
      out += s->Name;
    } else if (auto* f = dynamic_cast<const TFileNode*>(child.get())) {
      out += f->Name;
    }
    if (child->ChildCount() > 0) out += "[" + st_shape(*child) + "]";
  }
  return out;
}

// A project with one unit, "C:\src\Shapes.pas".
struct StTree {
  // Owns the whole tree; project and file are plain pointers into it and are valid only as long as
  // this object lives.
  TProjectGroupNode root{"C:\\src\\Group.groupproj"};
  TProjectNode* project;
  TFileNode* file;
  StTree() {
    // AddChild takes over the new node and returns it as a base pointer. The casts hold because
    // each one names the type created in the same statement.
    project = static_cast<TProjectNode*>(root.AddChild(
        std::make_unique<TProjectNode>("C:\\src\\App.dproj", "C:\\src\\App.dpr", "C:\\out\\App.exe", "Project")));
    file = static_cast<TFileNode*>(project->AddChild(std::make_unique<TFileNode>("C:\\src\\Shapes.pas", "")));
  }
};

TEST(StructureTreeModel, ContainingNodes) {
  StTree t;
  t.file->LoadFromSymbols(Nodes{st_node(
      "TShape", TSymbolKind::skClass, "Shapes.TShape",
      {st_node("TInner", TSymbolKind::skClass, "Shapes.TShape.TInner",
               {st_node("Draw", TSymbolKind::skMethod, "Shapes.TShape.TInner.Draw")})})});
  // The lookup starts at the file and finds a symbol three levels down by its full id.
  TStructureNode* deep = t.file->FindNodeById("Shapes.TShape.TInner.Draw");
  ASSERT_NE(deep, nullptr);
  // Draw lies in TInner, TInner in TShape and TShape in the file, hence three steps up.
  EXPECT_EQ(deep->Parent()->Parent()->Parent(), t.file);
  EXPECT_EQ(deep->ContainingFile(), t.file);
  EXPECT_EQ(deep->ContainingProject(), t.project);
  // The search for a containing node begins at the node itself, so a file contains itself and a
  // project does too. Asking for a kind that occurs only further down, as a project does for its
  // file, gives null.
  EXPECT_EQ(t.file->ContainingFile(), t.file);
  EXPECT_EQ(t.project->ContainingFile(), nullptr);
  EXPECT_EQ(t.project->ContainingProject(), t.project);
  EXPECT_EQ(t.root.ContainingProject(), nullptr);
  EXPECT_EQ(t.file->Name, "Shapes");
}

TEST(StructureTreeModel, FindFileSeesDirectChildrenIgnoringCase) {
  StTree t;
  // A file node below the unit is not a child of the project.
  t.file->AddChild(std::make_unique<TFileNode>("C:\\src\\Nested.pas", ""));
  // Searching by path compares the whole path, and searching by name compares the file name
  // without folder and extension, so "Shapes" is found by name but "Shapes.pas" is not.
  struct Case {
    const char* query;
    bool byName;
    bool found;
  } cases[] = {
      {"C:\\src\\Shapes.pas", false, true}, {"c:\\SRC\\shapes.PAS", false, true}, {"C:\\src\\Nested.pas", false, false},
      {"C:\\other\\Shapes.pas", false, false}, {"Shapes", true, true},          {"shapes", true, true},
      {"SHAPES", true, true},                 {"Nested", true, false},          {"Shapes.pas", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    TFileNode* got = c.byName ? t.project->FindFileByName(c.query) : t.project->FindFileNode(c.query);
    EXPECT_EQ(got, c.found ? t.file : nullptr);
  }
}

TEST(StructureTreeModel, LoadFromSymbols) {
  struct Case {
    const char* name;
    Nodes symbols;
    const char* shape;
    std::vector<std::pair<const char*, const char*>> ids;  // id -> name of the node found ("" none, "@" the file)
    // Number of distinct ids in the map, including the entry for the unit's base name.
    size_t mapSize;
  };
  // The map starts with the base name pointing at the file, and the symbols are entered depth
  // first with later entries replacing earlier ones. In the duplicate row the order is A, Dup1,
  // Dup2; the last two share an id, so the map holds Shapes, Shapes.A and Shapes.Dup, which makes
  // 3. Both nodes still appear in the tree. A dropped namespace leaves neither nodes nor ids
  // behind.
  const Case cases[] = {
      {"an empty answer marks the unit loaded and maps its base name", {}, "", {{"Shapes", "@"}, {"Shapes.X", ""}}, 1},
      {"a top-level namespace goes with its children, a nested one stays",
       {st_node("Shapes", TSymbolKind::skNamespace, "Shapes.NS", {st_node("Lost", TSymbolKind::skClass, "Shapes.Lost")}),
        st_node("TShape", TSymbolKind::skClass, "Shapes.TShape",
                {st_node("Inner", TSymbolKind::skNamespace, "Shapes.TShape.Inner")})},
       "TShape[Inner]",
       {{"Shapes.NS", ""}, {"Shapes.Lost", ""}, {"Shapes.TShape.Inner", "Inner"}, {"Shapes", "@"}},
       3},
      {"a later duplicate id wins, depth first",
       {st_node("A", TSymbolKind::skClass, "Shapes.A", {st_node("Dup1", TSymbolKind::skMethod, "Shapes.Dup")}),
        st_node("Dup2", TSymbolKind::skFunction, "Shapes.Dup")},
       "A[Dup1],Dup2",
       {{"Shapes.Dup", "Dup2"}, {"Shapes.A", "A"}},
       3},
      {"a symbol whose id is the base name replaces the file's entry",
       {st_node("Shapes", TSymbolKind::skModule, "Shapes")},
       "Shapes",
       {{"Shapes", "Shapes"}},
       1},
      {"ids match exactly", {st_node("TShape", TSymbolKind::skClass, "Shapes.TShape")}, "TShape",
       {{"shapes.tshape", ""}, {"Shapes.TShape", "TShape"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StTree t;
    // A unit that was never loaded must differ from one loaded with no symbols: the first finds
    // nothing, the second already finds itself under its base name.
    EXPECT_FALSE(t.file->IsLoaded());
    EXPECT_EQ(t.file->FindNodeById("Shapes"), nullptr);  // never loaded: nothing
    t.file->LoadFromSymbols(c.symbols);
    EXPECT_TRUE(t.file->IsLoaded());
    EXPECT_EQ(st_shape(*t.file), c.shape);
    ASSERT_TRUE(t.file->HasIdNodeMap());
    EXPECT_EQ(t.file->IdNodeCount(), c.mapSize);
    for (const auto& [id, expected] : c.ids) {
      SCOPED_TRACE(id);
      TStructureNode* found = t.file->FindNodeById(id);
      // Converted to a string because comparing two character pointers would compare addresses
      // instead of text.
      if (std::string(expected).empty()) {
        EXPECT_EQ(found, nullptr);
      } else if (std::string(expected) == "@") {
        EXPECT_EQ(found, t.file);
      } else {
        auto* symbol = dynamic_cast<TSymbolNode*>(found);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->Name, expected);
        // A node reached through the map must also hang below this file, not merely carry the
        // right name.
        EXPECT_EQ(symbol->ContainingFile(), t.file);
      }
    }
  }
}

TEST(StructureTreeModel, SymbolCopiesRecordButNotVisibility) {
  TDocumentStructureNode record = st_node("Move", TSymbolKind::skMethod, "Shapes.TShape.Move");
  record.Detail = "(DX: Integer)";
  record.IsOverload = true;
  record.Location.Uri = "file:///C:/src/Shapes.pas";
  // Four different numbers, so that the check for 6 below can tell the end character from the
  // other three.
  record.Location.Range = extension::jsonrpc::TRange::Create(3, 4, 5, 6);
  TSymbolNode node(record);
  EXPECT_EQ(node.Name, "Move");
  EXPECT_EQ(node.Detail, "(DX: Integer)");
  EXPECT_EQ(node.Kind, TSymbolKind::skMethod);
  // The id appears here behind "T:", although this symbol is a method and not a type.
  EXPECT_EQ(node.Cref, "T:Shapes.TShape.Move");
  EXPECT_TRUE(node.IsOverload);
  EXPECT_EQ(node.Location.Uri, record.Location.Uri);
  EXPECT_EQ(node.Location.Range.fEndPos.fCharIndex, 6);
  EXPECT_EQ(node.NodeKind(), TNodeKind::nkSymbol);
}

TEST(StructureTreeModel, DeepTreeIsFreedWithoutRecursion) {
  // Deeper than any stack would take one frame per level.
  auto root = std::make_unique<TProjectGroupNode>("G.groupproj");
  TStructureNode* at = root.get();
  // Each new node becomes the child of the one before, giving a single chain of 300000 levels.
  for (int i = 0; i < 300000; ++i) at = at->AddChild(std::make_unique<TFileNode>("U.pas", ""));
  // Every node in the chain is a file, so the search must stop at the nearest one, which is the
  // node itself.
  EXPECT_EQ(at->ContainingFile(), at);
  // Nothing is compared here. Letting the owning pointers destroy each other in turn would nest
  // one destructor call per level and overflow the stack, so the test passes by surviving this
  // line.
  root.reset();
}

TEST(StructureTreeModel, CompareTextAndSort) {
  // The last row compares a UTF-8 letter with "z". Its first byte, 0xC3, has to rank above the
  // folded "Z" at 0x5A, which works only if bytes are compared as unsigned values.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0}, {"abc", "abd", -1}, {"Ab", "A_B", -1},  // letters fold up: '_' after 'B'
      {"ab", "abc", -1}, {"", "a", -1},       {"Z", "a", 1},      {"\xc3\xa9", "z", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int got = CompareText(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign matters.
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
    // Swapping the arguments must flip the sign; sorting relies on both directions agreeing.
    const int back = CompareText(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
  Nodes nodes{st_node("beta", TSymbolKind::skClass, "b",
                      {st_node("Z", TSymbolKind::skMethod, "z"), st_node("a_b", TSymbolKind::skMethod, "ab"),
                       st_node("AB", TSymbolKind::skMethod, "AB")}),
              st_node("Alpha", TSymbolKind::skClass, "a"), st_node("_x", TSymbolKind::skClass, "x")};
  // Sorts every level, not just the top one. Below beta the order becomes AB, a_b, Z, because "B"
  // comes before "_" after folding.
  SortNodesByName(nodes);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].Name, "Alpha");
  EXPECT_EQ(nodes[1].Name, "beta");
  EXPECT_EQ(nodes[2].Name, "_x");
  EXPECT_EQ(nodes[1].Children[0].Name, "AB");
  EXPECT_EQ(nodes[1].Children[1].Name, "a_b");
  EXPECT_EQ(nodes[1].Children[2].Name, "Z");
}

// ---- the data provider over FakeIde ----

struct StProviderFixture {
  // Members are built from top to bottom and destroyed in reverse, so the main thread is
  // registered for the provider's whole life, and ide and docs exist before the provider is built
  // from them.
  extension::base::TMainThreadRegistration main_thread;
  pide::FakeIde ide;
  std::shared_ptr<CountingDocProvider> docs = std::make_shared<CountingDocProvider>();
  std::shared_ptr<TStructureTreeDataProvider> provider = std::make_shared<TStructureTreeDataProvider>(ide, docs);

  // "App" gives C:\src\App.dproj, C:\src\App.dpr and the target C:\out\App.exe. The project is
  // returned so that a test can still change it, which has to happen before the first count
  // because the tree is built only once.
  std::shared_ptr<pide::FakeProject> Project(const std::string& name, std::vector<pide::TModuleInfo> modules = {}) {
    auto project = ide.AddProject("C:\\src\\" + name + ".dproj", "C:\\src\\" + name + ".dpr", "program " + name + ";");
    project->target_name = "C:\\out\\" + name + ".exe";
    project->modules = std::move(modules);
    return project;
  }
  // Starts from empty data and no states, so whatever the row shows was put there by this one
  // call.
  TNodeData Row(TStructureNode* node, TVirtualNodeInitStates* states = nullptr) {
    TNodeData data;
    TVirtualNodeInitStates s = 0;
    provider->InitNode(node, &data, s);
    if (states) *states = s;
    return data;
  }
};

TEST(StructureTreeProvider, ProjectsAndTheirIcons) {
  StProviderFixture f;
  f.ide.OpenProjectGroup("C:\\src\\Group.groupproj");
  auto app = f.Project("App");
  auto cpp = f.Project("CppApp");
  // A project of this personality must be left out of the tree, which the count below confirms.
  cpp->personality = "CPlusPlusBuilder.Personality";
  // Being runtime-only takes precedence over being installed: RtInstalled is both and gets the
  // plain package icon. "True" and "1" switch the option on, while "yes" counts as off, just like
  // a missing value. The project type is compared without regard to case, and for a library
  // neither the option nor the installation matters.
  struct Case {
    const char* name;
    const char* type;
    const char* runtimeOnly;  // nullptr: unset
    bool installed;
    const char* icon;
  } cases[] = {
      {"RtInstalled", "Package", "True", true, "Package"},
      {"RtOne", "package", "1", false, "Package"},
      {"DtInstalled", "Package", "False", true, "PackageDesigntimeInstalled"},
      {"DtUnset", "Package", nullptr, true, "PackageDesigntimeInstalled"},
      {"DtOnly", "Package", nullptr, false, "PackageDesigntime"},
      {"RtGarbage", "Package", "yes", false, "PackageDesigntime"},
      {"Lib", "Library", "True", true, "Project"},
  };
  for (const Case& c : cases) {
    auto p = f.Project(c.name);
    p->project_type = c.type;
    p->target_name = std::string("C:\\bpl\\") + c.name + "290.bpl";
    if (c.runtimeOnly) p->options["RuntimeOnly"] = c.runtimeOnly;
    if (c.installed) {
      // Installed as design package, spelled in another case.
      f.ide.installed_packages.push_back({std::string("c:\\BPL\\") + c.name + "290.BPL", true});
    }
  }
  // Installed but not as a design package: not in the set.
  f.ide.installed_packages.push_back({"C:\\bpl\\DtOnly290.bpl", false});
  // Set before the first count, so that the project node is already marked active when it is
  // built.
  f.ide.SetActiveProject(app);

  // App plus one project for each row of the table; CppApp is not counted.
  ASSERT_EQ(f.provider->GetChildCount(nullptr), 1 + static_cast<int>(std::size(cases)));
  TProjectGroupNode* root = f.provider->Root();
  ASSERT_NE(root, nullptr);
  // Group order, without the other personality.
  auto* first = static_cast<TProjectNode*>(f.provider->GetChild(nullptr, 0));
  EXPECT_EQ(first->FileName, "C:\\src\\App.dproj");
  EXPECT_EQ(first->MainSource, "C:\\src\\App.dpr");
  EXPECT_TRUE(first->Active);
  TNodeData row = f.Row(first);
  // The caption is the file name of the build target with its extension, whereas hint and id use
  // the path of the project file.
  EXPECT_EQ(row.Caption, "App.exe");
  EXPECT_EQ(row.IconId, "Project");
  EXPECT_EQ(row.Hint, "C:\\src\\App.dproj");
  EXPECT_EQ(row.Id, "C:\\src\\App.dproj");
  EXPECT_TRUE(HasStyle(row.CaptionStyles, TFontStyle::fsBold));
  EXPECT_EQ(row.Element, first);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Shifted by one because App was added first and takes index 0.
    auto* node = static_cast<TProjectNode*>(f.provider->GetChild(nullptr, static_cast<int>(i) + 1));
    EXPECT_EQ(node->FileName, std::string("C:\\src\\") + cases[i].name + ".dproj");
    const TNodeData r = f.Row(node);
    EXPECT_EQ(r.IconId, cases[i].icon);
    EXPECT_EQ(r.Caption, std::string(cases[i].name) + "290.bpl");
    EXPECT_FALSE(node->Active);
    EXPECT_EQ(r.CaptionStyles, 0);
  }
  // The group row.
  const TNodeData group = f.Row(root);
  // The group's caption drops both folder and extension, but its id keeps the full path.
  EXPECT_EQ(group.Caption, "Group");
  EXPECT_EQ(group.IconId, "ProjectGroup");
  EXPECT_EQ(group.Id, "C:\\src\\Group.groupproj");
  // Building projects and their rows must not ask for any document structure.
  EXPECT_EQ(f.docs->requested.size(), 0u);
}

TEST(StructureTreeProvider, UnitsInNameOrderWithTheirIcons) {
  StProviderFixture f;
  // Deliberately out of order and in mixed case. Of the six modules the resource script gets no
  // row, which leaves five units.
  auto app = f.Project("App", {{"C:\\src\\zeta.pas", ""},
                               {"C:\\src\\Main.pas", "MainForm"},
                               {"C:\\src\\Res.rc", ""},
                               {"C:\\src\\alpha.PAS", ""},
                               {"C:\\src\\A_B.pas", ""},
                               {"C:\\src\\Ab.pas", ""}});
  ASSERT_EQ(f.provider->GetChildCount(nullptr), 1);
  TStructureNode* project = f.provider->GetChild(nullptr, 0);
  ASSERT_EQ(f.provider->GetChildCount(project), 5);
  std::vector<std::string> captions;
  std::vector<std::string> icons;
  for (int i = 0; i < 5; ++i) {
    TVirtualNodeInitStates states = 0;
    const TNodeData row = f.Row(f.provider->GetChild(project, i), &states);
    captions.push_back(row.Caption);
    icons.push_back(row.IconId);
    // Every unit row has an expander before anything was loaded.
    EXPECT_TRUE(HasState(states, TVirtualNodeInitState::ivsHasChildren));
    EXPECT_EQ(f.provider->GetParent(f.provider->GetChild(project, i)), project);
  }
  // Upper-case folding puts "_" after the letters: "alpha" before "A_B".
  EXPECT_EQ(captions, (std::vector<std::string>{"Ab", "alpha", "A_B", "Main", "zeta"}));
  // A plain unit uses its extension as the icon id in the spelling of the file name, so alpha.PAS
  // gives ".PAS". A module with a form name gets its own icon instead.
  EXPECT_EQ(icons, (std::vector<std::string>{".pas", ".PAS", ".pas", "ModuleWithForm", ".pas"}));
  // Counting a project's children (and the root's) never asks the server.
  EXPECT_TRUE(f.docs->requested.empty());
}

TEST(StructureTreeProvider, UnitLoadsOnceWithRowsSorted) {
  StProviderFixture f;
  f.Project("App", {{"C:\\src\\Shapes.pas", ""}, {"C:\\src\\Empty.pas", ""}});
  const std::string shapes = FilePathToUri("C:\\src\\Shapes.pas");
  TDocumentStructureNode move1 = st_node("Move", TSymbolKind::skMethod, "Shapes.TShape.Move(Integer)");
  move1.Detail = "(DX: Integer)";
  move1.IsOverload = true;
  TDocumentStructureNode move2 = st_node("Move", TSymbolKind::skMethod, "Shapes.TShape.Move");
  // Given out of order and with a top-level namespace, so the result shows both the sorting and
  // the removal.
  f.docs->structures[shapes] = {st_node("TShape", TSymbolKind::skClass, "Shapes.TShape",
                                        {st_node("Draw", TSymbolKind::skMethod, "Shapes.TShape.Draw"), move1, move2}),
                                st_node("Area", TSymbolKind::skFunction, "Shapes.Area"),
                                st_node("Shapes", TSymbolKind::skNamespace, "Shapes")};
  ASSERT_EQ(f.provider->GetChildCount(nullptr), 1);
  TStructureNode* project = f.provider->GetChild(nullptr, 0);
  ASSERT_EQ(f.provider->GetChildCount(project), 2);
  // Units are in name order, so Empty comes first although it was added second.
  TStructureNode* empty = f.provider->GetChild(project, 0);
  TStructureNode* unit = f.provider->GetChild(project, 1);

  // An empty answer: no children, and not asked again.
  EXPECT_EQ(f.provider->GetChildCount(empty), 0);
  // Counted a second time to show that an empty answer is remembered; the request list below must
  // still have one entry.
  EXPECT_EQ(f.provider->GetChildCount(empty), 0);
  ASSERT_EQ(f.docs->requested, (std::vector<std::string>{FilePathToUri("C:\\src\\Empty.pas")}));

  // Three top-level symbols were supplied, but the namespace is dropped, so two remain.
  ASSERT_EQ(f.provider->GetChildCount(unit), 2);
  EXPECT_EQ(f.provider->GetChildCount(unit), 2);
  EXPECT_EQ(f.docs->requested.size(), 2u);
  EXPECT_EQ(f.docs->requested[1], shapes);
  EXPECT_EQ(st_shape(*unit), "Area,TShape[Draw,Move,Move]");
  TStructureNode* shape = f.provider->GetChild(unit, 1);
  // Counting a symbol's children never asks.
  ASSERT_EQ(f.provider->GetChildCount(shape), 3);
  // Draw is the first child by name and has no children. Symbols arrive together with their unit,
  // so there is nothing left to ask for.
  EXPECT_EQ(f.provider->GetChildCount(f.provider->GetChild(shape, 0)), 0);
  EXPECT_EQ(f.docs->requested.size(), 2u);

  std::vector<std::string> captions;
  for (int i = 0; i < 3; ++i) {
    TVirtualNodeInitStates states = 0;
    const TNodeData row = f.Row(f.provider->GetChild(shape, i), &states);
    captions.push_back(row.Caption);
    EXPECT_EQ(row.IconId, "symbol-method");
    EXPECT_EQ(row.Hint, "");
    EXPECT_FALSE(HasState(states, TVirtualNodeInitState::ivsHasChildren));
  }
  // The overload shows its detail appended directly; the other only its name.
  std::sort(captions.begin(), captions.end());
  EXPECT_EQ(captions, (std::vector<std::string>{"Draw", "Move", "Move(DX: Integer)"}));
  TVirtualNodeInitStates states = 0;
  const TNodeData classRow = f.Row(shape, &states);
  EXPECT_EQ(classRow.IconId, "symbol-class");
  EXPECT_EQ(classRow.Id, "Shapes.TShape");
  // A symbol shows an expander only if it has children, so the class has one and its methods do
  // not. A unit shows one even before loading, because its contents are not known yet.
  EXPECT_TRUE(HasState(states, TVirtualNodeInitState::ivsHasChildren));
  EXPECT_EQ(f.Row(unit).IconId, ".pas");
  EXPECT_EQ(f.Row(unit).Caption, "Shapes");
  EXPECT_EQ(f.docs->unused_calls, 0);
}

TEST(StructureTreeProvider, FailedLoadRaisesAndIsRetried) {
  StProviderFixture f;
  f.Project("App", {{"C:\\src\\Shapes.pas", ""}});
  f.docs->structures[FilePathToUri("C:\\src\\Shapes.pas")] = {st_node("TShape", TSymbolKind::skClass, "Shapes.TShape")};
  ASSERT_EQ(f.provider->GetChildCount(nullptr), 1);
  TStructureNode* project = f.provider->GetChild(nullptr, 0);
  ASSERT_EQ(f.provider->GetChildCount(project), 1);
  auto* unit = static_cast<TFileNode*>(f.provider->GetChild(project, 0));
  // Makes just the next request fail; the one after it is answered normally.
  f.docs->fail_next = 1;
  // The failure reaches whoever counts the children, and is not turned into a count of 0.
  EXPECT_THROW(f.provider->GetChildCount(unit), extension::base::EAggregateException);
  // The unit has to stay unloaded after the error. If it were marked as loaded, it would look
  // empty from then on and the next count would not ask again.
  EXPECT_FALSE(unit->IsLoaded());
  EXPECT_EQ(unit->ChildCount(), 0);
  EXPECT_EQ(f.provider->GetChildCount(unit), 1);
  EXPECT_TRUE(unit->IsLoaded());
  // The failed request and the successful second one are both recorded.
  EXPECT_EQ(f.docs->requested.size(), 2u);
}

TEST(StructureTreeProvider, NoProjectGroupIsTriedAgain) {
  StProviderFixture f;
  // With no project open the count is 0 and no root is kept, so a later count can try again.
  EXPECT_EQ(f.provider->GetChildCount(nullptr), 0);
  EXPECT_EQ(f.provider->Root(), nullptr);
  // An IDE that does not offer its module services at all is treated in the same way, without an
  // exception.
  f.ide.offers.module_services = false;
  EXPECT_EQ(f.provider->GetChildCount(nullptr), 0);
  f.ide.offers.module_services = true;
  f.Project("App");
  EXPECT_EQ(f.provider->GetChildCount(nullptr), 1);
  ASSERT_NE(f.provider->Root(), nullptr);
  // Built once: a project added later does not appear.
  f.Project("Later");
  EXPECT_EQ(f.provider->GetChildCount(nullptr), 1);
  // The group's own row is never a child of anything.
  EXPECT_EQ(f.provider->GetParent(f.provider->GetChild(nullptr, 0)), f.provider->Root());
}

// A grouping node, as the model itself has none.
class StGroupNode final : public TStructureNode {
 public:
  explicit StGroupNode(std::string name) : name_(std::move(name)) {}
  TNodeKind NodeKind() const override { return TNodeKind::nkGroup; }
  // The name is private, so the caption and id checked below can reach the provider only through
  // this call.
  void Accept(IStructureNodeVisitor& visitor) override { visitor.VisitGroup(*this, name_); }

 private:
  std::string name_;
};

TEST(StructureTreeProvider, GroupRowAndChangeSubscription) {
  StProviderFixture f;
  // Stands alone, outside the provider's tree; filling a row needs only the node itself.
  StGroupNode group("Types");
  TNodeData data;
  // Filled in beforehand to show what InitNode overwrites: a group has no icon, so the old icon id
  // must be cleared, while the hint is left as it was.
  data.IconId = "stale";
  data.Hint = "kept";
  TVirtualNodeInitStates states = 0;
  f.provider->InitNode(&group, &data, states);
  EXPECT_EQ(data.Caption, "Types");
  EXPECT_EQ(data.Id, "Types");
  EXPECT_EQ(data.IconId, "");
  EXPECT_EQ(data.Hint, "kept");
  // The group has no children, so it gets no expander.
  EXPECT_FALSE(HasState(states, TVirtualNodeInitState::ivsHasChildren));
  bool called = false;
  // No change is raised in this test. It checks that a subscription is handed out and can be
  // disposed without the callback being run.
  auto subscription = f.provider->OnChange([&](TStructureNode*) { called = true; });
  ASSERT_NE(subscription, nullptr);
  subscription->Dispose();
  EXPECT_FALSE(called);
}

}  // namespace structure_tree_test
