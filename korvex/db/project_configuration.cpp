/*
 * Evaluates a project file for one configuration and platform, and on a switch stores the result
 * as the project's new configuration. The switch first brings the environment's platform in line,
 * then evaluates the file under the environment's variables. The two writes belong together, since
 * a project's compiler options are taken from the configuration whose platform equals the
 * environment's.
 */
#include "korvex/db/project_configuration.h"

#include "korvex/db/db_project_file_system.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/views.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/options/versions.h"

namespace korvex::db {

BuildConfiguration evaluate_project_configuration(RootDatabase& db, SourceFile project_file,
                                                  std::string configuration, std::string platform_name,
                                                  msbuild::ExpansionBudget* budget,
                                                  std::optional<std::string>* problem) {
  DbProjectFileSystem files(db);
  const std::string path = source_file::path(db, project_file);
  const env::EnvironmentMap vars = env_options::env_vars(db);
  msbuild::BuildConfiguration evaluated =
      msbuild::evaluate_project_configuration(files, path, std::move(configuration), std::move(platform_name), vars,
                                             budget);
  if (problem) *problem = std::move(evaluated.problem);
  return BuildConfiguration{evaluated.name, std::move(evaluated.properties), evaluated.platform};
}

void change_project_configuration(RootDatabase& db, Project project, std::string configuration,
                                  std::string platform_name) {
  // Read before platform_name is moved into the evaluation below. An unknown name such as "Foo"
  // gives Win32, so the environment still gets a usable platform.
  const env::Platform platform = options::platform_from_name(platform_name).value_or(env::Platform::Win32);
  if (env_options::platform(db) != platform) {
    EnvOptions next = env_options::get(db);  // a copy: the write replaces the stored value
    next.platform = platform;
    env_options::set(db, std::move(next));
  }
  // The list is built anew, so configurations stored earlier are dropped.
  std::vector<BuildConfiguration> configs;
  configs.push_back(evaluate_project_configuration(db, project::project_file(db, project), std::move(configuration),
                                                   std::move(platform_name)));
  project::set_configurations(db, project, std::move(configs));
}

}  // namespace korvex::db
