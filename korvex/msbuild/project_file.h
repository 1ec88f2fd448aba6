#pragma once
// .dproj and .groupproj files read into plain records, without evaluating
// conditions or property references.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/msbuild/xml_element.h"
#include "support/error/error.h"

namespace korvex::msbuild {

enum class ProjectFileKind : uint8_t { GroupProj, DProj, Other };

// "groupproj", "dproj", or none for Other.
std::optional<std::string_view> extension(ProjectFileKind kind);

struct ProjectGroupEntry {
  std::string path;                       // `\` replaced by `/`, as written
  std::vector<std::string> dependencies;  // likewise

  bool operator==(const ProjectGroupEntry&) const = default;
};

struct ProjectFile {
  std::string project_guid;
  std::string name;  // file stem of main_source
  std::string application_type;
  std::optional<std::string> framework_type;
  std::string main_source;  // `\` replaced by `/`
  std::vector<std::string> platforms;
  std::vector<std::string> configurations;  // "Base" left out
  std::string current_config;
  std::string current_platform;  // "Win32" when absent

  bool operator==(const ProjectFile&) const = default;
};

std::vector<ProjectGroupEntry> parse_project_group(const XmlElement& root);
// Fails with "No PropertyGroup found".
support::Result<ProjectFile> parse_project(const XmlElement& root);

// Parse the text, then the root element; XML errors pass on with the
// reader's text.
support::Result<std::vector<ProjectGroupEntry>> read_project_group_file(std::string_view text);
support::Result<ProjectFile> read_project_file(std::string_view text);

// The same, naming the file around any error: "Failed to read project file
// {path}", caused by the reader's error with its line and column.
support::Result<std::vector<ProjectGroupEntry>> read_project_group_file(std::string_view text, std::string_view path);
support::Result<ProjectFile> read_project_file(std::string_view text, std::string_view path);

}  // namespace korvex::msbuild
