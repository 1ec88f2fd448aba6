#pragma once
// The extension's one entry point to the server's eight documentation
// requests. Each operation sends exactly one request on the running
// Lumenar client's connection and returns at once a started task that
// carries the typed answer; the provider keeps no state, caches, retries,
// converts or waits nothing. A token cancelled before the call ends the
// task cancelled without anything sent (the connection's before-send event
// has fired on the calling thread all the same); cancelled while waiting,
// it sends "$/cancelRequest" once and the task waits for the answer.
// A JSON null answer is the empty value of the result type.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "extension/base/cancellation.h"
#include "extension/base/threading.h"
#include "extension/lsp/doc_protocol.h"

namespace extension::lsp {

class TLumenarClient;

}  // namespace extension::lsp

namespace extension::jsonrpc {
class TJsonRpcConnection;
}  // namespace extension::jsonrpc

namespace extension::lsp {

class IDocProvider {
 public:
  virtual ~IDocProvider() = default;
  virtual std::shared_ptr<base::ITask<std::vector<TDocumentStructureNode>>> GetStructure(
      const TTextDocumentIdentifier& document, base::TCancellationToken token) = 0;
  virtual std::shared_ptr<base::ITask<TEnclosingElementResponse>> GetEnclosingElement(
      const TTextDocumentPositionParams& params, base::TCancellationToken token) = 0;
  // The task's value (a list of locations) is never looked at: only its
  // completion or failure.
  virtual std::shared_ptr<base::ITask<>> LoadDocumentation(const TLoadDocumentationParams& params,
                                                           base::TCancellationToken token) = 0;
  virtual std::shared_ptr<base::ITask<TWorkspaceEdit>> SaveDocumentation(const TSaveDocumentationParams& params,
                                                                         base::TCancellationToken token) = 0;
  virtual std::shared_ptr<base::ITask<std::optional<TSymbolLocation>>> ResolveElement(
      const TResolveElementParams& params, base::TCancellationToken token) = 0;
  virtual std::shared_ptr<base::ITask<std::vector<TRange>>> GetDocCommentRanges(const TTextDocumentIdentifier& document,
                                                                                base::TCancellationToken token) = 0;
  virtual std::shared_ptr<base::ITask<std::vector<TDocumentDiagnostics>>> CheckDoc(const TScope& scope,
                                                                                   base::TCancellationToken token) = 0;
  virtual std::shared_ptr<base::ITask<TWorkspaceEdit>> FormatDoc(const TScope& scope, TDocCommentFormat format,
                                                                 base::TCancellationToken token) = 0;
};

class TDocProvider final : public IDocProvider {
 public:
  // The client is not owned and has been started. Whoever frees the client
  // closes the provider first (main thread): a window may still hold it.
  explicit TDocProvider(TLumenarClient* client);

  // The client is going: every later request is a task that fails with
  // "Pipe closed." and touches nothing. Requests may run on any thread (a
  // command's task sends them): one that races Close sends on the
  // connection it took, which stays a valid object and fails once closed.
  void Close();
  bool Closed() const { return fClosed; }

  std::shared_ptr<base::ITask<std::vector<TDocumentStructureNode>>> GetStructure(
      const TTextDocumentIdentifier& document, base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<TEnclosingElementResponse>> GetEnclosingElement(
      const TTextDocumentPositionParams& params, base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<>> LoadDocumentation(const TLoadDocumentationParams& params,
                                                   base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<TWorkspaceEdit>> SaveDocumentation(const TSaveDocumentationParams& params,
                                                                 base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<std::optional<TSymbolLocation>>> ResolveElement(const TResolveElementParams& params,
                                                                              base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<std::vector<TRange>>> GetDocCommentRanges(const TTextDocumentIdentifier& document,
                                                                        base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<std::vector<TDocumentDiagnostics>>> CheckDoc(const TScope& scope,
                                                                           base::TCancellationToken token) override;
  std::shared_ptr<base::ITask<TWorkspaceEdit>> FormatDoc(const TScope& scope, TDocCommentFormat format,
                                                         base::TCancellationToken token) override;

 private:
  // The started client's connection, held for the call; null once closed
  // (EInvalidOperation when the client was never started).
  std::shared_ptr<jsonrpc::TJsonRpcConnection> TakeConnection() const;
  TLumenarClient* fClient;
  mutable std::mutex fLock;
  // Taken from the client while it runs; guarded by fLock.
  mutable std::shared_ptr<jsonrpc::TJsonRpcConnection> fConnection;
  std::atomic<bool> fClosed{false};
};

}  // namespace extension::lsp
