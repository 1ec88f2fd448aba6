#pragma once
// Small routines the documentation commands and views share: the editor's
// right margin, the extension's own folder, HTML escaping, cref names, the
// start of the project wizard and the binding of IDE actions to handlers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "extension/tessel/disposing.h"
#include "platform/ide/services.h"
#include "platform/process/spawn.h"
#include "support/error/error.h"

namespace extension::commands {

// The right margin of the Pascal edit options; 0 without such options.
// Raises EIntfCastError without editor services.
int GetEditorRightMargin(platform::ide::IIdeServices& ide);

// The folder of the module holding this code (the extension library, or the
// executable it is linked into), with a trailing "/".
std::string GetModuleDir();

// "&", "<", ">", the double quote and "'" as entities, in that order.
std::string EscapeHtml(std::string_view text);

// The text after the first colon ("T:Unit.TType" -> "Unit.TType"); a text
// without colon unchanged.
std::string StripCrefPrefix(std::string_view cref);

// The file name of the wizard program in `dir`.
std::string ProjectWizardPath(std::string_view dir);

// Starts `command` (argument list, no shell) and does not wait for it; the
// child is reaped when it ends. A program that cannot start is logged and
// handed to `show_error` as "Cannot start <what> "<program>": <reason>";
// the same error is returned.
support::Result<void> StartDetached(const platform::process::Command& command, std::string_view what,
                                    const std::function<void(const std::string&)>& show_error = {});

// Starts the project wizard of `dir` with an argument list (no shell), in
// the extension's own folder, and does not wait for it. A wizard that
// cannot start is logged and handed to `show_error` with a message naming
// the program's path; the same error is returned.
support::Result<void> StartProjectWizard(std::string_view dir, const std::vector<std::string>& arguments,
                                         const std::function<void(const std::string&)>& show_error = {});

// Makes `method` the action's execute handler (an unset method does
// nothing). The handler lives as long as the action: the shared empty
// disposable is returned.
tessel::IDisposablePtr BindActionHandler(platform::ide::TAction& action,
                                         std::function<void(platform::ide::TAction& sender)> method);
tessel::IDisposablePtr BindActionProc(platform::ide::TAction& action, std::function<void()> proc);

}  // namespace extension::commands
