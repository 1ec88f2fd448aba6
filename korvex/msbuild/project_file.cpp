/*
 * Turns the XML of project and project group files into plain records. The read functions parse
 * the text and pass the root element to the matching parse function; their overloads with a path
 * add the file's name to an error. A project's properties come from its first PropertyGroup alone,
 * so values set in later groups are not seen, whereas a project group is collected from all its
 * ItemGroup elements.
 */
#include "korvex/msbuild/project_file.h"

#include <algorithm>

#include "korvex/msbuild/unicode_space.h"
#include "korvex/msbuild/xml_document.h"
#include "support/core/name_hash.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild {
namespace {

std::string forward_slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Text of the first child of that name; none when absent or textless.
std::optional<std::string_view> child_text(const XmlElement& parent, std::string_view name) {
  const XmlElement* child = parent.first_child(name);
  if (!child || !child->text) return std::nullopt;
  return std::string_view(*child->text);
}

// Trims the pieces between semicolons and drops empty ones: "a\b.dproj; ;c.dproj" gives
// "a/b.dproj" and "c.dproj".
std::vector<std::string> split_dependencies(const XmlElement& project) {
  std::vector<std::string> out;
  const XmlElement* deps = project.first_child("Dependencies");
  if (!deps || !deps->text) return out;
  std::string_view rest = *deps->text;
  for (;;) {
    const size_t semi = rest.find(';');
    // Without a further semicolon `semi` is npos, and substr then takes all that is left.
    std::string_view piece = trim_unicode_space(rest.substr(0, semi));
    if (!piece.empty()) out.push_back(forward_slashes(piece));
    // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string_view> extension(ProjectFileKind kind) {
  switch (kind) {
    case ProjectFileKind::GroupProj: return "groupproj";
    case ProjectFileKind::DProj: return "dproj";
    case ProjectFileKind::Other: break;
  }
  return std::nullopt;
}

std::vector<ProjectGroupEntry> parse_project_group(const XmlElement& root) {
  std::vector<ProjectGroupEntry> entries;
  for (const XmlElement& group : root.children) {
    if (group.local_name != "ItemGroup") continue;
    for (const XmlElement& project : group.children) {
      if (project.local_name != "Projects") continue;
      const std::string* include = project.attr("Include");
      // A Projects element without Include still gives an entry, with an empty path.
      entries.push_back({include ? forward_slashes(*include) : std::string(), split_dependencies(project)});
    }
  }
  return entries;
}

support::Result<ProjectFile> parse_project(const XmlElement& root) {
  const XmlElement* group = root.first_child("PropertyGroup");
  if (!group) return support::Error("No PropertyGroup found");

  ProjectFile file;
  file.project_guid = child_text(*group, "ProjectGuid").value_or("");
  file.main_source = forward_slashes(child_text(*group, "MainSource").value_or(""));
  file.application_type = child_text(*group, "AppType").value_or("");
  if (std::optional<std::string_view> fw = child_text(*group, "FrameworkType")) file.framework_type = std::string(*fw);
  // The default also applies when the Platform element is there but has no text.
  file.current_platform = child_text(*group, "Platform").value_or("Win32");
  // An empty Config element still wins over Configuration.
  std::optional<std::string_view> config =
      group->first_child("Config") ? child_text(*group, "Config") : child_text(*group, "Configuration");
  // Of the property texts, only the configuration is trimmed; the others keep the spacing the XML
  // reader gave them.
  file.current_config = trim_unicode_space(config.value_or(""));
  // Needs main_source to be set already: "src/App.dpr" gives "App".
  file.name = support::winpath::file_stem(file.main_source);

  // A missing link in this chain is no error and leaves the platform list empty. Names come from
  // the `value` attribute; the element's text plays no part.
  if (const XmlElement* ext = root.first_child("ProjectExtensions")) {
    if (const XmlElement* borland = ext->first_child("BorlandProject")) {
      if (const XmlElement* platforms = borland->first_child("Platforms")) {
        for (const XmlElement& p : platforms->children)
          if (p.local_name == "Platform")
            if (const std::string* value = p.attr("value")) file.platforms.push_back(*value);
      }
    }
  }
  if (const XmlElement* items = root.first_child("ItemGroup")) {
    for (const XmlElement& item : items->children) {
      if (item.local_name != "BuildConfiguration") continue;
      const std::string* include = item.attr("Include");
      // The comparison ignores ASCII case, so "base" is dropped as well. Other names are kept as
      // written, duplicates included.
      if (include && !support::names_equal(*include, "Base")) file.configurations.push_back(*include);
    }
  }
  return file;
}

support::Result<std::vector<ProjectGroupEntry>> read_project_group_file(std::string_view text) {
  support::Result<XmlElement> doc = parse_xml_document(text);
  // The two Result types differ, so the error is moved out and wrapped anew.
  if (!doc) return std::move(doc).error();
  return parse_project_group(*doc);
}

support::Result<ProjectFile> read_project_file(std::string_view text) {
  support::Result<XmlElement> doc = parse_xml_document(text);
  if (!doc) return std::move(doc).error();
  return parse_project(*doc);
}

support::Result<std::vector<ProjectGroupEntry>> read_project_group_file(std::string_view text, std::string_view path) {
  return read_project_group_file(text).context("Failed to read project file " + std::string(path));
}

support::Result<ProjectFile> read_project_file(std::string_view text, std::string_view path) {
  return read_project_file(text).context("Failed to read project file " + std::string(path));
}

}  // namespace korvex::msbuild
