#pragma once
// What the wizard does before its window shows, from its command line.

#include <string>

#include "wizard/command_line.h"

namespace wizard {

struct TStartPlan {
  enum class Action { Usage, Open } What = Action::Usage;
  std::string FileName;  // absolute; the file to open
};

// Without a file name: the usage text. With "import": a new project of that
// file name (title and outputs from the name, the compiler when given, the
// main sources of the imported project or group when it exists) is saved,
// replacing any file of that name, and then opened. Otherwise the file is
// opened. Relative paths are taken against the current folder. Failures of
// the import or the save raise (EProjectFileError, EInOutError).
TStartPlan PrepareStart(const TWizardCommandLine& command_line);

// A local path made absolute against the current folder, "." and ".."
// resolved lexically.
std::string AbsoluteLocalPath(const std::string& path);

}  // namespace wizard
