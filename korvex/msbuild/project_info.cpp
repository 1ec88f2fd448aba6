/*
 * Classifies project paths and turns a parsed ProjectFile into the record reported to the language
 * client. build_project_info joins the main source to the project's folder, lets normalize_path
 * confirm that it exists, makes a file URL of the result and only then moves the other fields
 * across. project_info_json writes such a record as text.
 */
#include "korvex/msbuild/project_info.h"


#include "korvex/env/errors.h"
#include "korvex/env/file_uri.h"
#include "korvex/msbuild/normalize_path.h"
#include "korvex/msbuild/project_info_json.h"
#include "support/json/write.h"
#include "platform/fs/linux_file_system.h"
#include "support/core/name_hash.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild {

ProjectFileKind project_file_kind(std::string_view path) {
  const std::string_view ext = support::winpath::extension(path);
  if (support::names_equal(ext, "groupproj")) return ProjectFileKind::GroupProj;
  if (support::names_equal(ext, "dproj")) return ProjectFileKind::DProj;
  return ProjectFileKind::Other;
}

std::string project_info_json(const ProjectInfo& info) {
  // Nothing in a project record can fail to write.
  return support::json::to_text(*support::json::to_value(info));
}

support::Result<ProjectInfo> build_project_info(support::url::Url uri, std::string_view project_path, ProjectFile file) {
  // The temporary file system lives until the full expression ends, which covers the whole call
  // that borrows it.
  return build_project_info(std::move(uri), project_path, std::move(file), platform::fs::LinuxFileSystem());
}

support::Result<ProjectInfo> build_project_info(support::url::Url uri, std::string_view project_path, ProjectFile file,
                                                const platform::fs::FileSystem& fs) {
  // A bare root has no folder; it then stands for itself.
  const std::string_view folder = support::winpath::parent(project_path).value_or(project_path);
  // The record's URL is built from this normalized path, so it carries the names as the file
  // system spells them, not as the project file does.
  support::Result<std::string> main = normalize_path(support::winpath::join(folder, file.main_source), fs);
  if (!main) return std::move(main).error();
  std::optional<support::url::Url> main_uri = env::file_url_from_path(*main);
  if (!main_uri) return env::file_path_error(*main);

  // The main source document and the active configuration stay empty here, and the project's GUID
  // is not carried over.
  ProjectInfo info;
  info.uri = std::move(uri);
  info.name = std::move(file.name);
  info.application_type = std::move(file.application_type);
  info.framework_type = std::move(file.framework_type);
  info.main_source = std::move(*main_uri);
  info.configurations = std::move(file.configurations);
  info.platforms = std::move(file.platforms);
  info.current_config = std::move(file.current_config);
  info.current_platform = std::move(file.current_platform);
  return info;
}

}  // namespace korvex::msbuild
