#pragma once
// The packages of the open project group as one directed graph: which
// package depends on which.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvex::msbuild {

// Nodes and edges each at most once, kept in the order first added.
// Inserting a present edge replaces its weight.
class PackageDepGraph {
 public:
  struct Edge {
    uint32_t from;
    uint32_t to;
    bool weight;  // true when a non-package project contributed it
    bool operator==(const Edge&) const = default;
  };

  void add_node(uint32_t package);
  void add_edge(uint32_t from, uint32_t to, bool weight);

  const std::vector<uint32_t>& nodes() const { return nodes_; }
  const std::vector<Edge>& edges() const { return edges_; }
  bool contains_node(uint32_t package) const { return node_index_.contains(package); }
  const Edge* find_edge(uint32_t from, uint32_t to) const;

  bool operator==(const PackageDepGraph& other) const {
    return nodes_ == other.nodes_ && edges_ == other.edges_;
  }

 private:
  static uint64_t edge_key(uint32_t from, uint32_t to) { return (uint64_t{from} << 32) | to; }

  std::vector<uint32_t> nodes_;
  std::unordered_map<uint32_t, size_t> node_index_;
  std::vector<Edge> edges_;
  std::unordered_map<uint64_t, size_t> edge_index_;
};

// What the graph is built from: the database's project group, each
// project's package and main source, and each package's dependencies.
class PackageGraphInputs {
 public:
  virtual ~PackageGraphInputs() = default;
  virtual std::vector<uint32_t> project_group() = 0;
  virtual uint32_t project_package(uint32_t project) = 0;
  virtual std::string main_source_path(uint32_t project) = 0;
  virtual std::vector<uint32_t> package_deps(uint32_t package) = 0;
};

// True for the package main-source extensions "dpk" and "dpkw" (ASCII case
// ignored).
bool is_package_source_path(std::string_view path);

PackageDepGraph package_dep_graph(PackageGraphInputs& inputs);

}  // namespace korvex::msbuild
