#pragma once
// The Documentation Navigator's decisions, apart from its window: which
// element a selected tree node shows, which node a page link reveals, and
// where the window was (LastRun.ini). The tree is seen through a narrow
// node interface; the structure tree implements it.

#include <optional>
#include <string>

#include "extension/commands/window_placement.h"
#include "extension/doceditor/presenter.h"

namespace extension::doceditor {

enum class TNavigatorNodeKind : uint8_t { Group, Project, File, Symbol, Other };

class INavigatorNode {
 public:
  virtual ~INavigatorNode() = default;
  virtual TNavigatorNodeKind Kind() const = 0;
  // Project: its main source; file: its file; symbol: its file's.
  virtual std::string FileName() const = 0;
  // A project's file (its .dproj) for the name comparison of links.
  virtual std::string ProjectFileName() const { return {}; }
  // Symbols only.
  virtual std::string ElementId() const { return {}; }
  virtual jsonrpc::TSymbolLocation Location() const { return {}; }
  // The file node of a file or symbol; none for projects and groups.
  virtual INavigatorNode* ContainingFile() { return nullptr; }
  virtual INavigatorNode* ContainingProject() { return nullptr; }
  // A file's declaration of this exact element id.
  virtual INavigatorNode* FindNodeById(const std::string& id) {
    (void)id;
    return nullptr;
  }
  // A project's direct child unit of this name, ignoring case.
  virtual INavigatorNode* FindFileByName(const std::string& name) {
    (void)name;
    return nullptr;
  }
  // Files: loads the unit's declarations when they are not loaded (a
  // failure raises, and the next selection tries again).
  virtual void LoadChildren() {}
};

// The element a selected node shows; none for the group and other nodes.
// The document version is always 0.
std::optional<TDocElementInfo> NavigatorElementFor(INavigatorNode& node);

// The node a page link reveals while `selected` is selected (none: nothing
// happens). The link's id is the text after its first ':' (the whole link
// without one).
INavigatorNode* NavigatorLinkTarget(INavigatorNode* selected, const std::string& link);

// The placement in the "TfrmDocNavigator" section of the file; none when
// the file or section is missing.
std::optional<commands::TWindowPlacementInfo> LoadNavigatorPlacement(const std::string& last_run_path);
// Writes the placement, creating the file's folder. A failure is logged and
// answered false: the window closes all the same.
bool SaveNavigatorPlacement(const std::string& last_run_path, const commands::TWindowPlacementInfo& placement);

}  // namespace extension::doceditor
