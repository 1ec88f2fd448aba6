#pragma once
// The documentation project as the wizard edits it: the record with its
// defaults, the `.lmproj` writer and reader, the list of documented Delphi
// projects and the placeholders of the footer preview. `lumenar build`
// reads the same file (lumenar/manifest); every file written here passes
// that reader once it lists a source.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wizard {

enum class TThemeType : uint8_t { Legacy, Learn };

enum class TCompilerVersion : uint8_t {
  cvDelphi1, cvDelphi2, cvDelphi3, cvDelphi4, cvDelphi5, cvDelphi6, cvDelphi7, cvDelphi8,
  cvDelphi2005, cvDelphi2006, cvDelphi2007, cvDelphi2009, cvDelphi2010, cvDelphiXE, cvDelphiXE2,
  cvDelphiXE3, cvDelphiXE4, cvDelphiXE5, cvDelphiXE6, cvDelphiXE7, cvDelphiXE8, cvDelphi10,
  cvDelphi101, cvDelphi102, cvDelphi103, cvDelphi104, cVDelphi11, cvDelphi12, cvDelphi13,
};

inline constexpr int kCompilerVersionCount = 29;
inline constexpr int kTargetPlatformCount = 13;
inline constexpr int kFileNamePolicyCount = 3;
inline constexpr int kOutputTypeCount = 4;

// Display names by value ("Delphi 12 Athens").
extern const std::array<std::string_view, kCompilerVersionCount> kCompilerDisplayNames;
// "Win32" ... "Win64x" by index.
extern const std::array<std::string_view, kTargetPlatformCount> kTargetPlatformNames;
// "Auto", "Signature", "UniqueId".
extern const std::array<std::string_view, kFileNamePolicyCount> kFileNamePolicyNames;
// "HTML", "CHM", "MSHELP2", "HelpAndManual".
extern const std::array<std::string_view, kOutputTypeCount> kOutputTypeNames;
// "Legacy", "Learn".
extern const std::array<std::string_view, 2> kThemeNames;

// The product's web page, the target of the default footer's link.
inline constexpr std::string_view kProductWebPage = "https://lumenar.example/";

struct THtmlOutput {
  bool Active = false;
  std::string OutputDirectory;
  bool operator==(const THtmlOutput&) const = default;
};
struct TChmOutput {
  bool Active = false;
  std::string OutputFileName;
  bool operator==(const TChmOutput&) const = default;
};
struct TMSHelp2Output {
  bool Active = false;
  std::string OutputFileName;
  std::string Namespace;
  std::string TitleID;
  bool operator==(const TMSHelp2Output&) const = default;
};
struct THelpAndManualOutput {
  bool Active = false;
  std::string OutputFileName;
  bool operator==(const THelpAndManualOutput&) const = default;
};
struct TDocOutputs {
  THtmlOutput Html;
  TChmOutput Chm;
  TMSHelp2Output MSHelp2;
  THelpAndManualOutput HelpAndManual;
  bool operator==(const TDocOutputs&) const = default;
};

class TDocumentationProject {
 public:
  // A project with the defaults.
  TDocumentationProject();

  std::string FileName;  // full path; empty for a project never given one
  std::string Version;
  std::vector<std::string> Sources;
  std::vector<std::string> CustomDefines;
  std::string Language;  // LCID in decimal
  std::string Author;
  std::string Comment;
  std::string Charset;   // Windows character-set code in decimal
  std::string Title;
  TThemeType Theme = TThemeType::Legacy;
  std::string HeaderHtml;
  std::string Summary;
  std::string Copyright;
  std::string FooterHtml;
  std::string Email;
  TCompilerVersion CompilerVersion = TCompilerVersion::cvDelphi13;
  uint8_t TargetPlatform = 0;
  bool GlobalSearchPaths = false;
  bool ShowPrivateMembers = false;
  bool ShowProtectedMembers = true;
  bool ShowInheritedMembers = true;
  bool ShowImplementationSection = false;
  bool ShowPropertyAccessors = true;
  uint8_t FileNamePolicy = 0;
  TDocOutputs Outputs;

  bool operator==(const TDocumentationProject&) const = default;

  // Reads the file into this project: all of it, or (on EProjectFileError)
  // nothing. A number out of range or not a number, and a Boolean that is
  // neither a word nor a number, read as the default.
  void LoadFromFile(const std::string& file_name);
  // Writes the file (atomically; folders created). EInOutError on failure.
  void SaveToFile(const std::string& file_name) const;
  // SaveToFile(FileName) when FileName is set.
  void Save() const;
  // The file's text as SaveToFile writes it, after the byte-order mark.
  std::string ToXml() const;

  // Title and output paths under "build\docs" from a project file's name.
  void InitFromFileName(const std::string& file_name);
  // The main sources of the given projects and of the projects of the
  // given groups, each once; nothing is added when one of them fails.
  void AddProjects(std::span<const std::string> file_names);
  void AddProject(const std::string& file_name);
  bool ContainsSource(const std::string& file_name) const;
  std::string GetBaseDirectory() const;
  std::string ExpandPlaceholders(std::string_view text) const;

 private:
  void AddProjectTo(const std::string& file_name, std::vector<std::string>& sources) const;
};

// The default footer: "Powered by " and a link to the product's web page.
std::string DefaultFooterHtml();

std::string StripToIdentifier(std::string_view text);
// 0-3 by kOutputTypeNames, ASCII case ignored; none for another name.
std::optional<int> OutputTypeFromName(std::string_view name);

// A comma-delimited list: items with a blank, a comma, a double quote or a
// control character in double quotes (inner quotes doubled), joined by ",".
std::string JoinDelimitedText(const std::vector<std::string>& items);
// The inverse: double-quoted items may hold commas; unquoted blanks and
// control characters also separate items.
std::vector<std::string> SplitDelimitedText(std::string_view text);

// Every occurrence of `from`, ASCII case ignored, replaced by `to`; the
// inserted text is not scanned again.
std::string ReplaceTextIgnoringCase(std::string_view text, std::string_view from, std::string_view to);

}  // namespace wizard
