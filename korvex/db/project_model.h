#pragma once
// The project model queries: each project's compiler options and package,
// the files its main source names, name indexes over the group, and the
// package without a project that units outside every project belong to.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvex/db/inputs.h"
#include "korvex/db/kibitz.h"
#include "korvex/db/root_database.h"
#include "korvex/msbuild/package_graph.h"
#include "korvex/options/compiler_options.h"
#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

// Name -> project; names ignore ASCII case and a later insert replaces.
struct NameIndex {
  support::IndexMap<wisp::WispText, Project, support::NameHash, support::NameEq> map;
  friend bool operator==(const NameIndex&, const NameIndex&) = default;
};
// {"App": Id { value: 1 }, ...}
std::string name_index_debug(const NameIndex& index);

// The requires list and the uses entries (unit name -> quoted path after
// `in`, when there is one) of a project's main file.
struct ProjectInfo {
  std::vector<wisp::WispText> required;
  support::IndexMap<wisp::WispText, std::optional<std::string>, support::NameHash, support::NameEq> main_uses;
  friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

const NameIndex& project_group_project_names(RootDatabase& db);
const NameIndex& project_group_package_projects(RootDatabase& db);
const options::CompilerOptions& project_compiler_options(RootDatabase& db, Project project);
// Also assigns package_options and package_main_source of the package.
Package project_package(RootDatabase& db, Project project);
const std::vector<SourceFile>& project_contained_source_files(RootDatabase& db, Project project);
// Assigned by project_package or new_error_package; aborts otherwise.
const options::CompilerOptions& package_options(RootDatabase& db, Package package);
UnitInfo package_main_source(RootDatabase& db, Package package);
// One package per name, with options from the environment alone.
Package new_error_package(RootDatabase& db, SymName name);
// The name unit resolution asks new_error_package for.
inline constexpr std::string_view kGlobalPackageName = "__GLOBAL";

std::optional<Project> project_names_lookup(RootDatabase& db, std::string_view name);
std::optional<Project> project_group_packages_of(RootDatabase& db, std::string_view name);
// The first contained file whose stem equals `name` ignoring ASCII case.
std::optional<std::pair<Project, SourceFile>> project_contains_file(RootDatabase& db, Project project,
                                                                    wisp::WispText name);

// The packages of the project group as one graph, in group order: each
// project's package, then the packages it requires, with an edge to each
// (weighted true unless the project's main source is a package file).
// Nodes and edges hold the packages' id values.
const msbuild::PackageDepGraph& package_dep_graph(RootDatabase& db);

// How a unit is parsed: a normal parse (with a syntax tree when the file is
// open) unless the code-insight cursor set it.
const ParseMode& unit_parse_mode(RootDatabase& db, UnitInfo unit);
// The requires and uses lists of a main source, from a parse of its own
// (parse_queries.cpp).
const ProjectInfo& parse_project_info(RootDatabase& db, UnitInfo unit);

}  // namespace korvex::db
