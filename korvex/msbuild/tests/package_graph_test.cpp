/*
 * Checks how the package dependency graph is built from a project group and what its insertion
 * methods do with repeats. Each table row fills a FakeInputs, package_dep_graph pulls projects,
 * packages and dependencies through it, and nodes and edges are compared in order. The third value
 * of an edge is its weight: true when the project behind it counts as a program, false when it is
 * a package.
 */
#include "korvex/msbuild/package_graph.h"

#include <gtest/gtest.h>

#include <map>

namespace korvex::msbuild {
namespace {

struct FakeInputs final : PackageGraphInputs {
  struct Project {
    uint32_t package;
    std::string main_source;
  };
  std::vector<Project> projects;
  std::map<uint32_t, std::vector<uint32_t>> deps;

  std::vector<uint32_t> project_group() override {
    std::vector<uint32_t> ids;
    // Ids start at 1, which is why the methods below index with project - 1; an id of 0 would be
    // out of range.
    for (uint32_t i = 0; i < projects.size(); ++i) ids.push_back(i + 1);
    return ids;
  }
  uint32_t project_package(uint32_t project) override { return projects[project - 1].package; }
  std::string main_source_path(uint32_t project) override { return projects[project - 1].main_source; }
  // operator[] adds an empty list for a package that has no entry, so such a package has no
  // dependencies.
  std::vector<uint32_t> package_deps(uint32_t package) override { return deps[package]; }
};

using Edge = PackageDepGraph::Edge;

TEST(PackageDepGraph, Table) {
  struct Case {
    std::string_view name;
    std::vector<FakeInputs::Project> projects;
    std::map<uint32_t, std::vector<uint32_t>> deps;
    std::vector<uint32_t> nodes;
    std::vector<Edge> edges;
  };
  const Case cases[] = {
      {"empty group", {}, {}, {}, {}},
      {"no dependencies", {{7, "C:/W/App.dpr"}}, {}, {7}, {}},
      {"program depends on packages", {{1, "C:/W/App.dpr"}}, {{1, {2, 3}}}, {1, 2, 3}, {{1, 2, true}, {1, 3, true}}},
      {"package project", {{2, "C:/W/Lib.DPK"}}, {{2, {3}}}, {2, 3}, {{2, 3, false}}},
      {"dpkw is a package", {{2, "Lib.dpkw"}}, {{2, {3}}}, {2, 3}, {{2, 3, false}}},
      {"unit or missing extension counts as a program",
       {{4, "C:/W/Thing.pas"}, {5, "C:/W/NoExt"}},
       {{4, {1}}, {5, {1}}},
       {4, 1, 5},
       {{4, 1, true}, {5, 1, true}}},
      {"later project of one package sets the weight",
       {{1, "A.dpr"}, {1, "A.dpk"}},
       {{1, {2}}},
       {1, 2},
       {{1, 2, false}}},
      {"nodes and edges keep first-added order",
       {{3, "C.dpr"}, {1, "A.dpk"}, {3, "C2.dpr"}},
       {{3, {1, 2}}, {1, {2}}},
       {3, 1, 2},
       {{3, 1, true}, {3, 2, true}, {1, 2, false}}},
  };
  for (const Case& c : cases) {
    FakeInputs in;
    in.projects = c.projects;
    in.deps = c.deps;
    PackageDepGraph g = package_dep_graph(in);
    // Order counts. In the last row package 3 comes first, then its dependencies 1 and 2; the
    // third project, again package 3, adds nothing new.
    EXPECT_EQ(g.nodes(), c.nodes) << c.name;
    EXPECT_EQ(g.edges(), c.edges) << c.name;
  }
}

TEST(PackageDepGraph, InsertionRules) {
  PackageDepGraph g;
  g.add_node(5);
  g.add_node(5);
  g.add_edge(5, 6, true);
  g.add_edge(5, 6, false);
  // Adding the edge doesn't bring in 6 as a node, and the second add_edge changes the weight of
  // the existing edge instead of adding another.
  EXPECT_EQ(g.nodes(), std::vector<uint32_t>{5});
  ASSERT_EQ(g.edges().size(), 1u);
  EXPECT_FALSE(g.find_edge(5, 6)->weight);
  EXPECT_EQ(g.find_edge(6, 5), nullptr);
}

}  // namespace
}  // namespace korvex::msbuild
