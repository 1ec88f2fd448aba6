#include "lumenar/workspace/workspace.h"

#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/library_paths.h"
#include "korvex/db/project_configuration.h"
#include "korvex/msbuild/property_eval.h"
#include "korvex/options/versions.h"
#include "lumenar/errors/generator_errors.h"
#include "platform/registry/registry.h"
#include "support/error/panic.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::workspace {

namespace wp = support::winpath;
using korvex::env::CompilerVersion;
using korvex::env::Platform;

CompilerVersion map_compiler_version(manifest::ManifestCompilerVersion version) {
  if (version <= manifest::ManifestCompilerVersion::Delphi8) return CompilerVersion::Delphi7;
  const std::string_view name = manifest::compiler_version_name(version);
  for (size_t i = 0; i < korvex::env::kCompilerVersionCount; ++i) {
    const auto v = static_cast<CompilerVersion>(i);
    if (korvex::env::variant_name(v) == name) return v;
  }
  // Both lists are fixed; a name the database lacks is a table out of step.
  support::panic(fmt::format("compiler version {} has no counterpart in the database", name));
}

Platform map_target_platform(manifest::TargetPlatform platform) {
  const std::string_view name = manifest::target_platform_name(platform);
  for (size_t i = 0; i < korvex::env::kPlatformCount; ++i) {
    const auto p = static_cast<Platform>(i);
    if (korvex::env::variant_name(p) == name) return p;
  }
  support::panic(fmt::format("target platform {} has no counterpart in the database", name));
}

std::string sibling_dproj_path(std::string_view source_path) {
  const std::string_view ext = wp::extension(source_path);
  std::string out(source_path);
  if (ext.empty()) {
    out += ".dproj";
  } else {
    out.resize(out.size() - ext.size());
    out += "dproj";
  }
  return out;
}

support::Result<std::unique_ptr<Workspace>> load_workspace(manifest::DocProject project, std::string manifest_path,
                                                           const LoadOptions& options) {
  namespace db = korvex::db;
  std::string manifest_dir(wp::parent(manifest_path).value_or(std::string_view()));
  const CompilerVersion version = map_compiler_version(project.compiler_version);
  const Platform platform = map_target_platform(project.target_platform);

  auto ws = std::unique_ptr<Workspace>(
      new Workspace{std::move(project), std::move(manifest_path), std::move(manifest_dir),
                    korvex::analysis::AnalysisHost(options.database)});
  db::RootDatabase& rdb = ws->host.db();
  const korvex::env::EnvironmentMap no_variables;
  const platform::registry::Registry& registry =
      options.registry ? *options.registry : platform::registry::system_registry();
  db::read_library_paths(rdb, registry, version, platform, &no_variables, std::nullopt,
                         ws->project.global_search_paths);
  db::open_files::set(rdb, {});

  const std::string platform_name(korvex::options::platform_name(platform));
  db::ProjectList projects;
  // One project per distinct main source file, however often (and however
  // spelled) a Source names it; a project file evaluated once, however many
  // sources share it. All evaluations share one expansion budget.
  absl::flat_hash_set<uint32_t> seen_sources;
  struct Evaluated {
    db::BuildConfiguration configuration;
    size_t size;  // of its property values: what a copy allocates
  };
  absl::flat_hash_map<uint32_t, Evaluated> evaluated;
  korvex::msbuild::ExpansionBudget budget(korvex::msbuild::kMaxLoadExpansion);
  for (const std::string& text : ws->project.sources.source) {
    const std::string path = db::join_in_directory(ws->manifest_dir, text);
    auto main = rdb.intern_existing_file(path);
    if (!main) return errors::file_not_found_error(path);
    if (!seen_sources.insert(main->value).second) continue;

    std::vector<db::BuildConfiguration> configurations;
    db::SourceFile project_file = *main;
    const std::string dproj = sibling_dproj_path(path);
    if (rdb.file_system().is_file(dproj)) {
      auto file = rdb.intern_existing_file(dproj);
      if (!file) return std::move(file).error();
      project_file = *file;
      auto known = evaluated.find(project_file.value);
      // A copy is charged what it allocates; past the budget, the file is
      // evaluated again under what is left of it.
      if (known != evaluated.end() && budget.take(known->second.size)) {
        configurations.push_back(known->second.configuration);
      } else {
        configurations.push_back(
            db::evaluate_project_configuration(rdb, project_file, "Release", platform_name, &budget));
        if (known == evaluated.end()) {
          size_t size = 0;
          for (const auto& [key, value] : configurations.back().properties) size += value.size();
          evaluated.emplace(project_file.value, Evaluated{configurations.back(), size});
        }
      }
    }
    std::string name(wp::file_stem(path));
    if (!support::utf8::is_valid(name)) name.clear();
    projects.push_back(
        db::project::create(rdb, db::ProjectData{std::move(name), std::move(configurations), project_file, *main}));
  }
  db::project_group::set_projects(rdb, std::move(projects));
  return ws;
}

}  // namespace lumenar::workspace
