#include "korvex/msbuild/project_info.h"

#include <nlohmann/json.hpp>

#include "korvex/msbuild/normalize_path.h"
#include "platform/fs/linux_file_system.h"
#include "support/core/name_hash.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild {
namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Bytes a path segment of a file URI keeps as they are.
bool keep_in_uri(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}': case '%':
      return false;
    default:
      return true;
  }
}

void append_encoded(std::string& out, std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep_in_uri(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// Appends "/seg/seg..." for the separator-delimited rest of a path.
void append_segments(std::string& out, std::string_view rest) {
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    out += '/';
    append_encoded(out, rest.substr(i, j - i));
    i = j + 1;
  }
}

support::Error file_path_error(std::string_view path) { return support::Error("Error file path: " + std::string(path)); }

}  // namespace

ProjectFileKind project_file_kind(std::string_view path) {
  const std::string_view ext = support::winpath::extension(path);
  if (support::names_equal(ext, "groupproj")) return ProjectFileKind::GroupProj;
  if (support::names_equal(ext, "dproj")) return ProjectFileKind::DProj;
  return ProjectFileKind::Other;
}

std::optional<std::string> file_uri_from_path(std::string_view path) {
  std::string out = "file://";
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && is_sep(path[2])) {
    out += '/';
    out.append(path.substr(0, 2));
    append_segments(out, path.substr(3));
    return out;
  }
  if (path.size() >= 3 && is_sep(path[0]) && is_sep(path[1]) && !is_sep(path[2]) && path[2] != '?' &&
      path[2] != '.') {
    // \\server\share\rest
    size_t end = 2;
    while (end < path.size() && !is_sep(path[end])) ++end;
    append_encoded(out, path.substr(2, end - 2));
    if (end >= path.size()) return std::nullopt;
    append_segments(out, path.substr(end + 1));
    return out;
  }
  if (!path.empty() && path[0] == '/' && !(path.size() >= 2 && is_sep(path[1]))) {
    append_segments(out, path.substr(1));
    return out;
  }
  return std::nullopt;
}

std::string project_info_json(const ProjectInfo& info) {
  nlohmann::ordered_json j;
  j["uri"] = info.uri;
  j["name"] = info.name;
  j["applicationType"] = info.application_type;
  if (info.framework_type) j["frameworkType"] = *info.framework_type;
  else j["frameworkType"] = nullptr;
  j["mainSource"] = info.main_source;
  if (info.main_source_document) j["mainSourceDocument"] = *info.main_source_document;
  j["configurations"] = info.configurations;
  j["platforms"] = info.platforms;
  j["currentConfig"] = info.current_config;
  j["currentPlatform"] = info.current_platform;
  if (info.active_configuration) j["activeConfiguration"] = *info.active_configuration;
  return j.dump();
}

support::Result<ProjectInfo> build_project_info(std::string uri, std::string_view project_path, ProjectFile file) {
  return build_project_info(std::move(uri), project_path, std::move(file), platform::fs::LinuxFileSystem());
}

support::Result<ProjectInfo> build_project_info(std::string uri, std::string_view project_path, ProjectFile file,
                                                const platform::fs::FileSystem& fs) {
  // A bare root has no folder; it then stands for itself.
  const std::string_view folder = support::winpath::parent(project_path).value_or(project_path);
  support::Result<std::string> main = normalize_path(support::winpath::join(folder, file.main_source), fs);
  if (!main) return std::move(main).error();
  std::optional<std::string> main_uri = file_uri_from_path(*main);
  if (!main_uri) return file_path_error(*main);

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
