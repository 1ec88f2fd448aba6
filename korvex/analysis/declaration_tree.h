#pragma once
// The walk the document structure and the outline share: a member with the
// later overloads of its chain first, each followed (as its children) by
// the members of a type or unit it declares itself. An alias declares no
// members; routines, variables and the rest are not descended into.
//
// Built with explicit stacks rather than recursion, since chains and
// nesting are as long as the input makes them.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "korvex/types/db.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::analysis::detail {

// The member table of the type `sym` declares itself (a Type or Unit symbol).
inline const types::SymTable* own_member_table(types::Db& db, types::Sym sym) {
  const types::SymKind& kind = types::sym::kind(db, sym);
  if (!types::kind_is_type(kind) && !types::kind_is_unit(kind)) return nullptr;
  const types::Ty ty = types::sym::ty(db, sym);
  if (!ty || types::ty::declaring_sym(db, ty) != sym) return nullptr;
  return types::ty::member_table(db, ty);
}

// Appends to `out` the nodes of `member` and of its overloads (the last of
// the chain first, the member itself last), each with its members' nodes as
// its `children`. `make(sym)` gives a symbol's node without children, or
// none to leave out the symbol and everything under it.
template <class Node, class Make>
void push_declaration_nodes(types::Db& db, types::Sym member, std::vector<Node>& out, Make&& make) {
  struct Step {
    enum Action : uint8_t { Expand, Visit, Leave } action;
    types::Sym sym;
    int64_t parent;  // node index, -1 for `out`
  };
  std::vector<Node> nodes;
  std::vector<int64_t> parents;
  std::vector<Step> stack{{Step::Expand, member, -1}};
  // The symbols whose members are being walked: a record graph that leads
  // back into itself is not entered twice.
  absl::flat_hash_set<uint32_t> open;
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    if (step.action == Step::Leave) {
      open.erase(step.sym.value);
      continue;
    }
    if (step.action == Step::Expand) {
      for (types::Sym s : types::OverloadChain(types::with_db(db, step.sym)))
        stack.push_back({Step::Visit, s, step.parent});
      continue;
    }
    std::optional<Node> node = make(step.sym);
    if (!node) continue;
    const int64_t index = static_cast<int64_t>(nodes.size());
    nodes.push_back(std::move(*node));
    parents.push_back(step.parent);
    const types::SymTable* members = own_member_table(db, step.sym);
    if (members == nullptr || !open.insert(step.sym.value).second) continue;
    stack.push_back({Step::Leave, step.sym, -1});
    const size_t first = stack.size();
    for (const auto& e : *members) stack.push_back({Step::Expand, e.value, index});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  // Nodes are in pre-order: a node's children follow it, so filling from
  // the last node back finds every child complete.
  std::vector<std::vector<size_t>> kids(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i)
    if (parents[i] >= 0) kids[static_cast<size_t>(parents[i])].push_back(i);
  for (size_t i = nodes.size(); i-- > 0;)
    for (size_t k : kids[i]) nodes[i].children.push_back(std::move(nodes[k]));
  for (size_t i = 0; i < nodes.size(); ++i)
    if (parents[i] < 0) out.push_back(std::move(nodes[i]));
}

}  // namespace korvex::analysis::detail
