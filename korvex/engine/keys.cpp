/*
 * Gives readers of recorded edges a vector reference in every case: an origin without edges and a
 * null edge list both answer with one shared empty vector, so callers loop without a null check.
 */
#include "korvex/engine/keys.h"

#include "support/error/panic.h"

namespace korvex::engine {
namespace {
const std::vector<Edge> kNoEdges;
}

void detail::edge_ingredient_out_of_range(uint32_t ingredient_index) {
  support::panic(fmt::format("ingredient index {} does not fit an edge", ingredient_index));
}

const std::vector<Edge>& QueryEdges::edges() const { return input_outputs ? *input_outputs : kNoEdges; }

const std::vector<Edge>& origin_edges(const QueryOrigin& origin) {
  if (auto* d = std::get_if<Derived>(&origin)) return d->edges.edges();
  if (auto* u = std::get_if<DerivedUntracked>(&origin)) return u->edges.edges();
  return kNoEdges;
}

}  // namespace korvex::engine
