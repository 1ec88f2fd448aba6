#pragma once
// Project path classification and the project record the language server
// reports for a loaded project.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/msbuild/project_file.h"
#include "platform/fs/file_system.h"
#include "support/error/error.h"

namespace korvex::msbuild {

// By the extension of the file name, ASCII case ignored.
ProjectFileKind project_file_kind(std::string_view path);

struct ProjectInfo {
  std::string uri;  // file URI of the project file
  std::string name;
  std::string application_type;
  std::optional<std::string> framework_type;
  std::string main_source;  // file URI of the main source file
  std::optional<std::string> main_source_document;
  std::vector<std::string> configurations;
  std::vector<std::string> platforms;
  std::string current_config;
  std::string current_platform;
  std::optional<std::string> active_configuration;

  bool operator==(const ProjectInfo&) const = default;
};

// The wire form: keys uri, name, applicationType, frameworkType,
// mainSource, mainSourceDocument, configurations, platforms, currentConfig,
// currentPlatform, activeConfiguration; absent optional fields left out.
std::string project_info_json(const ProjectInfo& info);

// Resolves the main source beside the project file; fails when it does not
// exist or has no file URI ("Error file path: " and the path).
support::Result<ProjectInfo> build_project_info(std::string uri, std::string_view project_path, ProjectFile file);
// The same over the given file system.
support::Result<ProjectInfo> build_project_info(std::string uri, std::string_view project_path, ProjectFile file,
                                                const platform::fs::FileSystem& fs);

}  // namespace korvex::msbuild
