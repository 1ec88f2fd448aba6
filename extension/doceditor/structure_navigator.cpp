/*
 * Adapts the nodes of the structure tree to the interface that the Navigator reads. Wrap makes one
 * adapter for a tree node and returns that same adapter on later calls, so wrapped pointers can be
 * compared for identity. The adapters pass what their own lookups find back through Wrap, and
 * Unwrap leads from an adapter to its tree node. An adapter holds plain references to its node and
 * its arena, so it must not be used after either is gone.
 */
#include "extension/doceditor/structure_navigator.h"

namespace extension::doceditor {

class TStructureNavigatorNodes::TNode final : public INavigatorNode {
 public:
  TNode(TStructureNavigatorNodes& arena, ide::TStructureNode& node) : Arena(arena), Node(node) {}

  TNavigatorNodeKind Kind() const override {
    switch (Node.NodeKind()) {
      case ide::TNodeKind::nkProjectGroup: return TNavigatorNodeKind::Group;
      case ide::TNodeKind::nkProject: return TNavigatorNodeKind::Project;
      case ide::TNodeKind::nkFile: return TNavigatorNodeKind::File;
      case ide::TNodeKind::nkSymbol: return TNavigatorNodeKind::Symbol;
      case ide::TNodeKind::nkGroup: return TNavigatorNodeKind::Other;
    }
    // Reached only by a value outside the listed kinds; the switch has no default, so a compiler
    // can warn when a new kind is added.
    return TNavigatorNodeKind::Other;
  }
  std::string FileName() const override {
    switch (Node.NodeKind()) {
      // A project answers with its main source here; its own file name comes from ProjectFileName.
      case ide::TNodeKind::nkProject: return static_cast<ide::TProjectNode&>(Node).MainSource;
      case ide::TNodeKind::nkFile: return static_cast<ide::TFileNode&>(Node).FileName;
      case ide::TNodeKind::nkSymbol: {
        ide::TFileNode* file = Node.ContainingFile();
        return file == nullptr ? std::string() : file->FileName;
      }
      default: return {};
    }
  }
  std::string ProjectFileName() const override {
    return Node.NodeKind() == ide::TNodeKind::nkProject ? static_cast<ide::TProjectNode&>(Node).FileName
                                                        : std::string();
  }
  std::string ElementId() const override {
    return Node.NodeKind() == ide::TNodeKind::nkSymbol ? static_cast<ide::TSymbolNode&>(Node).ElementId
                                                       : std::string();
  }
  jsonrpc::TSymbolLocation Location() const override {
    return Node.NodeKind() == ide::TNodeKind::nkSymbol ? static_cast<ide::TSymbolNode&>(Node).Location
                                                       : jsonrpc::TSymbolLocation();
  }
  // Wrap passes null through, so a node outside a file gives null here.
  INavigatorNode* ContainingFile() override { return Arena.Wrap(Node.ContainingFile()); }
  INavigatorNode* ContainingProject() override { return Arena.Wrap(Node.ContainingProject()); }
  INavigatorNode* FindNodeById(const std::string& id) override {
    // The kind check must come before the static_cast, which verifies nothing itself.
    if (Node.NodeKind() != ide::TNodeKind::nkFile) return nullptr;
    return Arena.Wrap(static_cast<ide::TFileNode&>(Node).FindNodeById(id));
  }
  INavigatorNode* FindFileByName(const std::string& name) override {
    if (Node.NodeKind() != ide::TNodeKind::nkProject) return nullptr;
    return Arena.Wrap(static_cast<ide::TProjectNode&>(Node).FindFileByName(name));
  }
  void LoadChildren() override {
    // The callback may be empty, in which case nothing is loaded; what it raises reaches the
    // caller.
    if (Arena.LoadChildren) Arena.LoadChildren(&Node);
  }

  TStructureNavigatorNodes& Arena;
  ide::TStructureNode& Node;
};

TStructureNavigatorNodes::TStructureNavigatorNodes(std::function<void(ide::TStructureNode*)> load_children)
    : LoadChildren(std::move(load_children)) {}
// Defined here because destroying Nodes needs the complete TNode, which the header only declares.
TStructureNavigatorNodes::~TStructureNavigatorNodes() = default;

INavigatorNode* TStructureNavigatorNodes::Wrap(ide::TStructureNode* node) {
  if (node == nullptr) return nullptr;
  // One emplace both looks up and reserves the entry: a known node leaves the map unchanged and
  // its stored wrapper is returned.
  auto [it, added] = Index.emplace(node, nullptr);
  if (added) {
    Nodes.push_back(std::make_unique<TNode>(*this, *node));
    it->second = Nodes.back().get();
  }
  return it->second;
}

ide::TStructureNode* TStructureNavigatorNodes::Unwrap(INavigatorNode* node) {
  // The cast gives null for a null pointer and for another implementation of INavigatorNode alike.
  auto* wrapped = dynamic_cast<TNode*>(node);
  return wrapped == nullptr ? nullptr : &wrapped->Node;
}

}  // namespace extension::doceditor
