#pragma once
// State shared by property evaluation and condition evaluation while one
// file's elements are walked.

#include <string>
#include <string_view>

#include "korvex/msbuild/project_file_system.h"
#include "korvex/msbuild/property_map.h"

namespace korvex::msbuild {

struct EvaluationContext {
  std::string current_file;  // switched while an imported file is walked
  PropertyMap properties;
  ProjectFileSystem& file_system;
};

// Replaces every $(Name) by the property's value (empty when absent); the
// inserted values are not scanned again. Returns `text` itself, moved, when
// it holds no reference.
std::string expand_properties(std::string text, const EvaluationContext& ctx);

// `path` joined to the directory of the file being evaluated.
std::string resolve_against_current_file(std::string_view path, const EvaluationContext& ctx);

}  // namespace korvex::msbuild
