#pragma once
// Final property values of one project file for a set of global
// properties: property groups in document order, conditions, imports,
// Choose/When/Otherwise, $(Name) expansion, the environment and the
// built-in properties that describe the project path.

#include <cstddef>
#include <string>

#include "korvex/env/environment_map.h"
#include "korvex/msbuild/project_file_system.h"
#include "korvex/msbuild/property_map.h"
#include "korvex/msbuild/xml_element.h"

namespace korvex::msbuild {

// What the expansions of all the evaluations of one load may add to the
// values as written. One evaluation is capped on its own; a load of many
// projects (a group of copies of one project) would otherwise multiply that
// cap by their number.
class ExpansionBudget {
 public:
  explicit ExpansionBudget(size_t limit) : limit_(limit) {}
  // Takes `bytes` when they fit in what is left.
  bool take(size_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
  }
  size_t used() const { return used_; }
  size_t limit() const { return limit_; }

 private:
  size_t limit_;
  size_t used_ = 0;
};

// The budget of a workspace or project-group load.
inline constexpr size_t kMaxLoadExpansion = size_t{128} << 20;

struct EvaluationRequest {
  std::string project_path;
  ProjectFileSystem& file_system;
  TextMap global_properties;
  const env::EnvironmentMap& environment;  // borrowed
  ExpansionBudget* budget = nullptr;       // shared by the evaluations of one load; none: unbounded
};

// Never fails: conditions that cannot be evaluated count as false and
// unreadable imports are skipped (both with a warning). A value whose
// expansion would pass one of the caps (1 MiB per value, 32 MiB for the
// evaluation, the request's budget) is kept as written, with a warning.
PropertyMap evaluate_project_properties(const EvaluationRequest& request, XmlElement document);

}  // namespace korvex::msbuild
