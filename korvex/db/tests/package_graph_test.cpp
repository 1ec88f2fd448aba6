// The package dependency graph of a project group on disk, through the
// database: projects loaded from the .groupproj and their .dproj files.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvex/db/db_project_file_system.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_configuration.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/tests/fake_front_end.h"
#include "korvex/db/views.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/msbuild/project_file.h"
#include "support/log/log.h"
#include "support/winpath/winpath.h"

namespace korvex::db {
namespace {

using msbuild::PackageDepGraph;
using testing::FakeFrontEnd;

const std::string kGroupDir = std::string(LUMENAR_TESTDATA_DIR) + "/packages";

// Packages.groupproj: the program App (no requires), the packages Core
// (requires rtl), Ui (rtl, Core) and Ext (Ui, Core, vcl); rtl and vcl are
// no project of the group.
struct PackageGroup {
  RootDatabase db = RootDatabase::create();
  std::shared_ptr<FakeFrontEnd> fe = testing::install_fake_front_end(db);
  std::vector<Project> projects;

  PackageGroup() {
    env_options::set(db, EnvOptions{});
    const SourceFile group_file = file("Packages.groupproj");
    auto entries = msbuild::read_project_group_file(source_file::text(db, group_file), kGroupDir);
    EXPECT_TRUE(entries.ok()) << entries.error().message();
    for (const msbuild::ProjectGroupEntry& entry : *entries) projects.push_back(load(entry.path));
    project_group::set_projects(db, projects);
  }

  SourceFile file(const std::string& rel) { return *db.intern_existing_file(kGroupDir + "/" + rel); }

  // As a workspace loads a project: its .dproj read and evaluated through the database.
  Project load(const std::string& rel) {
    const SourceFile dproj = file(rel);
    auto project = msbuild::read_project_file(source_file::text(db, dproj), rel);
    EXPECT_TRUE(project.ok()) << project.error().message();
    const std::string dir(support::winpath::parent(rel).value_or(""));
    const SourceFile main = file(dir + "/" + project->main_source);
    DbProjectFileSystem files(db);
    msbuild::BuildConfiguration c = msbuild::evaluate_project_configuration(
        files, source_file::path(db, dproj), "Debug", "Win32", env_options::env_vars(db));
    return project::create(db, ProjectData{project->name,
                                           {BuildConfiguration{c.name, std::move(c.properties), c.platform}},
                                           dproj,
                                           main});
  }

  void edit(const std::string& rel, std::string_view from, std::string_view to) {
    std::string text = source_file::text(db, file(rel));
    text.replace(text.find(from), from.size(), to);
    source_file::set_text(db, file(rel), text);
  }

  uint32_t package_of(size_t project) { return project_package(db, projects[project]).value; }
  uint32_t package_named(std::string_view name) {
    for (uint32_t node : package_dep_graph(db).nodes())
      if (package::name(db, Package(node)).view() == name) return node;
    return 0;
  }
  // "from->to" for each edge, with "!" for a weight of false.
  std::vector<std::string> edges() {
    std::vector<std::string> out;
    for (const PackageDepGraph::Edge& e : package_dep_graph(db).edges())
      out.push_back(fmt::format("{}{}->{}", e.weight ? "" : "!", package::name(db, Package(e.from)).view(),
                                package::name(db, Package(e.to)).view()));
    return out;
  }
  std::vector<std::string> node_names() {
    std::vector<std::string> out;
    for (uint32_t node : package_dep_graph(db).nodes()) out.emplace_back(package::name(db, Package(node)).view());
    return out;
  }
  engine::Revision graph_changed_at() {
    return db.storage()
        .query(engine::Query::package_dep_graph)
        .get_memo<PackageDepGraph>(engine::Id(1))
        ->revisions.changed_at;
  }
};

size_t count(const support::log::Capture& log, std::string_view part) {
  const auto records = log.records();  // a copy
  return static_cast<size_t>(std::count_if(records.begin(), records.end(),
                                           [&](const auto& r) { return r.message.find(part) != std::string::npos; }));
}

TEST(PackageDepGraph, OfTheGroupOnDisk) {
  PackageGroup g;
  EXPECT_EQ(g.node_names(), (std::vector<std::string>{"App", "Core", "rtl", "Ui", "Ext", "vcl"}))
      << "the program without requires is a node without edges; packages outside the group are nodes too";
  EXPECT_EQ(g.edges(), (std::vector<std::string>{"!Core->rtl", "!Ui->rtl", "!Ui->Core", "!Ext->Ui", "!Ext->Core",
                                                 "!Ext->vcl"}));
  EXPECT_EQ(g.package_named("Ui"), g.package_of(2));
  EXPECT_EQ(g.package_named("rtl"), new_error_package(g.db, sym_name::intern(g.db, wisp::WispText("rtl"))).value)
      << "one package per name outside the group";

  // Group order decides node order.
  project_group::set_projects(g.db, {g.projects[3], g.projects[0]});
  EXPECT_EQ(g.node_names(), (std::vector<std::string>{"Ext", "Ui", "Core", "vcl", "App"}));
  EXPECT_EQ(g.edges(), (std::vector<std::string>{"!Ext->Ui", "!Ext->Core", "!Ext->vcl"}))
      << "packages required but not in the group contribute no edges of their own";
}

TEST(PackageDepGraph, OfAnEmptyGroupIsEmpty) {
  RootDatabase fresh = RootDatabase::create();
  EXPECT_EQ(package_dep_graph(fresh), PackageDepGraph()) << "a group never set";
  PackageGroup g;
  EXPECT_FALSE(package_dep_graph(g.db).nodes().empty());
  project_group::set_projects(g.db, {});
  EXPECT_EQ(package_dep_graph(g.db), PackageDepGraph());
}

// Editing one project file evaluates that project again; its options are
// computed again, nobody else's, only its own package source is read again
// (its conditional code may differ), and the graph, equal, keeps its
// revision. Editing a package's requires changes
// the graph and reads that package's source alone.
TEST(PackageDepGraph, AnEditRecomputesOnlyWhatDependsOnIt) {
  PackageGroup g;
  const PackageDepGraph before = package_dep_graph(g.db);
  const engine::Revision changed_at = g.graph_changed_at();
  g.fe->clear();
  support::log::Capture log;

  g.edit("Ui/Ui.dproj", "DEBUG;", "DEBUG;UI_TRACE;");
  change_project_configuration(g.db, g.projects[2], "Debug", "Win32");
  EXPECT_EQ(package_dep_graph(g.db), before);
  EXPECT_EQ(g.graph_changed_at(), changed_at) << "an equal graph keeps its revision";
  EXPECT_EQ(count(log, "Project (Ui - Win32)"), 1u);
  EXPECT_EQ(count(log, "Project ("), 1u) << "the other projects' options are not computed again";
  EXPECT_EQ(g.fe->events(), std::vector<std::string>{"head Ui"})
      << "the package source is read again under its new options; no other main source is";
  const options::CompilerOptions& ui = package_options(g.db, Package(g.package_of(2)));
  EXPECT_NE(std::find(ui.conditional_defines.begin(), ui.conditional_defines.end(), wisp::WispText("UI_TRACE")),
            ui.conditional_defines.end());

  log.clear();
  g.fe->clear();
  g.edit("Ui/Ui.dpk", "  rtl,\n  Core;", "  rtl;");
  EXPECT_EQ(g.edges(), (std::vector<std::string>{"!Core->rtl", "!Ui->rtl", "!Ext->Ui", "!Ext->Core", "!Ext->vcl"}));
  EXPECT_GT(g.graph_changed_at().value, changed_at.value);
  EXPECT_EQ(g.fe->events(), std::vector<std::string>{"head Ui"});
  EXPECT_EQ(count(log, "Project ("), 0u);
}

}  // namespace
}  // namespace korvex::db
