/*
 * Builds the dependency graph of a project group's packages. Vectors hold nodes and edges in
 * first-added order, while hash maps from package id or packed edge key to vector index keep them
 * unique. package_dep_graph asks its inputs about each project and feeds the answers through
 * add_node and add_edge.
 */
#include "korvex/msbuild/package_graph.h"

#include "support/core/name_hash.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild {

void PackageDepGraph::add_node(uint32_t package) {
  if (node_index_.emplace(package, nodes_.size()).second) nodes_.push_back(package);
}

void PackageDepGraph::add_edge(uint32_t from, uint32_t to, bool weight) {
  auto [it, inserted] = edge_index_.emplace(edge_key(from, to), edges_.size());
  if (inserted) {
    edges_.push_back({from, to, weight});
  } else {
    // The edge keeps its place and the last weight wins: (1, 2, true) then (1, 2, false) leaves
    // one edge with false.
    edges_[it->second].weight = weight;
  }
}

// The pointer goes into the edge vector, so a later add_edge may invalidate it.
const PackageDepGraph::Edge* PackageDepGraph::find_edge(uint32_t from, uint32_t to) const {
  auto it = edge_index_.find(edge_key(from, to));
  return it == edge_index_.end() ? nullptr : &edges_[it->second];
}

bool is_package_source_path(std::string_view path) {
  const std::string_view ext = support::winpath::extension(path);
  return support::names_equal(ext, "dpk") || support::names_equal(ext, "dpkw");
}

PackageDepGraph package_dep_graph(PackageGraphInputs& inputs) {
  PackageDepGraph graph;
  for (uint32_t project : inputs.project_group()) {
    const uint32_t package = inputs.project_package(project);
    const bool is_package = is_package_source_path(inputs.main_source_path(project));
    graph.add_node(package);
    for (uint32_t dep : inputs.package_deps(package)) {
      graph.add_node(dep);
      graph.add_edge(package, dep, !is_package);
    }
  }
  return graph;
}

}  // namespace korvex::msbuild
