#pragma once
// The structure tree's nodes as the Navigator's decisions see them. The
// wrappers live in an arena made for one selection or one link and
// dropped after it: the tree may replace its nodes between two events.

#include <deque>
#include <functional>
#include <map>

#include "extension/doceditor/navigator.h"
#include "extension/ide/structure_tree.h"

namespace extension::doceditor {

class TStructureNavigatorNodes {
 public:
  // `load_children` loads a unit's declarations (the data provider's child
  // count); it may raise.
  explicit TStructureNavigatorNodes(std::function<void(ide::TStructureNode*)> load_children);
  ~TStructureNavigatorNodes();
  TStructureNavigatorNodes(const TStructureNavigatorNodes&) = delete;
  TStructureNavigatorNodes& operator=(const TStructureNavigatorNodes&) = delete;

  // Null for null.
  INavigatorNode* Wrap(ide::TStructureNode* node);
  // The structure node of a wrapper of this arena; null otherwise.
  static ide::TStructureNode* Unwrap(INavigatorNode* node);

  std::function<void(ide::TStructureNode*)> LoadChildren;

 private:
  class TNode;
  std::deque<std::unique_ptr<TNode>> Nodes;
  std::map<ide::TStructureNode*, INavigatorNode*> Index;
};

}  // namespace extension::doceditor
