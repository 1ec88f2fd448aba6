#pragma once
// The extension's facade over one run of `lumenar server`: starts and
// initialises it with the running IDE's toolchain and environment, shuts it
// down at the end, and turns the IDE's state into the records the server
// reads (initialize params, the project group with its projects and build
// configurations, the text of an open editor). Main thread only, like the
// IDE it reads.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "extension/base/threading.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/protocol_messages.h"
#include "extension/lsp/language_client.h"
#include "platform/ide/services.h"

namespace platform::fs {
class FileSystem;
}

namespace extension::lsp {

namespace ide = platform::ide;

// What the host application does with a failure it is handed (its
// exception handler reports it to the user).
using THostExceptionHandler = std::function<void(std::exception_ptr)>;

// Property names in the order they were first added, each once.
class TPropertyNameSet {
 public:
  void Add(const std::string& name);
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> seen_;
};

class TLumenarClient {
 public:
  // `ide` (the running IDE) and `disk` (where project files are read) must
  // outlive the client. Without `onException` failures of the start are
  // logged only.
  TLumenarClient(std::shared_ptr<ILanguageServerLauncher> launcher, TServerCommandLine commandLine,
                 jsonrpc::TCommandOptions options, ide::IIdeServices& ide, const platform::fs::FileSystem& disk,
                 THostExceptionHandler onException = {});
  // Shutdown then Exit (their failures dropped; a failing Shutdown skips
  // Exit), then the language client is freed, which closes its connection.
  ~TLumenarClient();
  TLumenarClient(const TLumenarClient&) = delete;
  TLumenarClient& operator=(const TLumenarClient&) = delete;

  // Launches the server (a start failure is raised here), then registers
  // the documentation requests, listens, initialises and sends
  // "initialized". A failure of that second part goes to the host's
  // exception handler and Start returns normally; the client stays, and
  // its requests fail.
  void Start();
  // Called once on a connection thread when the server's output ends while
  // the client still runs (the server exited or crashed). Set before Start.
  void SetOnServerGone(std::function<void()> handler) { on_server_gone_ = std::move(handler); }

  // Null before Start.
  TLanguageClient* LanguageClient() const { return language_client_.get(); }
  const TServerCommandLine& CommandLine() const { return command_line_; }
  const jsonrpc::TCommandOptions& Options() const { return options_; }
  ide::IIdeServices& Ide() const { return ide_; }
  const platform::fs::FileSystem& Disk() const { return disk_; }

  // "clientInfo" of this build ("Delphi 12 (x64)" and the version of
  // "bds.exe" in the IDE's root folder, "" when no such PE file is there),
  // no root, the "utf-8" position encoding, the toolchain and this
  // process's environment.
  jsonrpc::TInitializeParams CreateInitializeParams() const;
  static jsonrpc::TToolchainOptions CreateToolchainOptions(const ide::IIdeServices& ide);
  // The IDE's version: the file version of "bds.exe" in `rootDirectory`.
  static std::string IdeFileVersion(const std::string& rootDirectory);

  // The empty record without a group. A project the server could not take
  // (no main source, below) is left out with a log line.
  static jsonrpc::TProjectGroupInfo CreateProjectGroupInfo(const std::shared_ptr<ide::IProjectGroup>& group,
                                                           const platform::fs::FileSystem& disk);
  // Null: EArgumentNilException "project". A project without a source
  // editor takes as main source the MainSource of its project file (read
  // from `disk`) joined to the file's folder; "" when there is none.
  static jsonrpc::TProjectInfo CreateProjectInfo(const std::shared_ptr<ide::IProject>& project,
                                                 const platform::fs::FileSystem& disk);
  // Null configurations: EArgumentNilException "configurations". An empty
  // platform or name takes the active one's. The configuration's values of
  // every property it or the base configuration (and their parents) name;
  // the empty record when either lacks a configuration for the platform.
  static jsonrpc::TBuildConfigurationInfo CreateBuildConfigurationInfo(
      const std::shared_ptr<ide::IProjectOptionsConfigurations>& configurations, std::string platform,
      std::string configurationName);
  // The first configuration of that name, ignoring case; null when none.
  static std::shared_ptr<ide::IBuildConfiguration> FindBuildConfiguration(
      const std::shared_ptr<ide::IProjectOptionsConfigurations>& configurations, const std::string& name);
  static void CollectPropertyNames(TPropertyNameSet& set, std::shared_ptr<ide::IBuildConfiguration> configuration);
  // Null: EArgumentNilException "editor".
  static jsonrpc::TTextDocumentItem CreateTextDocumentItem(const std::shared_ptr<ide::ISourceEditor>& editor);
  static std::string GetEditorText(const std::shared_ptr<ide::ISourceEditor>& editor);

 private:
  std::shared_ptr<ILanguageServerLauncher> launcher_;
  TServerCommandLine command_line_;
  jsonrpc::TCommandOptions options_;
  ide::IIdeServices& ide_;
  const platform::fs::FileSystem& disk_;
  THostExceptionHandler on_exception_;
  std::function<void()> on_server_gone_;
  std::unique_ptr<TLanguageClient> language_client_;
};

// Sends "tarnwell/workspace/didOpenProjectGroup" and returns its task; a
// record without a group ("uri" "") is not sent (null, with a log line):
// the server cannot read it.
std::shared_ptr<base::ITask<base::TValue>> SendDidOpenProjectGroup(
    jsonrpc::TJsonRpcConnection& connection, const jsonrpc::TProjectGroupInfo& group,
    std::optional<jsonrpc::TProjectIdentifier> activeProject);

}  // namespace extension::lsp
