#pragma once
// The extension library's two entry points as plain functions: the
// environment the launcher resolved (NAME=VALUE lines kept in one
// process-wide dictionary that the server start reads) and the wizard entry
// that registers the extension's loader with the IDE and starts it at once.
// Both run on the main thread; the dictionary has no lock.

#include <cstdint>
#include <map>
#include <string>

#include "extension/lsp/lumenar_client.h"
#include "extension/tessel/extension.h"
#include "platform/ide/wizard_entry.h"

namespace extension::ide {

// The process's environment dictionary; names are compared as written.
std::map<std::string, std::string>& EnvVars();

// Takes `length` bytes of UTF-8 text: lines end at CR LF, LF or CR, a NUL
// ends the text; each line splits at its first '=', name and value trimmed
// of codes 0..32; an empty name is skipped; a later pair replaces an
// earlier one. Null data or length 0: 0 and nothing changes. A negative
// length or bytes that are not UTF-8: -1 and nothing is stored.
int32_t InitEnvVars(std::map<std::string, std::string>& into, const char* data, int32_t length);

// The wizard entry over an extension class. `process_services` is the IDE
// services object of this process: another one fails "Assertion failure".
// Registers a loader; when the IDE takes it, the loader runs at once
// (creating and activating the extension). A failure after the check makes
// the answer false and goes to `on_exception`; nothing leaves the call.
// The terminate procedure is left as it is.
bool InitWizard(platform::ide::IIdeServices* process_services, platform::ide::IIdeServices* services,
                platform::ide::TWizardRegisterProc register_proc, platform::ide::TWizardTerminateProc* terminate,
                const tessel::TExtensionClass& extension_class, const lsp::THostExceptionHandler& on_exception);

// The IDE services object of this process: the first one handed to the
// library's wizard entry.
platform::ide::IIdeServices* LatchProcessIdeServices(platform::ide::IIdeServices* services);

}  // namespace extension::ide
