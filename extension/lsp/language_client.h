#pragma once
// The protocol-level client of one language server: the life-cycle calls
// (initialize, initialized, shutdown, exit) and request cancellation over a
// JSON-RPC connection on which every language-server method is declared,
// and the launcher that makes such a client for a new server process.
//
// Life cycle as the Lumenar client drives it: Launch -> RegisterProtocol of
// further descriptors -> Listen -> Initialize -> Initialized -> requests and
// notifications -> Shutdown -> Exit -> destruction.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/cancellation.h"
#include "extension/base/log.h"
#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/protocol_messages.h"

namespace extension::lsp {

// The server's program and its arguments (never one command line: nothing
// here goes through a shell).
struct TServerCommandLine {
  std::string Program;
  std::vector<std::string> Arguments;
};

// `program` "server" "-v", and when the extension logs (a level above
// Off) "--log-file" `logFile` "--log-level" and the level's word ("error",
// "warn", "info", "debug", "trace").
TServerCommandLine CreateServerCommandLine(std::string program, const std::string& logFile, base::TLogLevel logLevel);

class TLanguageClient {
 public:
  // How long Shutdown and Exit each wait for their message before they go
  // on: a wedged server must not hang the host when the extension unloads.
  static constexpr uint32_t kDefaultLifecycleWaitMs = 10000;

  // Takes the connection (null: EArgumentNilException "connection"),
  // declares the language-server methods on it and routes its cancelled
  // requests to "$/cancelRequest".
  explicit TLanguageClient(std::unique_ptr<jsonrpc::TJsonRpcConnection> connection);
  // Frees the connection, which closes it when still open.
  ~TLanguageClient();
  TLanguageClient(const TLanguageClient&) = delete;
  TLanguageClient& operator=(const TLanguageClient&) = delete;

  jsonrpc::TJsonRpcConnection& Connection() const { return *connection_; }
  // For a holder that may outlive this client (a request sent from a worker
  // while the client goes): the connection stays a valid object, closed
  // once this client is freed.
  const std::shared_ptr<jsonrpc::TJsonRpcConnection>& SharedConnection() const { return connection_; }

  // Sends "initialize" and waits for the answer; a failure (error answer,
  // closed pipe, cancellation) is raised as the task's EAggregateException.
  jsonrpc::TInitializeResult Initialize(const jsonrpc::TInitializeParams& params, base::TCancellationToken token = {});
  // Sends "initialized" (no params) and waits until it is written.
  void Initialized();
  // Starts the connection's threads; answers are read only from then on.
  void Listen();
  // Main thread only. Sends "shutdown" and waits, servicing the calls
  // posted to the main thread, until it is answered or failed; after
  // LifecycleWaitMs without an end it logs and closes the connection.
  // Never raises the request's failure.
  void Shutdown();
  // Main thread only. Sends "exit", waits for the write as Shutdown waits
  // (at most LifecycleWaitMs), sleeps 100 ms and closes the connection; a
  // server that is still running then is ended by the job of the factory
  // that started it.
  void Exit();
  // Sends "$/cancelRequest" {"id": id}; does not wait.
  void CancelRequest(const jsonrpc::TRequestId& id);

  // The bound of each wait of Shutdown and Exit (tests shorten it).
  uint32_t LifecycleWaitMs = kDefaultLifecycleWaitMs;

 private:
  std::shared_ptr<jsonrpc::TJsonRpcConnection> connection_;
};

class ILanguageServerLauncher {
 public:
  virtual ~ILanguageServerLauncher() = default;
  // A client on a new server process, not listening yet. Process-start
  // failures are raised (EOSError).
  virtual std::unique_ptr<TLanguageClient> Launch(const TServerCommandLine& commandLine) = 0;
  virtual std::unique_ptr<TLanguageClient> Launch(const TServerCommandLine& commandLine,
                                                  const jsonrpc::TCommandOptions& options) = 0;
};

class TLanguageServerLauncher final : public ILanguageServerLauncher {
 public:
  // The factory is not owned and must outlive the launcher's launches.
  explicit TLanguageServerLauncher(jsonrpc::TJsonRpcConnectionFactory* factory) : Factory(factory) {}

  // Without a factory: EAssertionFailed "TLanguageServerLauncher.Factory
  // must not be nil.".
  std::unique_ptr<TLanguageClient> Launch(const TServerCommandLine& commandLine) override;
  std::unique_ptr<TLanguageClient> Launch(const TServerCommandLine& commandLine,
                                          const jsonrpc::TCommandOptions& options) override;

  jsonrpc::TJsonRpcConnectionFactory* Factory;
};

}  // namespace extension::lsp
