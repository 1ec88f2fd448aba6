#pragma once
// Project path classification and the project record the language server
// reports for a loaded project.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex/msbuild/project_file.h"
#include "platform/fs/file_system.h"
#include "support/error/error.h"
#include "support/lsp/types.h"
#include "support/url/url.h"

namespace korvex::msbuild {

// By the extension of the file name, ASCII case ignored.
ProjectFileKind project_file_kind(std::string_view path);

namespace wire {
// One build configuration of a project as the language client names it: the
// texts as sent, not yet evaluated (that is configuration.h's record of the
// same name).
struct BuildConfiguration {
  std::string name;
  std::string platform;
  std::optional<std::unordered_map<std::string, std::string>> properties;

  bool operator==(const BuildConfiguration&) const = default;
};
}  // namespace wire

struct ProjectInfo {
  support::url::Url uri;  // the project file
  std::string name;
  std::string application_type;
  std::optional<std::string> framework_type;
  support::url::Url main_source;
  std::optional<support::lsp::TextDocumentItem> main_source_document;
  std::vector<std::string> configurations;
  std::vector<std::string> platforms;
  std::string current_config;
  std::string current_platform;
  std::optional<wire::BuildConfiguration> active_configuration;

  bool operator==(const ProjectInfo&) const = default;
};

// The wire form on one line (project_info_json.h has the record itself).
std::string project_info_json(const ProjectInfo& info);

// Resolves the main source beside the project file; fails when it does not
// exist or has no file URI ("Error file path: " and the path).
support::Result<ProjectInfo> build_project_info(support::url::Url uri, std::string_view project_path, ProjectFile file);
// The same over the given file system.
support::Result<ProjectInfo> build_project_info(support::url::Url uri, std::string_view project_path, ProjectFile file,
                                                const platform::fs::FileSystem& fs);

}  // namespace korvex::msbuild
