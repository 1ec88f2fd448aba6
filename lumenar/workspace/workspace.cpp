/*
 * Turns the Source entries of a documentation manifest into database projects inside a fresh
 * analysis host. Each entry is joined to the manifest's folder, classified by what lies on disk
 * and by its extension, and resolved to a main source file plus an optional .dproj. The loader
 * then interns those files, evaluates the .dproj and collects the results, which are published as
 * one project group after the last entry. Errors end the load at the entry that caused them, while
 * a .dproj that evaluates with a problem only adds a warning.
 */
#include "lumenar/workspace/workspace.h"

#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "korvex/db/db_project_file_system.h"
#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/library_paths.h"
#include "korvex/db/project_configuration.h"
#include "korvex/msbuild/project_file.h"
#include "korvex/msbuild/property_eval.h"
#include "korvex/options/versions.h"
#include "lumenar/errors/generator_errors.h"
#include "platform/fs/file_system.h"
#include "platform/registry/registry.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::workspace {

namespace wp = support::winpath;
using korvex::env::CompilerVersion;
using korvex::env::Platform;

// The lookup casts each index below the count to the database's enum, so that enum has to stay
// contiguous from zero.
CompilerVersion map_compiler_version(manifest::ManifestCompilerVersion version) {
  // The comparison relies on the manifest's enumerators being declared oldest first. Versions up
  // to Delphi8 return here and never reach the name lookup, so the database needs no entry for
  // them.
  if (version <= manifest::ManifestCompilerVersion::Delphi8) return CompilerVersion::Delphi7;
  const std::string_view name = manifest::compiler_version_name(version);
  for (size_t i = 0; i < korvex::env::kCompilerVersionCount; ++i) {
    const auto v = static_cast<CompilerVersion>(i);
    if (korvex::env::variant_name(v) == name) return v;
  }
  // Both lists are fixed; a name the database lacks is a table out of step.
  support::panic(fmt::format("compiler version {} has no counterpart in the database", name));
}

// Matching names instead of casting keeps the result right whatever the order of the two enums. A
// platform without a match panics rather than falling back to a default.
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
    // The extension comes without its dot, so the dot stays: "App.dpr" is cut to "App." and
    // becomes "App.dproj". In the branch above, "App" gets the dot along with the extension.
    out.resize(out.size() - ext.size());
    out += "dproj";
  }
  return out;
}

namespace {

constexpr std::string_view kListInstead =
    "list a Delphi project file instead: a program (.dpr), a package (.dpk) or a project (.dproj)";

// What a Source documents: its main source file and the Delphi project
// file beside it (or the one the Source named), when there is one.
struct ProjectSource {
  std::string main;
  std::optional<std::string> dproj;
};

bool is_main_source(std::string_view path) {
  const std::string_view ext = wp::extension(path);
  return support::names_equal(ext, "dpr") || support::names_equal(ext, "dpk") || support::names_equal(ext, "dpkw");
}

// The project a .dproj documents: its MainSource, which must be a program
// or package beside it.
support::Result<ProjectSource> dproj_source(korvex::db::RootDatabase& rdb, std::string_view text,
                                            const std::string& dproj) {
  namespace db = korvex::db;
  db::DbProjectFileSystem files(rdb);
  support::Result<std::string> bytes = files.read_to_string(dproj);
  // A read error is carried over into the project result, so that failed reads and failed parses
  // leave through the same exit below with the same context.
  support::Result<korvex::msbuild::ProjectFile> project =
      bytes ? korvex::msbuild::read_project_file(*bytes, dproj) : support::Result<korvex::msbuild::ProjectFile>(std::move(bytes).error());
  // An empty text can also stand for a file the database failed to read, so a recorded failure
  // replaces the parse result. Testing the project first ensures the bytes are only looked at
  // after a successful read.
  if (project && bytes->empty()) {
    if (auto file = rdb.intern_existing_file(dproj); file && rdb.read_failure(*file))
      project = support::Error(*rdb.read_failure(*file));
  }
  if (!project)
    return std::move(project).error().context(
        fmt::format("The Source `{}` cannot be read as a Delphi project", support::utf8::to_valid_lossy(text)));
  if (project->main_source.empty())
    return errors::source_not_a_project_error(text, "is a Delphi project that names no MainSource",
                                              "list its program (.dpr) or package (.dpk) instead");
  // MainSource is resolved against the folder of the .dproj, not that of the manifest.
  const std::string main = db::join_in_directory(wp::parent(dproj).value_or(std::string_view()), project->main_source);
  // Existence is tested before the kind, so a missing MainSource is reported as not found whatever
  // its extension.
  if (!rdb.file_system().is_file(main)) return errors::file_not_found_error(main);
  if (!is_main_source(main))
    return errors::source_not_a_project_error(
        text, fmt::format("names the MainSource {}, which is no program or package", support::utf8::to_valid_lossy(main)),
        kListInstead);
  return ProjectSource{main, dproj};
}

// Sorts one Source by a fixed order of tests: the text is the entry as written and appears in
// messages, the path is the joined form used on disk. The extension tests after the regular-file
// check can assume that the file exists.
support::Result<ProjectSource> project_source(korvex::db::RootDatabase& rdb, std::string_view text,
                                              const std::string& path, std::string_view manifest_path) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return errors::source_not_a_project_error(text, "is empty", kListInstead);
  const platform::fs::FileSystem& fs = rdb.file_system();
  const std::string_view ext = wp::extension(path);
  // A project named without its extension: the .dproj beside it.
  if (ext.empty() && !fs.is_dir(path)) {
    // This has to come before the existence test, since "App" itself need not exist when
    // "App.dproj" does. Without that sibling the entry falls through, to "not found" or to the
    // missing extension message further down.
    if (const std::string dproj = sibling_dproj_path(path); fs.is_file(dproj)) return dproj_source(rdb, text, dproj);
  }
  if (fs.is_dir(path))
    return errors::source_not_a_project_error(text, "is a folder",
                                              "list the Delphi project files in it instead (.dpr, .dpk or .dproj)");
  if (!fs.exists(path)) return errors::file_not_found_error(path);
  if (!fs.is_file(path)) return errors::source_not_a_project_error(text, "is not a regular file", kListInstead);
  if (is_main_source(path)) {
    const std::string dproj = sibling_dproj_path(path);
    // A missing sibling is no error here; the project is then loaded without any configuration.
    return ProjectSource{path, fs.is_file(dproj) ? std::optional<std::string>(dproj) : std::nullopt};
  }
  if (support::names_equal(ext, "dproj")) return dproj_source(rdb, text, path);
  if (support::names_equal(ext, "groupproj")) {
    return errors::source_not_a_project_error(
        text, "is a project group",
        fmt::format("list its projects instead, or have the wizard write them: LumenarWizard {} -import:{}",
                    support::utf8::to_valid_lossy(wp::file_name(manifest_path)), support::utf8::to_valid_lossy(text)));
  }
  if (ext.empty())
    return errors::source_not_a_project_error(text, "has no extension and no Delphi project beside it", kListInstead);
  if (support::names_equal(ext, "pas") || support::names_equal(ext, "pp") || support::names_equal(ext, "inc"))
    return errors::source_not_a_project_error(
        text, "is a unit, not a Delphi project",
        "list the program (.dpr), package (.dpk) or project (.dproj) that uses it instead");
  return errors::source_not_a_project_error(text, "is not a Delphi project file", kListInstead);
}

}  // namespace

support::Result<std::unique_ptr<Workspace>> load_workspace(manifest::DocProject project, std::string manifest_path,
                                                           const LoadOptions& options) {
  namespace db = korvex::db;
  // An owned copy, taken before the manifest path is moved into the workspace. The version and
  // platform are likewise read before the project is moved.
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
    const std::string given = db::join_in_directory(ws->manifest_dir, text);
    support::Result<ProjectSource> source = project_source(rdb, text, given, ws->manifest_path);
    if (!source) return std::move(source).error();
    const std::string& path = source->main;
    auto main = rdb.intern_existing_file(path);
    if (!main) return errors::file_not_found_error(path);
    // A repeated main source is dropped after its entry was validated, so a bad duplicate still
    // fails the load. The first entry decides the .dproj: with App.dpr listed before an
    // Other.dproj whose MainSource is App.dpr, App.dproj beside it is used if present.
    if (!seen_sources.insert(main->value).second) continue;

    std::vector<db::BuildConfiguration> configurations;
    // Stands in for the project file when there is no .dproj; the configuration list then stays
    // empty.
    db::SourceFile project_file = *main;
    if (source->dproj) {
      const std::string& dproj = *source->dproj;
      auto file = rdb.intern_existing_file(dproj);
      if (!file) return std::move(file).error();
      project_file = *file;
      // Two main sources can share a .dproj: App.dpr and App.dpk both lead to App.dproj.
      auto known = evaluated.find(project_file.value);
      // A copy is charged what it allocates; past the budget, the file is
      // evaluated again under what is left of it.
      if (known != evaluated.end() && budget.take(known->second.size)) {
        configurations.push_back(known->second.configuration);
      } else {
        std::optional<std::string> problem;
        configurations.push_back(
            db::evaluate_project_configuration(rdb, project_file, "Release", platform_name, &budget, &problem));
        // The project's defines and search paths are gone with it: said
        // once, where it went wrong.
        if (problem && known == evaluated.end()) {
          // The current size is the index this project is about to take, because nothing between
          // here and the push below leaves the iteration. A second evaluation of the same file
          // does not warn again.
          ws->warnings.push_back(LoadWarning{
              projects.size(),
              fmt::format("The Delphi project file {} is not read, so its defines and search paths are not used: {}",
                          support::utf8::to_valid_lossy(dproj), *problem)});
        }
        // Only the first evaluation is kept, so a later one made under a smaller remaining budget
        // cannot replace it.
        if (known == evaluated.end()) {
          size_t size = 0;
          // Keys are not counted: two properties with the values "Win32" and "Release" give 5 + 7
          // = 12.
          for (const auto& [key, value] : configurations.back().properties) size += value.size();
          evaluated.emplace(project_file.value, Evaluated{configurations.back(), size});
        }
      }
    }
    std::string name(wp::file_stem(path));
    // A file stem that is not valid UTF-8 leaves the project unnamed but still loaded.
    if (!support::utf8::is_valid(name)) name.clear();
    projects.push_back(
        db::project::create(rdb, db::ProjectData{std::move(name), std::move(configurations), project_file, *main}));
  }
  // Set once, after every entry has passed. The group follows the order of the Sources without the
  // duplicates, which is what the warning indices count on.
  db::project_group::set_projects(rdb, std::move(projects));
  return ws;
}

}  // namespace lumenar::workspace
