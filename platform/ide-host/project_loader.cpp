/*
 * Turns a project file, or a group of them, into plain structs with file paths resolved against
 * the folder of the file that names them. LoadHostProject reads the bytes once and parses them
 * twice: one pass gives the named project fields, the other an element tree that the collectors
 * walk for listed files and options. LoadHostGroup runs it for each entry of the group file.
 * Errors travel back as Result values, and a caller gets either a complete struct or an error.
 */
#include "platform/ide-host/project_loader.h"

#include <fmt/format.h>

#include "korvex/msbuild/project_file.h"
#include "korvex/msbuild/xml_document.h"
#include "platform/fs/file_system.h"

namespace platform::ide_host {

namespace {

// The result has no trailing slash: "/p/App.dproj" gives "/p". A file in the root gives "", which
// HostJoinPath still turns into a rooted path, since it puts its own '/' after the folder.
std::string host_loader_folder(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// A dot before the last slash belongs to a folder, so "/a.b/Unit1" becomes "/a.b/Unit1.dfm", while
// "/p/Unit1.pas" becomes "/p/Unit1.dfm".
std::string host_loader_replace_ext(std::string_view path, std::string_view ext) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path) + std::string(ext);
  return std::string(path.substr(0, dot)) + std::string(ext);
}

// The files an item group lists: units (DCCReference, a Form child names
// the form) and other files (None), in the file's order.
void host_loader_collect_files(const korvex::msbuild::XmlElement& element, const std::string& folder,
                               std::vector<THostProjectFile>& out) {
  // Iterative: the document's depth is the input's.
  std::vector<const korvex::msbuild::XmlElement*> stack{&element};
  // The pointers refer into the caller's tree, which must stay unchanged until the second loop
  // ends.
  std::vector<const korvex::msbuild::XmlElement*> order;
  while (!stack.empty()) {
    const auto* e = stack.back();
    stack.pop_back();
    order.push_back(e);
    // Children go on in reverse because the stack pops the last one first; this keeps document
    // order, which the order of the Files list depends on.
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
  }
  for (const auto* e : order) {
    if (e->local_name != "DCCReference" && e->local_name != "None") continue;
    const std::string* include = e->attr("Include");
    if (include == nullptr || include->empty()) continue;
    THostProjectFile file;
    file.FileName = HostJoinPath(folder, *include);
    // A Form child without text counts as no form, so FormName and FormFile are either both set or
    // both empty.
    if (const auto* form = e->first_child("Form"); form != nullptr && form->text && !form->text->empty()) {
      file.FormName = *form->text;
      file.FormFile = host_loader_replace_ext(file.FileName, ".dfm");
    }
    out.push_back(std::move(file));
  }
}

// The options the build reads for every configuration: the property groups
// without a condition and the "Base" one.
void host_loader_collect_options(const korvex::msbuild::XmlElement& root, std::map<std::string, std::string>& out) {
  for (const auto& group : root.children) {
    if (group.local_name != "PropertyGroup") continue;
    const std::string* condition = group.attr("Condition");
    // The condition is compared as text, not evaluated: a group with another spelling or another
    // configuration's condition is skipped.
    if (condition != nullptr && *condition != "'$(Base)'!=''") continue;
    // An empty element stores "", and so also overrides a value from an earlier group.
    for (const auto& option : group.children) out[option.local_name] = option.text.value_or("");
  }
}

std::string host_loader_target_ext(std::string_view application_type) {
  if (application_type == "Package") return ".bpl";
  if (application_type == "Library") return ".dll";
  return ".exe";
}

}  // namespace

// Splits the joined path at '/' and rebuilds it from the parts that remain: "/p/app" with
// "..\lib\U.pas" gives the parts p, lib, U.pas and so "/p/lib/U.pas". A relative path that starts
// with a separator ignores the folder.
std::string HostJoinPath(std::string_view folder, std::string_view relative) {
  std::string rel(relative);
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::string joined = !rel.empty() && rel.front() == '/' ? rel : std::string(folder) + "/" + rel;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= joined.size()) {
    size_t next = joined.find('/', at);
    if (next == std::string::npos) next = joined.size();
    std::string part = joined.substr(at, next - at);
    if (part == "..") {
      // A ".." above the root is dropped, so the result stays rooted.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    at = next + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

support::Result<THostProjectData> LoadHostProject(const std::string& path, const platform::fs::FileSystem& disk) {
  support::Result<std::string> text = disk.read_bytes(path);
  if (!text) return support::Error::with_cause(fmt::format("Cannot open the project {}", path), text.error());
  support::Result<korvex::msbuild::ProjectFile> project = korvex::msbuild::read_project_file(*text, path);
  if (!project) return project.error();
  // The same text parses again for the item groups.
  support::Result<korvex::msbuild::XmlElement> root = korvex::msbuild::parse_xml_document(*text);
  if (!root) return root.error();
  const std::string folder = host_loader_folder(path);
  THostProjectData data;
  data.FileName = path;
  // Joining an empty name would give the folder itself, so a project without a main source keeps
  // "".
  data.MainSource = project->main_source.empty() ? std::string() : HostJoinPath(folder, project->main_source);
  data.Name = project->name;
  data.Guid = project->project_guid;
  data.ApplicationType = project->application_type;
  data.FrameworkType = project->framework_type.value_or("");
  data.Platforms = project->platforms;
  data.Configurations = project->configurations;
  data.CurrentConfiguration = project->current_config;
  data.CurrentPlatform = project->current_platform;
  host_loader_collect_files(*root, folder, data.Files);
  host_loader_collect_options(*root, data.Options);
  // Name "App" of type "Package" in "/p" gives "/p/App.bpl". Without a name the target stays empty
  // rather than becoming a bare extension.
  if (!data.Name.empty()) data.TargetName = HostJoinPath(folder, data.Name + host_loader_target_ext(data.ApplicationType));
  return data;
}

support::Result<THostGroupData> LoadHostGroup(const std::string& path, const platform::fs::FileSystem& disk) {
  support::Result<std::string> text = disk.read_bytes(path);
  if (!text) return support::Error::with_cause(fmt::format("Cannot open the project group {}", path), text.error());
  auto entries = korvex::msbuild::read_project_group_file(*text, path);
  if (!entries) return entries.error();
  THostGroupData group;
  group.FileName = path;
  const std::string folder = host_loader_folder(path);
  for (const auto& entry : *entries) {
    auto project = LoadHostProject(HostJoinPath(folder, entry.path), disk);
    // One failing project ends the load, and the projects read so far go away with the local
    // group.
    if (!project) return project.error();
    group.Projects.push_back(std::move(*project));
  }
  return group;
}

}  // namespace platform::ide_host
