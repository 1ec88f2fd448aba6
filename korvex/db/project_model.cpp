/*
 * Derives from the project group and the environment what the database needs to know about
 * projects: name indexes, compiler options, packages, contained files, the package graph and parse
 * modes. The accessors fetch memoised values and the _body functions compute them, so the inputs
 * and queries a body reads become its dependencies. Compiler options come first; project_package
 * clones them into a new package along with its main source, and the contained files and the graph
 * start from that package. Units outside the projects get a package built from the environment
 * alone.
 */
#include "korvex/db/project_model.h"

#include <fmt/format.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/queries.h"
#include "korvex/db/records.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/options/compiler_options_format.h"
#include "korvex/options/paths.h"
#include "korvex/options/versions.h"
#include "support/utf8/utf8.h"
#include "support/core/id_format.h"
#include "support/log/log.h"
#include "support/winpath/winpath.h"

namespace korvex::db {

namespace wp = support::winpath;
using engine::Query;
using options::CompilerOptions;

namespace {
constexpr std::string_view kProjectModelLog = "korvex_db";
}

std::string name_index_debug(const NameIndex& index) {
  std::string out = "{";
  bool first = true;
  for (const auto& e : index.map) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: {}", options::debug_quoted(e.key.view()), e.value);
  }
  return out + "}";
}

namespace {

// The file stem as a name; empty when there is none or it is not UTF-8.
wisp::WispText stem_name(std::string_view path) {
  const std::string_view stem = wp::file_stem(path);
  if (!support::utf8::is_valid(stem)) return wisp::WispText();
  return wisp::WispText(stem);
}

std::string_view parent_or_abort(std::string_view path) {
  auto parent = wp::parent(path);
  if (!parent) support::panic("main_source.parent()");
  return *parent;
}

}  // namespace

const NameIndex& project_group_project_names(RootDatabase& db) { return fetch_ProjectGroup_project_names(db, {}); }

// Two projects whose names differ only in case share one entry, and the later one in group order
// wins: after App and then APP, a lookup of app gives the second.
NameIndex ProjectGroup_project_names_body(RootDatabase& db, const NoKey&) {
  NameIndex index;
  for (Project p : project_group::projects(db))
    index.map.insert_or_assign(wisp::WispText(project::name(db, p)), p);
  support::log::debug(kProjectModelLog, "project_names: {}", name_index_debug(index));
  return index;
}

const NameIndex& project_group_package_projects(RootDatabase& db) {
  return fetch_ProjectGroup_package_projects(db, {});
}

// Keyed by the stem of the main source, not by the project's name, and limited to package files,
// so the same project can have different keys in the two indexes.
NameIndex ProjectGroup_package_projects_body(RootDatabase& db, const NoKey&) {
  NameIndex index;
  for (Project p : project_group::projects(db)) {
    const std::string& path = project::main_source_path(db, p);
    if (main_source_kind_from_path(path) != UnitKind::Package) continue;
    index.map.insert_or_assign(stem_name(path), p);
  }
  return index;
}

namespace {

std::vector<wisp::WispText> name_items(const msbuild::ConfigProperties& props, std::string_view name) {
  std::vector<wisp::WispText> out;
  auto it = props.find(name);
  if (it == props.end()) return out;
  for (std::string_view item : options::split_items(it->second)) out.emplace_back(item);
  return out;
}

// Defines, unit scopes, aliases and unit search paths come from the project's configuration,
// library and browsing paths from the environment. Without a configuration for the environment's
// platform, only the environment's part is added to what CompilerOptions::create gives.
CompilerOptions compute_project_options(RootDatabase& db, Project p) {
  const EnvOptions& env = env_options::get(db);
  const ProjectData& data = project::data(db, p);
  const BuildConfiguration* config = nullptr;
  // The first configuration for the environment's platform wins; later ones for the same platform
  // are ignored.
  for (const BuildConfiguration& c : data.configurations) {
    if (c.platform == env.platform) {
      config = &c;
      break;
    }
  }
  // A copy, since env refers to the stored input. Platform and Config have to be in place before
  // the first expand_search_path call, as the paths are expanded with these variables.
  env::EnvironmentMap vars = env.env_vars;
  vars.insert("Platform", options::platform_name(env.platform));
  vars.insert("Config", config ? config->name.view() : std::string_view("Debug"));
  const std::string_view dir = parent_or_abort(source_file::path(db, data.main_source));

  CompilerOptions o = CompilerOptions::create(env.version, env.platform);
  if (config) {
    const auto& props = config->properties;
    auto use = props.find("UsePackages");
    // DCC_UsePackage counts only when UsePackages is true, in whatever letter case; otherwise
    // use_packages stays as created.
    if (use != props.end() && support::names_equal(use->second, "true")) o.use_packages = name_items(props, "DCC_UsePackage");
    o.conditional_defines = name_items(props, "DCC_Define");
    if (auto it = props.find("DCC_UnitSearchPath"); it != props.end())
      for (std::string_view item : options::split_items(it->second))
        o.unit_search_paths.push_back(options::expand_search_path(vars, dir, item));
    o.unit_scopes = name_items(props, "DCC_Namespace");
    for (const wisp::WispText& item : name_items(props, "DCC_UnitAlias")) {
      const std::string_view text = item.view();
      // Splits at the first '=': Old=New maps Old to New, and A=B=C maps A to B=C. An item without
      // '=' is skipped, and a later item for the same alias replaces the earlier one.
      const size_t eq = text.find('=');
      if (eq == std::string_view::npos) continue;
      o.unit_aliases.insert_or_assign(wisp::WispText(text.substr(0, eq)), wisp::WispText(text.substr(eq + 1)));
    }
  }
  for (const std::string& path : env.library_paths.search_path)
    o.library_paths.push_back(options::expand_search_path(vars, dir, path));
  for (const std::string& path : env.library_paths.browsing_path)
    o.browsing_paths.push_back(options::expand_search_path(vars, dir, path));
  support::log::debug(kProjectModelLog, "Project ({} - {}) {}", data.name, options::platform_name(env.platform), o);
  return o;
}

}  // namespace

const CompilerOptions& project_compiler_options(RootDatabase& db, Project project) {
  return fetch_Project_compiler_options(db, project);
}

CompilerOptions Project_compiler_options_body(RootDatabase& db, const Project& project) {
  return compute_project_options(db, project);
}

Package project_package(RootDatabase& db, Project project) { return fetch_Project_package(db, project); }

// Creates the package and assigns its options and main source in one run, because specify accepts
// only records that the running query created. Without either assignment, a later read would reach
// a default body that panics.
Package Project_package_body(RootDatabase& db, const Project& project) {
  CompilerOptions o = project_compiler_options(db, project).clone();
  const SourceFile main = project::main_source(db, project);
  const std::string& path = source_file::path(db, main);
  const UnitKind kind = main_source_kind_from_path(path);
  wisp::WispText name = stem_name(path);
  const bool program = is_program_or_library(kind);
  const Package pkg = package::create(db, PackageData{PackageKind::FromProject, program, main, name, program});
  specify_package_options(db, pkg, std::move(o));
  // The package has to exist by now, as the unit's info refers to it. PackageData above took its
  // own copy of name, so name can be moved here.
  const UnitInfo info = unit_info::intern(db, UnitOrigin::source(kind, main), std::move(name), pkg, true);
  specify_package_main_source(db, pkg, info);
  return pkg;
}

const std::vector<SourceFile>& project_contained_source_files(RootDatabase& db, Project project) {
  return fetch_Project_contained_source_files(db, project);
}

// Takes the main source's uses entries in order, joins each path to the main source's directory
// and keeps the files that can be interned. An entry without a path is left out, and one that
// fails is logged and skipped without affecting the others.
std::vector<SourceFile> Project_contained_source_files_body(RootDatabase& db, const Project& project) {
  // Fetched first because project_package is what assigns the package_main_source read on the next
  // line.
  const Package pkg = project_package(db, project);
  const ProjectInfo& info = db::parse_project_info(db, db::package_main_source(db, pkg));
  const std::string dir(parent_or_abort(project::main_source_path(db, project)));
  std::vector<SourceFile> files;
  for (const auto& entry : info.main_uses) {
    if (!entry.value) continue;
    // Paths without a Windows prefix are joined with '/': /work/app and src/Main.pas give
    // /work/app/src/Main.pas. If the directory or the entry has a prefix such as C:, or the entry
    // begins with a slash or backslash, wp::join builds the path instead.
    const bool host = wp::parse_prefix(dir).kind == wp::PrefixKind::None;
    const std::string joined = host && wp::parse_prefix(*entry.value).kind == wp::PrefixKind::None &&
                                       !(entry.value->starts_with('/') || entry.value->starts_with('\\'))
                                   ? dir + "/" + *entry.value
                                   : wp::join(dir, *entry.value);
    auto file = db.intern_existing_file(joined);
    if (!file) {
      support::log::debug(kProjectModelLog, "Failed to get source_file for path `{}`. {}", joined, file.error().message());
      continue;
    }
    files.push_back(*file);
  }
  return files;
}

const CompilerOptions& package_options(RootDatabase& db, Package package) { return fetch_package_options(db, package); }

UnitInfo package_main_source(RootDatabase& db, Package package) { return fetch_package_main_source(db, package); }

Package new_error_package(RootDatabase& db, SymName name) { return fetch_new_error_package(db, name); }

// Differs from a project's package in that Config is Release, the unit scopes are the defaults and
// there is no main source. package_main_source is not assigned here, and its default body panics.
Package new_error_package_body(RootDatabase& db, const SymName& name) {
  const EnvOptions& env = env_options::get(db);
  env::EnvironmentMap vars = env.env_vars;
  vars.insert("Platform", options::platform_name(env.platform));
  vars.insert("Config", "Release");
  CompilerOptions o = CompilerOptions::create(env.version, env.platform);
  o.library_paths = options::expand_library_paths(vars, env.library_paths.search_path);
  o.browsing_paths = options::expand_library_paths(vars, env.library_paths.browsing_path);
  o.unit_scopes = options::default_unit_scopes();
  const Package pkg =
      package::create(db, PackageData{PackageKind::WithoutProject, false, SourceFile(), sym_name::text(db, name)});
  specify_package_options(db, pkg, std::move(o));
  return pkg;
}

std::optional<Project> project_names_lookup(RootDatabase& db, std::string_view name) {
  const Project* p = project_group_project_names(db).map.find(name);
  return p ? std::optional<Project>(*p) : std::nullopt;
}

std::optional<Project> project_group_packages_of(RootDatabase& db, std::string_view name) {
  const Project* p = project_group_package_projects(db).map.find(name);
  return p ? std::optional<Project>(*p) : std::nullopt;
}

std::optional<std::pair<Project, SourceFile>> project_contains_file(RootDatabase& db, Project project,
                                                                    wisp::WispText name) {
  for (SourceFile f : project_contained_source_files(db, project)) {
    const std::string_view stem = wp::file_stem(source_file::path(db, f));
    // An empty stem is passed over, so a search for an empty name finds nothing.
    if (stem.empty()) continue;
    if (support::names_equal(stem, name.view())) return std::pair{project, f};
  }
  return std::nullopt;
}

namespace {

// The graph's inputs as queries and input reads of the running query.
class DbPackageGraphInputs final : public msbuild::PackageGraphInputs {
 public:
  explicit DbPackageGraphInputs(RootDatabase& db) : db_(db) {}

  std::vector<uint32_t> project_group() override {
    std::vector<uint32_t> ids;
    for (Project p : project_group::projects(db_)) ids.push_back(p.value);
    return ids;
  }
  uint32_t project_package(uint32_t project) override { return db::project_package(db_, Project(project)).value; }
  std::string main_source_path(uint32_t project) override { return project::main_source_path(db_, Project(project)); }
  std::vector<uint32_t> package_deps(uint32_t package) override {
    std::vector<uint32_t> ids;
    for (Package dep : db::package_deps(db_, Package(package))) ids.push_back(dep.value);
    return ids;
  }

 private:
  RootDatabase& db_;
};

}  // namespace

const msbuild::PackageDepGraph& package_dep_graph(RootDatabase& db) { return fetch_package_dep_graph(db, {}); }

// The adapter's calls run inside this query, so the projects, packages and requirements it reads
// become dependencies of the graph.
msbuild::PackageDepGraph package_dep_graph_body(RootDatabase& db, const NoKey&) {
  DbPackageGraphInputs inputs(db);
  return msbuild::package_dep_graph(inputs);
}

const ParseMode& unit_parse_mode(RootDatabase& db, UnitInfo unit) { return fetch_unit_parse_mode(db, unit); }

ParseMode unit_parse_mode_body(RootDatabase& db, const UnitInfo& unit) {
  const UnitOrigin origin = unit_info::origin(db, unit);
  // Only a unit that comes from a source file has a file to look up among the open ones, so other
  // origins panic.
  if (origin.tag != UnitOrigin::Source) support::panic("Expect source unit kind.");
  return ParseMode{NormalParse{open_files::contains(db, origin.file), true, db.default_parse_flag()}};
}

}  // namespace korvex::db
