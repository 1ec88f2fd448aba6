#pragma once
// A project file evaluated for one configuration and platform.

#include <optional>
#include <string>
#include <string_view>

#include "korvex/env/environment_map.h"
#include "korvex/env/platform.h"
#include "korvex/msbuild/project_file_system.h"
#include "korvex/msbuild/property_eval.h"
#include "korvex/msbuild/property_map.h"
#include "wisp-text/wisp_text.h"

namespace korvex::msbuild {

struct BuildConfiguration {
  wisp::WispText name;          // exactly as the caller passed it
  env::Platform platform = env::Platform::Win32;
  ConfigProperties properties;  // names ignore ASCII case
  // Why the file gave no properties at all: it could not be read, is not
  // UTF-8 or is not well-formed XML (the reason with its line and column).
  std::optional<std::string> problem;
};

// Never fails: a project file that cannot be read, is not UTF-8 or is not
// well-formed XML yields no properties, and `problem` says why. An unknown platform name gives
// Win32 while the `Platform` property keeps the text as passed. `budget`
// (optional) is shared by the evaluations of one load.
BuildConfiguration evaluate_project_configuration(ProjectFileSystem& file_system, std::string_view project_path,
                                                  std::string configuration, std::string platform,
                                                  const env::EnvironmentMap& environment,
                                                  ExpansionBudget* budget = nullptr);

}  // namespace korvex::msbuild
