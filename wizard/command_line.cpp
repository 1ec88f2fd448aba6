/*
 * Turns the program's parameters into a project file name, an import file and a compiler number,
 * and supplies the usage text. ParseWizardCommandLine walks the words once and asks
 * command_line_switch about each; a switch without an attached value may consume the next word.
 * The compiler text is checked only after the walk, and one that doesn't fit is dropped without a
 * message.
 */
#include "wizard/command_line.h"

#include <charconv>
#include <string_view>

#include "wizard/doc_project.h"
#include "wizard/paths.h"

namespace wizard {
namespace {

constexpr std::string_view kCommandLineSwitches[] = {"import", "compiler"};

// Lower-cases only the text, so the prefix must be given in lower case, as the names in
// kCommandLineSwitches are.
bool command_line_starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// The switch a word starts, with what follows its name; none for a word
// that is no switch.
struct CommandLineSwitch {
  std::string_view name;
  std::string_view rest;
};

std::optional<CommandLineSwitch> command_line_switch(std::string_view word) {
  if (word.empty() || (word[0] != '-' && word[0] != '/')) return std::nullopt;
  const std::string_view body = word.substr(1);
  for (std::string_view name : kCommandLineSwitches) {
    if (!command_line_starts_with_ci(body, name)) continue;
    const std::string_view rest = body.substr(name.size());
    // "/importer/x" is a path, "-importC:\x" a switch with its value.
    if (word[0] == '/' && !rest.empty() && rest[0] != ':') continue;
    return CommandLineSwitch{name, rest};
  }
  // An unknown "-" word is still a switch, with an empty name, so it becomes neither the file name
  // nor the value of the switch before it.
  if (word[0] == '-') return CommandLineSwitch{{}, {}};
  return std::nullopt;
}

}  // namespace

TWizardCommandLine ParseWizardCommandLine(const std::vector<std::string>& params) {
  TWizardCommandLine out;
  std::optional<std::string> compiler_text;
  for (size_t i = 0; i < params.size(); ++i) {
    const auto sw = command_line_switch(params[i]);
    if (!sw) {
      if (!out.FileName) out.FileName = ChangeFileExt(params[i], ".lmproj");
      continue;
    }
    if (sw->name.empty()) continue;  // a switch of no meaning here
    std::optional<std::string> value;
    if (!sw->rest.empty()) {
      value = std::string(sw->rest[0] == ':' ? sw->rest.substr(1) : sw->rest);
    } else if (i + 1 < params.size() && !command_line_switch(params[i + 1])) {
      value = params[++i];
    }
    if (!value) continue;
    if (sw->name == "import") {
      // The first import wins; a repeated one still uses up its value, which would otherwise pass
      // for the file name.
      if (!out.Import) out.Import = std::move(value);
    } else if (!compiler_text) {
      compiler_text = std::move(value);
    }
  }
  if (compiler_text) {
    int number = 0;
    const char* first = compiler_text->data();
    const char* last = first + compiler_text->size();
    // std::from_chars takes no plus sign, so one is skipped here. The rest must be a number to its
    // last character: "+12" gives 12, while "12a" and "29" give nothing.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, number);
    if (first != last && ec == std::errc() && end == last && number >= 0 && number < kCompilerVersionCount) {
      out.Compiler = number;
    }
  }
  return out;
}

std::string WizardUsageText() {
  return "Lumenar Project Wizard\r\n"
         "Creates and edits documentation projects and builds them with lumenar.\r\n"
         "Copyright (c) Tarnwell. All rights reserved.\r\n"
         "\r\n"
         "Usage:\r\n"
         "  LumenarWizard filename\r\n"
         "\r\n"
         "Options: \r\n"
         "  filename\tThe full path of the documentation project file (.lmproj)\r\n";
}

}  // namespace wizard
