#pragma once
// Final property values of one project file for a set of global
// properties: property groups in document order, conditions, imports,
// Choose/When/Otherwise, $(Name) expansion, the environment and the
// built-in properties that describe the project path.

#include <string>

#include "korvex/env/environment_map.h"
#include "korvex/msbuild/project_file_system.h"
#include "korvex/msbuild/property_map.h"
#include "korvex/msbuild/xml_element.h"

namespace korvex::msbuild {

struct EvaluationRequest {
  std::string project_path;
  ProjectFileSystem& file_system;
  TextMap global_properties;
  const env::EnvironmentMap& environment;  // borrowed
};

// Never fails: conditions that cannot be evaluated count as false and
// unreadable imports are skipped (both with a warning).
PropertyMap evaluate_project_properties(const EvaluationRequest& request, XmlElement document);

}  // namespace korvex::msbuild
