/*
 * Gathers what a running query reads and, when it ends, turns that into the revisions its memo
 * keeps. Each read adds an edge, while durability and changed_at fold to the weakest and the
 * latest seen. An untracked read or a freeze overrides that result, since edges alone could not
 * then prove the memo valid.
 */
#include "korvex/engine/active_query.h"

#include <algorithm>

#include "korvex/engine/runtime.h"

namespace korvex::engine {

bool EdgeSet::insert(Edge e) {
  if (contains(e)) return false;
  edges_.push_back(e);
  if (!index_.empty()) {
    // contains consults only the index once it has entries, so every later insert must go into
    // both.
    index_.insert(pack(e));
  } else if (edges_.size() > kLinearLimit) {
    // The 17th distinct edge triggers this; it is already in the list, so the loop indexes it too.
    index_.reserve(edges_.size() * 2);
    for (const Edge& x : edges_) index_.insert(pack(x));
  }
  return true;
}

bool EdgeSet::contains(Edge e) const {
  if (!index_.empty()) return index_.contains(pack(e));
  return std::find(edges_.begin(), edges_.end(), e) != edges_.end();
}

void ActiveQuery::add_read(DependencyIndex input, Durability d, Revision changed) {
  input_outputs.insert(Edge{EdgeKind::Input, input.ingredient_index.value, input.key_index.value});
  durability = min_durability(durability, d);
  changed_at = std::max(changed_at, changed);
}

void ActiveQuery::add_untracked_read(Revision current) {
  untracked_read = true;
  durability = Durability::Low;
  changed_at = current;
}

uint32_t ActiveQuery::disambiguate(uint64_t data_hash) {
  auto [it, inserted] = disambiguator_map.try_emplace(data_hash, 0);
  // Post-increment: the first equal hash gets 0 and leaves 1 for the next.
  return it->second++;
}

QueryRevisions ActiveQuery::into_revisions(const SharedState& shared) const {
  QueryEdges edges = input_outputs.empty()
                         ? shared.empty_dependencies
                         : QueryEdges{std::make_shared<const std::vector<Edge>>(input_outputs.edges())};
  if (shared.frozen.load(std::memory_order_relaxed) && !untracked_read) {
    // Its reads since the freeze went unrecorded: the edges cannot prove it
    // valid later, so it counts as read from outside in this revision.
    return QueryRevisions{QueryOrigin(DerivedUntracked{std::move(edges)}), shared.revisions[0].load(),
                          Durability::Low};
  }
  QueryOrigin origin = untracked_read ? QueryOrigin(DerivedUntracked{std::move(edges)})
                                      : QueryOrigin(Derived{std::move(edges)});
  return QueryRevisions{std::move(origin), changed_at, durability};
}

}  // namespace korvex::engine
