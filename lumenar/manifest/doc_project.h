#pragma once
// The documentation project (`.lmproj`) as one plain record: the texts that
// head and foot the site, theme, analysis settings, member filters, the
// Delphi projects to document and the outputs to produce. Read once per
// command and never changed afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumenar::manifest {

enum class Theme : uint8_t { Legacy, Learn };

enum class FileNamePolicy : uint8_t { Auto, Signature, UniqueId };

// Written in the file as its number, 0 to 28; not the project model's
// compiler-version enumeration.
enum class ManifestCompilerVersion : uint8_t {
  Delphi1, Delphi2, Delphi3, Delphi4, Delphi5, Delphi6, Delphi7, Delphi8, Delphi2005, Delphi2006,
  Delphi2007, Delphi2009, Delphi2010, DelphiXE, DelphiXE2, DelphiXE3, DelphiXE4, DelphiXE5,
  DelphiXE6, DelphiXE7, DelphiXE8, Delphi10, Delphi101, Delphi102, Delphi103, Delphi104,
  Delphi11, Delphi12, Delphi13,
};

enum class TargetPlatform : uint8_t {
  Win32, Win64, OSX32, OSX64, OSXArm64, iOSDevice32, iOSDevice64, iOSSimulator32, Android32,
  Android64, Linux64, iOSSimulatorArm64, Win64x,
};

// The formats a build can produce.
enum class OutputFormat : uint8_t { Html, Chm };

inline constexpr size_t kFileNamePolicyCount = 3;
inline constexpr size_t kCompilerVersionCount = 29;
inline constexpr size_t kTargetPlatformCount = 13;

// Names as the debug rendering and messages show them ("Learn", "UniqueId",
// "DelphiXE5", "Win64").
std::string_view theme_name(Theme theme);
std::string_view file_name_policy_name(FileNamePolicy policy);
std::string_view compiler_version_name(ManifestCompilerVersion version);
std::string_view target_platform_name(TargetPlatform platform);

// "HTML" or "CHM".
std::string_view output_format_name(OutputFormat format);

// Values of the command-line options, in declared order.
inline constexpr std::array<std::string_view, 2> kThemeValueNames = {"legacy", "learn"};
inline constexpr std::array<std::string_view, 2> kOutputFormatValueNames = {"html", "chm"};
std::optional<Theme> theme_from_value_name(std::string_view name);
std::optional<OutputFormat> output_format_from_value_name(std::string_view name);

struct Sources {
  std::vector<std::string> source;  // paths as written, at least one
  bool operator==(const Sources&) const = default;
};

struct HtmlOutput {
  bool active = false;
  std::string output_directory;
  bool operator==(const HtmlOutput&) const = default;
};
struct ChmOutput {
  bool active = false;
  std::string output_file_name;
  bool operator==(const ChmOutput&) const = default;
};
struct MsHelp2Output {
  bool active = false;
  std::string output_file_name;
  std::string namespace_;
  std::string title_id;
  bool operator==(const MsHelp2Output&) const = default;
};
struct HelpAndManualOutput {
  bool active = false;
  std::string output_file_name;
  bool operator==(const HelpAndManualOutput&) const = default;
};

// Tagged by the element's `Type` attribute: "HTML", "CHM", "MSHELP2",
// "HelpAndManual" (index order).
using Output = std::variant<HtmlOutput, ChmOutput, MsHelp2Output, HelpAndManualOutput>;

struct Outputs {
  std::vector<Output> output;  // at least one
  bool operator==(const Outputs&) const = default;
};

struct DocProject {
  std::string manifest_version;
  std::string title;
  std::string summary;
  std::string author;
  std::string email;
  std::string copyright;
  std::string comment;
  std::string language;
  std::string charset;
  Theme theme = Theme::Legacy;
  std::string header_html;
  std::string footer_class;
  std::string footer_html;
  std::string custom_defines;
  bool global_search_paths = false;
  bool show_implementation_section = false;
  bool show_private_members = false;
  bool show_protected_members = false;
  bool show_inherited_members = false;
  bool show_property_accessors = false;
  FileNamePolicy file_name_policy = FileNamePolicy::Auto;
  ManifestCompilerVersion compiler_version = ManifestCompilerVersion::Delphi1;
  TargetPlatform target_platform = TargetPlatform::Win32;
  Sources sources;
  Outputs outputs;

  bool operator==(const DocProject&) const = default;
};

// The debug rendering: the record name, then every field as name and value
// in declared order, one per line; enumerations by name, outputs by variant.
std::string debug_string(const DocProject& project);

}  // namespace lumenar::manifest
