#pragma once
// The editor switched a project's configuration: the environment follows
// the new platform, and the project file is evaluated again for it.

#include <optional>
#include <string>

#include "korvex/db/inputs.h"
#include "korvex/db/root_database.h"
#include "korvex/msbuild/property_eval.h"

namespace korvex::db {

// The project file `project_file` evaluated with the global properties
// Config and Platform set to `configuration` and `platform_name`, under the
// environment's variables. Never fails: an unreadable or ill-formed file
// gives no properties (and `problem`, when given, the reason with its line
// and column), an unknown platform name Win32. `budget` (optional) is shared
// by the evaluations of one load.
BuildConfiguration evaluate_project_configuration(RootDatabase& db, SourceFile project_file,
                                                  std::string configuration, std::string platform_name,
                                                  msbuild::ExpansionBudget* budget = nullptr,
                                                  std::optional<std::string>* problem = nullptr);

// A platform name that is no platform counts as Win32. EnvOptions is written
// only when the platform changes (every other field copied, library paths
// included); the project's configurations become the one evaluated.
void change_project_configuration(RootDatabase& db, Project project, std::string configuration,
                                  std::string platform_name);

}  // namespace korvex::db
