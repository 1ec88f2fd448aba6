/*
 * Checks three things about the navigator: which element a selected tree node stands for, which
 * node a page link leads to, and that the window placement survives a save and load. The first two
 * tests build a NavigatorTestTree, a group holding a project, its unit and two symbols. Parents
 * own their children, while the links upwards are plain pointers set by hand after Add. The
 * placement test works on real files in a temporary folder and removes it at the end.
 */
#include "extension/doceditor/navigator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "extension/jsonrpc/file_uri.h"

namespace extension::doceditor {
namespace {

// A small structure tree: nodes own their children.
class NavigatorTestNode final : public INavigatorNode {
 public:
  NavigatorTestNode(TNavigatorNodeKind kind, std::string file, std::string id = {})
      : kind_(kind), file_(std::move(file)), id_(std::move(id)) {}
  TNavigatorNodeKind Kind() const override { return kind_; }
  std::string FileName() const override {
    // Symbols are made with an empty file name and answer with their unit's.
    if (kind_ == TNavigatorNodeKind::Symbol && file_node) return file_node->file_;
    return file_;
  }
  std::string ProjectFileName() const override { return project_file; }
  std::string ElementId() const override { return id_; }
  jsonrpc::TSymbolLocation Location() const override { return location; }
  // A file contains itself. Other nodes answer their link, which stays null for the group and the
  // project.
  INavigatorNode* ContainingFile() override {
    if (kind_ == TNavigatorNodeKind::File) return this;
    return file_node;
  }
  INavigatorNode* ContainingProject() override { return project; }
  // Looks at direct children only and compares exactly, so "shapes.tshape.draw" does not find
  // "Shapes.TShape.Draw".
  INavigatorNode* FindNodeById(const std::string& id) override {
    for (auto& child : children) {
      if (child->id_ == id) return child.get();
    }
    return nullptr;
  }
  INavigatorNode* FindFileByName(const std::string& name) override {
    for (auto& child : children) {
      // Folder and extension are left out: "/p/Shapes.pas" is compared as "Shapes" and so matches
      // "SHAPES".
      std::string base = std::filesystem::path(child->file_).stem().string();
      // The sizes must be compared first: this form of std::equal reads as many characters from
      // name as base has.
      if (base.size() == name.size() && std::equal(base.begin(), base.end(), name.begin(), [](char a, char b) {
            // std::tolower is undefined for negative values, which a plain char can hold for
            // non-ASCII bytes, hence the casts.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return child.get();
      }
    }
    return nullptr;
  }
  // The children are already there, so only the calls are counted.
  void LoadChildren() override { ++loads; }
  // Takes ownership. The returned pointer stays valid when the vector grows, since the node itself
  // is on the heap.
  NavigatorTestNode* Add(std::unique_ptr<NavigatorTestNode> child) {
    children.push_back(std::move(child));
    return children.back().get();
  }

  std::vector<std::unique_ptr<NavigatorTestNode>> children;
  // Links upwards, not owned; null until the tree sets them.
  NavigatorTestNode* file_node = nullptr;
  NavigatorTestNode* project = nullptr;
  std::string project_file;
  jsonrpc::TSymbolLocation location;
  int loads = 0;

 private:
  TNavigatorNodeKind kind_;
  std::string file_;
  std::string id_;
};

// The group is the root and owns all the other nodes, so the four pointers are valid only as long
// as the tree lives.
struct NavigatorTestTree {
  NavigatorTestNode group{TNavigatorNodeKind::Group, "/p/Group.groupproj"};
  NavigatorTestNode* project;
  NavigatorTestNode* unit;
  NavigatorTestNode* symbol;
  NavigatorTestNode* other_symbol;
  NavigatorTestTree() {
    project = group.Add(std::make_unique<NavigatorTestNode>(TNavigatorNodeKind::Project, "/p/App.dpr"));
    project->project_file = "/p/App.dproj";
    unit = project->Add(std::make_unique<NavigatorTestNode>(TNavigatorNodeKind::File, "/p/Shapes.pas"));
    // Only the unit has this link. A symbol's own project is null, so the way from a symbol to the
    // project leads through its unit.
    unit->project = project;
    symbol = unit->Add(std::make_unique<NavigatorTestNode>(TNavigatorNodeKind::Symbol, "", "Shapes.TShape"));
    symbol->file_node = unit;
    symbol->location.Uri = jsonrpc::FilePathToUri("/p/Shapes.pas");
    symbol->location.Range = jsonrpc::TRange::Create(7, 2, 9, 5);
    other_symbol = unit->Add(std::make_unique<NavigatorTestNode>(TNavigatorNodeKind::Symbol, "", "Shapes.TShape.Draw"));
    other_symbol->file_node = unit;
  }
};

TEST(Navigator, TheSelectedNodesElement) {
  NavigatorTestTree tree;
  // A group stands for no element.
  EXPECT_FALSE(NavigatorElementFor(tree.group));

  const auto project = NavigatorElementFor(*tree.project);
  ASSERT_TRUE(project);
  // The id is the bare file name, while the address below is that of the .dpr, not of the .dproj
  // in project_file.
  EXPECT_EQ(project->ElementId, "App");
  EXPECT_EQ(project->TextDocument.fUri, jsonrpc::FilePathToUri("/p/App.dpr"));
  EXPECT_EQ(project->TextDocument.fVersion, 0);
  EXPECT_EQ(project->Location.Range.fEndPos.fLine, 0);
  EXPECT_FALSE(project->Location.SelectionRange);

  const auto unit = NavigatorElementFor(*tree.unit);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->ElementId, "Shapes");
  EXPECT_EQ(tree.unit->loads, 1);  // the unit's declarations are loaded first

  const auto symbol = NavigatorElementFor(*tree.symbol);
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->ElementId, "Shapes.TShape");
  EXPECT_EQ(symbol->TextDocument.fUri, jsonrpc::FilePathToUri("/p/Shapes.pas"));
  EXPECT_EQ(symbol->TextDocument.fVersion, 0);
  EXPECT_EQ(symbol->Location.Range.fStartPos.fLine, 7);
}

TEST(Navigator, PageLinks) {
  NavigatorTestTree tree;
  struct Case {
    const char* name;
    INavigatorNode* selected;
    std::string link;
    INavigatorNode* target;
  };
  // What precedes the colon is not part of the name: "M:Shapes.TShape.Draw" looks for
  // "Shapes.TShape.Draw". Ids of declarations must match exactly, names of projects and units in
  // any case.
  const std::vector<Case> cases = {
      {"a declaration of the same unit, by exact id", tree.symbol, "M:Shapes.TShape.Draw", tree.other_symbol},
      {"the id compares exactly", tree.symbol, "M:shapes.tshape.draw", nullptr},
      {"the project's name in any case", tree.symbol, "T:app", tree.project},
      {"a link without colon is used whole", tree.symbol, "Shapes.TShape", tree.symbol},
      {"nothing of that name", tree.symbol, "T:Other.TThing", nullptr},
      {"the project selected: its unit by name in any case", tree.project, "T:SHAPES", tree.unit},
      {"the group selected: nothing", &tree.group, "T:Shapes", nullptr},
      {"nothing selected", nullptr, "T:Shapes.TShape", nullptr},
  };
  // Compares pointers, so the very node of the tree must come back.
  for (const auto& c : cases) EXPECT_EQ(NavigatorLinkTarget(c.selected, c.link), c.target) << c.name;
}

TEST(Navigator, PlacementInLastRun) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumenar-navigator-" + std::to_string(::getpid()));
  // A folder left by an earlier run with the same process id would make the first load find a
  // placement.
  std::filesystem::remove_all(dir);
  const std::string path = (dir / "sub" / "LastRun.ini").string();
  EXPECT_FALSE(LoadNavigatorPlacement(path));
  const commands::TWindowPlacementInfo placement{10, 20, 800, 600, 2};
  // Neither the folder nor "sub" exists yet, so saving has to create both.
  ASSERT_TRUE(SaveNavigatorPlacement(path, placement));
  EXPECT_EQ(LoadNavigatorPlacement(path), placement);
  // Other sections of the file stay.
  {
    // The temporary stream closes at the end of the statement, so the section is on disk before
    // the next save reads the file.
    std::ofstream(path, std::ios::app) << "[Other]\nKey=1\n";
  }
  ASSERT_TRUE(SaveNavigatorPlacement(path, {1, 2, 3, 4, 0}));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[Other]"), std::string::npos);
  // A file without the section: none.
  std::ofstream(path, std::ios::trunc) << "[Other]\n";
  EXPECT_FALSE(LoadNavigatorPlacement(path));
  // A folder that cannot be made: logged and answered false, never raised,
  // so the window still closes.
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(SaveNavigatorPlacement((dir / "file" / "LastRun.ini").string(), placement));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace extension::doceditor
