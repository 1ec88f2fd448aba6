#include "korvex/engine/keys.h"

namespace korvex::engine {
namespace {
const std::vector<Edge> kNoEdges;
}

const std::vector<Edge>& QueryEdges::edges() const { return input_outputs ? *input_outputs : kNoEdges; }

const std::vector<Edge>& origin_edges(const QueryOrigin& origin) {
  if (auto* d = std::get_if<Derived>(&origin)) return d->edges.edges();
  if (auto* u = std::get_if<DerivedUntracked>(&origin)) return u->edges.edges();
  return kNoEdges;
}

}  // namespace korvex::engine
