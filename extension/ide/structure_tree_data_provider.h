#pragma once
// Feeds the structure tree to a tree control: the tree is built from the
// IDE's project group when the root's children are first counted, and a
// unit's declarations are fetched from the server ("lumenar/structure",
// waited for on the spot, without pumping) when its children are first
// counted. The tree is never rebuilt or refreshed. Main thread only.

#include <memory>
#include <string>
#include <unordered_set>

#include "extension/base/string_comparer.h"
#include "extension/ide/structure_tree.h"
#include "extension/ide/tree_data_provider.h"
#include "extension/lsp/doc_provider.h"
#include "platform/ide/services.h"

namespace extension::ide {

using TNodeData = TNodeDataOf<TStructureNode>;
using PNodeData = TNodeData*;

// File names compared without regard to case.
using TInstalledPackageSet =
    std::unordered_set<std::string, base::TStringComparer::Hash, base::TStringComparer::Equal>;

class TStructureTreeDataProvider final : public IStructureNodeVisitor, public ITreeDataProvider<TStructureNode> {
 public:
  // `ide` must outlive the provider.
  TStructureTreeDataProvider(platform::ide::IIdeServices& ide, std::shared_ptr<lsp::IDocProvider> docProvider);
  ~TStructureTreeDataProvider() override;

  // Loading a unit that fails raises the task's EAggregateException; the
  // unit stays unloaded and is asked again next time.
  int GetChildCount(TStructureNode* elementOpt) override;
  TStructureNode* GetChild(TStructureNode* elementOpt, int index) override;
  TStructureNode* GetParent(TStructureNode* element) override;
  void InitNode(TStructureNode* element, PNodeData data, TVirtualNodeInitStates& states) override;
  // The tree does not change once built: the empty disposable, the handler
  // never called.
  tessel::IDisposablePtr OnChange(TTreeDataChangeEvent<TStructureNode> handler) override;

  void VisitProjectGroup(TProjectGroupNode& node) override;
  void VisitProject(TProjectNode& node) override;
  void VisitFile(TFileNode& node) override;
  void VisitSymbol(TSymbolNode& node) override;
  void VisitGroup(TStructureNode& node, const std::string& name) override;

  // Null until the root has been counted with a project group open.
  TProjectGroupNode* Root() const { return fProjectGroup.get(); }

  // Exposed for the table tests and the benchmark.
  static TInstalledPackageSet GetInstalledDesignPackages(platform::ide::IIdeServices& ide);
  static tessel::TIconId GetProjectIconId(const platform::ide::IProject& project,
                                          const TInstalledPackageSet& installed);
  static std::unique_ptr<TProjectNode> MakeProjectNode(const std::shared_ptr<platform::ide::IProject>& project,
                                                       tessel::TIconId iconId);
  static std::unique_ptr<TProjectGroupNode> MakeProjectGroupNode(
      platform::ide::IIdeServices& ide, const std::shared_ptr<platform::ide::IProjectGroup>& group);

 private:
  void LoadFile(TFileNode& file);

  platform::ide::IIdeServices& fIde;
  std::shared_ptr<lsp::IDocProvider> fDocProvider;
  std::unique_ptr<TProjectGroupNode> fProjectGroup;
  PNodeData fData = nullptr;  // the row being initialised, during InitNode only
};

// A project option read as a Boolean: "True" (any case) or a number other
// than 0.
bool OptionAsBoolean(const std::string& value);

}  // namespace extension::ide
