#pragma once
// State shared by property evaluation and condition evaluation while one
// file's elements are walked.

#include <optional>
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

// The longest text an expansion may produce: a project that doubles a
// value line after line would otherwise grow it without end.
inline constexpr size_t kMaxExpandedSize = size_t{1} << 20;

// Replaces every $(Name) by the property's value (empty when absent); the
// inserted values are not scanned again. Returns `text` itself, moved, when
// it holds no reference, and none when the result would be longer than
// kMaxExpandedSize.
std::optional<std::string> expand_properties(std::string text, const EvaluationContext& ctx);

// `path` joined to the directory of the file being evaluated.
std::string resolve_against_current_file(std::string_view path, const EvaluationContext& ctx);

}  // namespace korvex::msbuild
