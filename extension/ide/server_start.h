#pragma once
// How the extension starts `lumenar server`: the program and arguments
// (never one command line) and the process options, from the install root,
// the environment dictionary and the log level.

#include <map>
#include <string>

#include "extension/base/log.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/lsp/language_client.h"

namespace extension::ide {

struct TServerStart {
  lsp::TServerCommandLine CommandLine;
  jsonrpc::TCommandOptions Options;
};

// The program is LUMENAR_CLI_PATH from `env_vars`, else "bin/lumenar" under
// `root_dir`; it runs in its own folder with every pair of `env_vars` in
// its environment (a pair replaces the inherited variable of its name).
// The arguments are "server" "-v", then with a level above Off
// "--log-file" `server_log` "--log-level" and the level's word.
TServerStart GetServerStart(const std::string& root_dir, const std::map<std::string, std::string>& env_vars,
                            base::TLogLevel level, const std::string& server_log);

// The install root of a library at `library_path`: its folder's folder's
// folder (the library lies in <root>/lib/<build>/).
std::string RootDirOfLibrary(const std::string& library_path);

}  // namespace extension::ide
