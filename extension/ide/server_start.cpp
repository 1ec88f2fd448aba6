/*
 * Builds what is needed to launch the server from an install root, an environment dictionary and a
 * log level. The one path picked at the start decides both the program and its working folder.
 */
#include "extension/ide/server_start.h"

#include <filesystem>

#include "extension/base/utils.h"

namespace extension::ide {

TServerStart GetServerStart(const std::string& root_dir, const std::map<std::string, std::string>& env_vars,
                            base::TLogLevel level, const std::string& server_log) {
  std::string cli_path;
  if (auto it = env_vars.find("LUMENAR_CLI_PATH"); it != env_vars.end()) {
    cli_path = it->second;
  } else {
    cli_path = base::ExpandRelativePath(root_dir, "bin/lumenar");
  }
  TServerStart start;
  start.CommandLine = lsp::CreateServerCommandLine(cli_path, server_log, level);
  for (const auto& [name, value] : env_vars) start.Options.Environments.emplace_back(name, value);
  start.Options.CurrentDirectory = std::filesystem::path(cli_path).parent_path().string();
  return start;
}

std::string RootDirOfLibrary(const std::string& library_path) {
  std::filesystem::path p = std::filesystem::absolute(library_path);
  // For /opt/x/lib/b1/y.so the steps give /opt/x/lib/b1, /opt/x/lib and /opt/x.
  for (int i = 0; i < 3; ++i) p = p.parent_path();
  return p.string();
}

}  // namespace extension::ide
