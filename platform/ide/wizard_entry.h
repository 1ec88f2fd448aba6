#pragma once
// How a host loads an extension library: the two entry points it looks up
// by name and the procedures it hands over. Both are called on the main
// thread; the library and the host are built with the same compiler, so the
// arguments are the interfaces of this folder.

#include <cstdint>
#include <memory>

#include "platform/ide/services.h"

namespace platform::ide {

// The host keeps the wizard while the extension is loaded; answers whether
// it took it.
using TWizardRegisterProc = bool (*)(const std::shared_ptr<IWizard>& wizard);
// Set by the library when it wants a call before it is unloaded.
using TWizardTerminateProc = void (*)();

// "INITWIZARD0001": the extension starts; true when it is loaded.
using TInitWizardEntry = bool (*)(IIdeServices* services, TWizardRegisterProc register_proc,
                                  TWizardTerminateProc* terminate);
// "InitLumenarEnvVars": the launcher's NAME=VALUE lines as UTF-8 bytes;
// 0 when taken, -1 on failure.
using TInitEnvVarsEntry = int32_t (*)(const char* data, int32_t length);

inline constexpr const char* kInitWizardEntryName = "INITWIZARD0001";
inline constexpr const char* kInitEnvVarsEntryName = "InitLumenarEnvVars";

}  // namespace platform::ide
