#pragma once
// The structure tree: the project group, its Delphi projects, each
// project's units and, once a unit has been loaded, the unit's documented
// declarations as "lumenar/structure" answers them. A tree is owned by its
// root and every node owns its children; a file node's id map refers into
// its own subtree without owning. Main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extension/lsp/doc_protocol.h"
#include "extension/tessel/imaging.h"

namespace extension::ide {

enum class TNodeKind : uint8_t { nkProjectGroup, nkProject, nkFile, nkGroup, nkSymbol };

class IStructureNodeVisitor;
class TFileNode;
class TProjectNode;

class TStructureNode {
 public:
  TStructureNode() = default;
  // Frees the whole subtree, iteratively (a tree may be deep).
  virtual ~TStructureNode();
  TStructureNode(const TStructureNode&) = delete;
  TStructureNode& operator=(const TStructureNode&) = delete;

  virtual TNodeKind NodeKind() const = 0;
  virtual void Accept(IStructureNodeVisitor& visitor) = 0;

  TStructureNode* Parent() const { return fParent; }
  const std::vector<std::unique_ptr<TStructureNode>>& Children() const { return fChildren; }
  int ChildCount() const { return static_cast<int>(fChildren.size()); }
  TStructureNode* Child(int index) const { return fChildren.at(static_cast<size_t>(index)).get(); }
  // The node belongs to this node afterwards; answers it.
  TStructureNode* AddChild(std::unique_ptr<TStructureNode> node);
  void ReserveChildren(size_t count) { fChildren.reserve(fChildren.size() + count); }

  // This node or the nearest ancestor of the class; null when none.
  TFileNode* ContainingFile();
  TProjectNode* ContainingProject();

 private:
  TStructureNode* fParent = nullptr;
  std::vector<std::unique_ptr<TStructureNode>> fChildren;
};

class TProjectGroupNode final : public TStructureNode {
 public:
  explicit TProjectGroupNode(std::string AFileName) : FileName(std::move(AFileName)) {}
  TNodeKind NodeKind() const override { return TNodeKind::nkProjectGroup; }
  void Accept(IStructureNodeVisitor& visitor) override;

  const std::string FileName;
};

class TProjectNode final : public TStructureNode {
 public:
  TProjectNode(std::string AFileName, std::string AMainSource, std::string ATarget, tessel::TIconId iconId)
      : FileName(std::move(AFileName)), MainSource(std::move(AMainSource)), Target(std::move(ATarget)),
        IconId(std::move(iconId)) {}
  TNodeKind NodeKind() const override { return TNodeKind::nkProject; }
  void Accept(IStructureNodeVisitor& visitor) override;

  // The first direct child file whose full file name (FindFileNode) or
  // base name (FindFileByName) equals the argument, ignoring case.
  TFileNode* FindFileNode(std::string_view fileName) const;
  TFileNode* FindFileByName(std::string_view name) const;

  const std::string FileName;
  const std::string MainSource;  // "" when the project has none
  const std::string Target;      // the output file
  const tessel::TIconId IconId;
  bool Active = false;
};

class TFileNode final : public TStructureNode {
 public:
  TFileNode(std::string AFileName, std::string AFormName);
  ~TFileNode() override;
  TNodeKind NodeKind() const override { return TNodeKind::nkFile; }
  void Accept(IStructureNodeVisitor& visitor) override;

  // Marks the file loaded, adds a node for every record except top-level
  // namespaces (whose children go with them), and maps the file's base name
  // to the file and every element id of the subtree to its node (a later
  // node wins). Earlier children stay: callers load a file once.
  void LoadFromSymbols(std::span<const lsp::TDocumentStructureNode> symbols);
  // Exact match; null before the first load or for an unknown id.
  TStructureNode* FindNodeById(std::string_view id) const;
  bool IsLoaded() const { return fIsLoaded; }
  // The id map exists from the first load on.
  bool HasIdNodeMap() const { return fIdNodeMap != nullptr; }
  size_t IdNodeCount() const;

  const std::string Name;  // without folder and extension
  const std::string FileName;
  const std::string FormName;  // "" for a unit without a form

 private:
  bool fIsLoaded = false;
  // Keys are views of the nodes' own ids (and of Name), which live as long
  // as the map.
  struct IdMap;
  std::unique_ptr<IdMap> fIdNodeMap;
};

class TSymbolNode final : public TStructureNode {
 public:
  // Copies the record and builds a node for each record below it (its
  // visibility is not kept).
  explicit TSymbolNode(const lsp::TDocumentStructureNode& symbol);
  TNodeKind NodeKind() const override { return TNodeKind::nkSymbol; }
  void Accept(IStructureNodeVisitor& visitor) override;

  // Fixed once made: the file's id map holds views of ElementId.
  const std::string Name;
  const std::string Detail;
  const jsonrpc::TSymbolKind Kind;
  const jsonrpc::TSymbolLocation Location;
  const std::string ElementId;
  const std::string Cref;
  const bool IsOverload;

 private:
  struct CopyOnly {};
  TSymbolNode(const lsp::TDocumentStructureNode& symbol, CopyOnly);
};

// Everything that depends on the node class goes through Accept. No node
// class of the model is a grouping node; VisitGroup stays for one.
class IStructureNodeVisitor {
 public:
  virtual ~IStructureNodeVisitor() = default;
  virtual void VisitProjectGroup(TProjectGroupNode& node) = 0;
  virtual void VisitProject(TProjectNode& node) = 0;
  virtual void VisitFile(TFileNode& node) = 0;
  virtual void VisitSymbol(TSymbolNode& node) = 0;
  virtual void VisitGroup(TStructureNode& node, const std::string& name) = 0;
};

// Ordering by character codes with the ASCII letters folded to upper case:
// negative, zero or positive.
int CompareText(std::string_view a, std::string_view b);

// Sorts every level of the records by name (CompareText), iteratively.
void SortNodesByName(std::vector<lsp::TDocumentStructureNode>& nodes);

}  // namespace extension::ide
