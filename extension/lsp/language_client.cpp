/*
 * Runs the life cycle of one language server over a JSON-RPC connection. The launcher gets a
 * connection from its factory and hands it to a client, which declares the protocol methods on it
 * and forwards cancelled requests to the server. Initialize blocks until its request ends, whereas
 * Shutdown and Exit give up after a bound, so a silent server cannot stall unloading. Listen has
 * to come before Initialize, because answers are not read until then.
 */
#include "extension/lsp/language_client.h"

#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/threading.h"
#include "extension/jsonrpc/protocol_methods.h"

namespace extension::lsp {

namespace {

constexpr std::string_view kLanguageClientLog = "JsonRpc";

// Shared by the connection's cancel event and CancelRequest. The task is dropped, so a failed
// write does not reach the caller.
void language_client_send_cancel(jsonrpc::TJsonRpcConnection& connection, const jsonrpc::TRequestId& id) {
  connection.SendNotificationAsync(jsonrpc::DescriptorOf<jsonrpc::TCancelRequestNotificationType>(),
                                   base::TValue(jsonrpc::TCancelParams{id}));
}

}  // namespace

TServerCommandLine CreateServerCommandLine(std::string program, const std::string& logFile, base::TLogLevel logLevel) {
  TServerCommandLine line{std::move(program), {"server", "-v"}};
  // Indexed by the numeric log level, so the order must match TLogLevel: value 3 gives "info".
  // Value 0 logs nothing and adds no arguments.
  static constexpr std::string_view kWords[] = {"", "error", "warn", "info", "debug", "trace"};
  const auto level = static_cast<size_t>(logLevel);
  // The upper bound keeps a value above 5 from reading past the table; it then adds no log
  // arguments.
  if (level > 0 && level < std::size(kWords)) {
    line.Arguments.insert(line.Arguments.end(), {"--log-file", logFile, "--log-level", std::string(kWords[level])});
  }
  return line;
}

TLanguageClient::TLanguageClient(std::unique_ptr<jsonrpc::TJsonRpcConnection> connection) {
  if (connection == nullptr) throw base::EArgumentNilException("connection");
  connection_ = std::move(connection);
  connection_->RegisterProtocols<jsonrpc::TLanguageServerProtocols>();
  // The event runs on a request's task thread, which may outlive this
  // client: it reaches the connection only while somebody still holds it.
  std::weak_ptr<jsonrpc::TJsonRpcConnection> weak = connection_;
  // Capturing a shared pointer here would let the connection own itself through its own handler
  // and never be freed.
  connection_->SetOnCancelRequest([weak](const jsonrpc::TRequestId& id) {
    if (std::shared_ptr<jsonrpc::TJsonRpcConnection> connection = weak.lock()) {
      language_client_send_cancel(*connection, id);
    }
  });
}

TLanguageClient::~TLanguageClient() {
  // Another holder of the connection (a request racing the end of the
  // client) finds it closed: its requests fail "Pipe closed.".
  if (connection_) connection_->Close();
}

jsonrpc::TInitializeResult TLanguageClient::Initialize(const jsonrpc::TInitializeParams& params,
                                                       base::TCancellationToken token) {
  auto task = connection_->SendRequestAsync<jsonrpc::TInitializeParams, jsonrpc::TInitializeResult>(
      jsonrpc::DescriptorOf<jsonrpc::TInitializeRequestType>(), params, std::move(token));
  // No time limit applies here, unlike in Shutdown; only an answer, a failure or the token ends
  // the wait.
  return task->GetResult();
}

void TLanguageClient::Initialized() {
  connection_->SendNotificationAsync(jsonrpc::DescriptorOf<jsonrpc::TInitializedNotificationType>())->Wait();
}

void TLanguageClient::Listen() { connection_->Listen(); }

void TLanguageClient::Shutdown() {
  auto task = connection_->SendRequestAsync(jsonrpc::DescriptorOf<jsonrpc::TShutdownRequestType>(), {});
  if (!base::WaitOnMainThread(task, LifecycleWaitMs)) {
    base::LogError(kLanguageClientLog, "Shutdown not answered within {} ms; closing the connection", LifecycleWaitMs);
    connection_->Close();
  }
}

void TLanguageClient::Exit() {
  auto task = connection_->SendNotificationAsync(jsonrpc::DescriptorOf<jsonrpc::TExitNotificationType>());
  if (!base::WaitOnMainThread(task, LifecycleWaitMs)) {
    base::LogError(kLanguageClientLog, "Exit not written within {} ms; closing the connection", LifecycleWaitMs);
  }
  // Leaves the server a moment to act on "exit" before its pipes close.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Also reached after Shutdown has closed the connection, and the destructor closes it once more,
  // so Close has to accept repeated calls.
  connection_->Close();
}

void TLanguageClient::CancelRequest(const jsonrpc::TRequestId& id) { language_client_send_cancel(*connection_, id); }

std::unique_ptr<TLanguageClient> TLanguageServerLauncher::Launch(const TServerCommandLine& commandLine) {
  return Launch(commandLine, jsonrpc::TCommandOptions{});
}

std::unique_ptr<TLanguageClient> TLanguageServerLauncher::Launch(const TServerCommandLine& commandLine,
                                                                 const jsonrpc::TCommandOptions& options) {
  // Factory is a public field that can change after construction, hence the check at each launch.
  if (Factory == nullptr) throw base::EAssertionFailed("TLanguageServerLauncher.Factory must not be nil.");
  return std::make_unique<TLanguageClient>(
      Factory->CreateConnection(commandLine.Program, commandLine.Arguments, options));
}

}  // namespace extension::lsp
