#pragma once
// A project group as the host opens it: the .groupproj file, each .dproj it
// names and the files each project lists (units with their forms, other
// files). Read whole before anything is shown, so a file at fault leaves the
// open group as it was.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace platform::fs {
class FileSystem;
}

namespace platform::ide_host {

// A file a project lists, with the form file of a unit that has one.
struct THostProjectFile {
  std::string FileName;  // absolute, '/' separators
  std::string FormName;  // the form's name ("" without a form)
  std::string FormFile;  // the unit's .dfm when it has a form
  bool operator==(const THostProjectFile&) const = default;
};

struct THostProjectData {
  std::string FileName;    // the .dproj, absolute
  std::string MainSource;  // absolute; "" when the project names none
  std::string Name;
  std::string Guid;
  std::string ApplicationType;
  std::string FrameworkType;
  std::vector<std::string> Platforms;
  std::vector<std::string> Configurations;
  std::string CurrentConfiguration;
  std::string CurrentPlatform;
  std::vector<THostProjectFile> Files;  // in the project's order
  // The output file: the main source's name with the extension of the
  // project's type, beside the project (output folders are macros the host
  // does not evaluate).
  std::string TargetName;
  // The project options of the unconditioned and "Base" property groups, by
  // element name; a later group's value wins, as when the build reads them.
  std::map<std::string, std::string> Options;
};

struct THostGroupData {
  std::string FileName;
  std::vector<THostProjectData> Projects;  // in the group's order
};

// Reads the project file at `path` (a relative path in it is taken from the
// project's folder). Errors name the file and, for XML faults, line and
// column.
support::Result<THostProjectData> LoadHostProject(const std::string& path, const platform::fs::FileSystem& disk);
// Reads the group and every project it names; the first failure is the
// result.
support::Result<THostGroupData> LoadHostGroup(const std::string& path, const platform::fs::FileSystem& disk);

// `relative` (either separator) taken from `folder`, '.' and '..' folded.
std::string HostJoinPath(std::string_view folder, std::string_view relative);

}  // namespace platform::ide_host
