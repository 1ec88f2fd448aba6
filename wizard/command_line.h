#pragma once
// The command line of LumenarWizard: a project file name and the switches
// "import" and "compiler".

#include <optional>
#include <string>
#include <vector>

namespace wizard {

struct TWizardCommandLine {
  // The first parameter that is not a switch or a switch's value, with its
  // extension replaced by ".lmproj" (added when missing); none without one.
  std::optional<std::string> FileName;
  // A Delphi project or project group to document.
  std::optional<std::string> Import;
  // A TCompilerVersion value 0-28; a value that is not such a number is
  // ignored.
  std::optional<int> Compiler;

  bool operator==(const TWizardCommandLine&) const = default;
};

// Parameters after the program name. A switch is introduced by "-", or by
// "/" when the word is "/import" or "/compiler" (with or without ":value"),
// since other "/"-rooted words are paths here. Switch names ignore ASCII
// case; the value follows the name directly or after ":", or is the next
// parameter when that is no switch itself.
TWizardCommandLine ParseWizardCommandLine(const std::vector<std::string>& params);

// The usage text, lines ended by CR LF.
std::string WizardUsageText();

}  // namespace wizard
