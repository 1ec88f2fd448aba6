/*
 * Builds and searches the tree of project group, projects, files and symbols. A file starts empty;
 * LoadFromSymbols turns sorted server records into symbol nodes and then indexes the finished
 * subtree by element id for FindNodeById. Whatever walks to the full depth here uses an explicit
 * stack, so deep nesting costs heap rather than call stack. Parent links and index entries are
 * plain pointers into nodes owned by their parents' child lists.
 */
#include "extension/ide/structure_tree.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <utility>

#include "extension/base/utils.h"
#include "extension/tessel/utils.h"

namespace extension::ide {

TStructureNode::~TStructureNode() {
  // Children are taken apart level by level so that no destructor recurses
  // as deep as the tree.
  std::vector<std::unique_ptr<TStructureNode>> pending = std::move(fChildren);
  while (!pending.empty()) {
    std::unique_ptr<TStructureNode> node = std::move(pending.back());
    pending.pop_back();
    // Each node gives up its children before it goes out of scope, so its own destructor finds an
    // empty list and ends at once.
    for (auto& child : node->fChildren) pending.push_back(std::move(child));
    node->fChildren.clear();
  }
}

TStructureNode* TStructureNode::AddChild(std::unique_ptr<TStructureNode> node) {
  node->fParent = this;
  fChildren.push_back(std::move(node));
  // The pointer stays good when the list grows, because only the owning pointers move and not the
  // node.
  return fChildren.back().get();
}

TFileNode* TStructureNode::ContainingFile() {
  for (TStructureNode* node = this; node != nullptr; node = node->fParent) {
    // The walk begins at the node itself, so a file answers itself, a symbol its file, and a
    // project or group null.
    if (auto* file = dynamic_cast<TFileNode*>(node)) return file;
  }
  return nullptr;
}

TProjectNode* TStructureNode::ContainingProject() {
  for (TStructureNode* node = this; node != nullptr; node = node->fParent) {
    if (auto* project = dynamic_cast<TProjectNode*>(node)) return project;
  }
  return nullptr;
}

void TProjectGroupNode::Accept(IStructureNodeVisitor& visitor) { visitor.VisitProjectGroup(*this); }

void TProjectNode::Accept(IStructureNodeVisitor& visitor) { visitor.VisitProject(*this); }

TFileNode* TProjectNode::FindFileNode(std::string_view fileName) const {
  for (const auto& child : Children()) {
    auto* file = dynamic_cast<TFileNode*>(child.get());
    if (file != nullptr && tessel::SameFileName(file->FileName, fileName)) return file;
  }
  return nullptr;
}

TFileNode* TProjectNode::FindFileByName(std::string_view name) const {
  for (const auto& child : Children()) {
    auto* file = dynamic_cast<TFileNode*>(child.get());
    if (file != nullptr && tessel::SameFileName(file->Name, name)) return file;
  }
  return nullptr;
}

struct TFileNode::IdMap {
  absl::flat_hash_map<std::string_view, TStructureNode*> map;
};

// Members are initialised in the order of their declaration, Name before FileName, so the argument
// is read before it is moved from. Swapping the two declarations would leave Name empty.
TFileNode::TFileNode(std::string AFileName, std::string AFormName)
    : Name(base::ExtractFileBaseName(AFileName)), FileName(std::move(AFileName)), FormName(std::move(AFormName)) {}

// Defined here because IdMap is complete only in this file, and the unique_ptr needs the full type
// to delete it. The map goes first, before the strings and child nodes that its keys view.
TFileNode::~TFileNode() = default;

size_t TFileNode::IdNodeCount() const { return fIdNodeMap ? fIdNodeMap->map.size() : 0; }

void TFileNode::Accept(IStructureNodeVisitor& visitor) { visitor.VisitFile(*this); }

void TFileNode::LoadFromSymbols(std::span<const lsp::TDocumentStructureNode> symbols) {
  // Set even when there are no symbols, so an empty unit counts as loaded and is not requested
  // again.
  fIsLoaded = true;
  for (const lsp::TDocumentStructureNode& symbol : symbols) {
    // Only a top-level namespace goes; one below a class stays.
    if (symbol.Kind == jsonrpc::TSymbolKind::skNamespace) continue;
    AddChild(std::make_unique<TSymbolNode>(symbol));
  }
  if (!fIdNodeMap) fIdNodeMap = std::make_unique<IdMap>();
  {
    // One rehash at most: the map takes the whole subtree.
    size_t count = 1;
    // Nodes without children are counted through their parent and never pushed. A file with two
    // symbols, one of which has three members, gives 1 + 2 + 3 = 6, the 1 being the file's own
    // entry.
    std::vector<const TStructureNode*> counting{this};
    while (!counting.empty()) {
      const TStructureNode* node = counting.back();
      counting.pop_back();
      count += node->Children().size();
      for (const auto& child : node->Children()) {
        if (!child->Children().empty()) counting.push_back(child.get());
      }
    }
    fIdNodeMap->map.reserve(fIdNodeMap->map.size() + count);
  }
  // Name is the file's base name.
  fIdNodeMap->map[Name] = this;
  // Depth first, each node before its descendants, in child order, so that
  // a later node with the same id replaces an earlier one.
  std::vector<TStructureNode*> stack;
  // Pushed in reverse so that the first child is popped first: with A holding a1 and a2, followed
  // by B, the visits run A, a1, a2, B.
  for (auto it = Children().rbegin(); it != Children().rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TStructureNode* node = stack.back();
    stack.pop_back();
    // For a repeated id the key still views the earlier node's string while the value becomes the
    // later node. Both stay in the tree, so the view remains valid.
    if (auto* symbol = dynamic_cast<TSymbolNode*>(node)) fIdNodeMap->map[std::string_view(symbol->ElementId)] = symbol;
    for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it) stack.push_back(it->get());
  }
}

TStructureNode* TFileNode::FindNodeById(std::string_view id) const {
  if (!fIdNodeMap) return nullptr;
  auto it = fIdNodeMap->map.find(id);
  return it == fIdNodeMap->map.end() ? nullptr : it->second;
}

// Copies the record's own fields and leaves its children alone, which lets the public constructor
// build the levels below in a loop.
TSymbolNode::TSymbolNode(const lsp::TDocumentStructureNode& symbol, CopyOnly)
    : Name(symbol.Name), Detail(symbol.Detail), Kind(symbol.Kind), Location(symbol.Location),
      ElementId(symbol.ElementId), Cref(symbol.Cref), IsOverload(symbol.IsOverload) {}

TSymbolNode::TSymbolNode(const lsp::TDocumentStructureNode& symbol) : TSymbolNode(symbol, CopyOnly{}) {
  // The record's whole subtree, built without recursion.
  std::vector<std::pair<const lsp::TDocumentStructureNode*, TSymbolNode*>> stack{{&symbol, this}};
  while (!stack.empty()) {
    auto [record, node] = stack.back();
    stack.pop_back();
    node->ReserveChildren(record->Children.size());
    for (const lsp::TDocumentStructureNode& child : record->Children) {
      // The private constructor is out of reach for make_unique, hence the plain new. AddChild
      // answers the base type, and the cast holds because the node was made as a TSymbolNode right
      // here.
      auto* added = static_cast<TSymbolNode*>(
          node->AddChild(std::unique_ptr<TSymbolNode>(new TSymbolNode(child, CopyOnly{}))));
      if (!child.Children.empty()) stack.emplace_back(&child, added);
    }
  }
}

void TSymbolNode::Accept(IStructureNodeVisitor& visitor) { visitor.VisitSymbol(*this); }

// "Foo" equals "foo" and sorts before "foobar", since a prefix comes first. Folding to upper case
// puts '_' (95) after the letters: "a_" follows "ab" because 'B' is 66. The unsigned bytes place
// non-ASCII characters after ASCII ones.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void SortNodesByName(std::vector<lsp::TDocumentStructureNode>& nodes) {
  std::vector<std::vector<lsp::TDocumentStructureNode>*> stack{&nodes};
  while (!stack.empty()) {
    std::vector<lsp::TDocumentStructureNode>* level = stack.back();
    stack.pop_back();
    // Stable, so overloads with equal names keep the order in which they arrived.
    std::stable_sort(level->begin(), level->end(),
                     [](const lsp::TDocumentStructureNode& a, const lsp::TDocumentStructureNode& b) {
                       return CompareText(a.Name, b.Name) < 0;
                     });
    for (lsp::TDocumentStructureNode& node : *level) {
      // Taken only after the level is sorted: sorting moves the records, and an earlier address
      // could end up pointing at another record's children.
      if (!node.Children.empty()) stack.push_back(&node.Children);
    }
  }
}

}  // namespace extension::ide
