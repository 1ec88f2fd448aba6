#pragma once
// Main source files (".dpr", ".dpk") of Delphi projects and project groups
// of every IDE generation: MSBuild projects and groups (".dproj",
// ".groupproj"), BDS projects and groups (".bdsproj", ".bdsgroup") and make
// file groups (".bpg"). Extensions are compared ignoring ASCII case.

#include <string>
#include <string_view>
#include <vector>

#include "support/xmldom/document.h"

namespace wizard {

// The namespace of MSBuild project files, bound to the prefix "m" in the
// queries of the MSBuild readers.
inline constexpr std::string_view kMSBuildNamespace = "http://schemas.microsoft.com/developer/msbuild/2003";

// The file as an XML document (encoding by byte-order mark or declaration,
// nothing external loaded, no DOCTYPE). EProjectFileError naming the file,
// and the line and column of a parse error.
support::xmldom::Document LoadXmlFile(const std::string& file_name);

bool IsProjectFile(std::string_view file_name);     // .dproj .bdsproj .dpr .dpk
bool IsMainSourceFile(std::string_view file_name);  // .dpr .dpk
bool IsProjectGroupFile(std::string_view file_name);  // .groupproj .bdsgroup .bpg

// The main source of a project file: a ".dpr"/".dpk" is its own; a
// ".dproj" or ".bdsproj" names it (resolved against the project's folder);
// "" when the project names none or for any other file. Failures of the
// file: EProjectFileError.
std::string GetMainSourceFile(const std::string& file_name);
std::string ReadDprojMainSource(const std::string& file_name);
std::string ReadBdsprojMainSource(const std::string& file_name);

// Appends the project files a group lists (resolved against its folder),
// in its order; true for ".groupproj", ".bdsgroup" and ".bpg" whatever the
// file holds, false (nothing read) for anything else.
bool ReadProjectGroup(const std::string& file_name, std::vector<std::string>& projects);
// ".dproj" entries only: projects of other personalities are skipped.
void ReadGroupProj(const std::string& file_name, std::vector<std::string>& projects);
// ".bdsproj" entries only.
void ReadBdsGroup(const std::string& file_name, std::vector<std::string>& projects);
// The first "PROJECTS =" line's targets (split at every blank; an empty
// target is skipped), each resolved through the first line "<target>:".
void ReadBpg(const std::string& file_name, std::vector<std::string>& projects);

}  // namespace wizard
