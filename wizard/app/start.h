#pragma once
// The program's start-up: the command line, the usage text, a new project
// from "-import", and the window with the project opened.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wizard/app/wizard_window.h"

namespace wizard::app {

enum class MessageKind { Information, Error };
using MessageBoxSink = std::function<void(MessageKind, const QString&)>;

struct StartResult {
  int exit_code = 0;
  // The window to show; none when the program ends at once.
  std::unique_ptr<WizardWindow> window;
};

// Without a file name the usage text is shown and the program ends (0). A
// project that cannot be created or read is shown as an error naming the
// file (and its line and column) and the program ends with status 1.
StartResult StartWizard(const std::vector<std::string>& params, const MessageBoxSink& message);

// Message boxes of the real program (also written to standard error when
// they report an error, for a wizard started from a terminal).
void ShowMessageBox(MessageKind kind, const QString& text);

}  // namespace wizard::app
