/*
 * Turns each documentation operation into one typed request: the operation puts its arguments into
 * the params record, takes the connection, and passes both to a template that sends them. The lock
 * covers only the taking of the connection. The shared pointer then keeps the connection object
 * alive during the send, so Close need not wait for requests under way. A null connection means
 * the provider is closed, while a client not yet started shows as an exception.
 */
#include "extension/lsp/doc_provider.h"

#include <utility>

#include "extension/base/exceptions.h"
#include "extension/jsonrpc/connection.h"
#include "extension/lsp/lumenar_client.h"

namespace extension::lsp {

namespace {
// One typed request on the provider's connection: the connection raises the
// before-send event here, then runs the request on a task of its own with
// the caller's token. A closed provider (no connection) fails the request as
// a closed connection does, without reaching the freed client.
template <class TRequest>
std::shared_ptr<base::ITask<typename TRequest::ResultRecord>> doc_provider_request(
    const std::shared_ptr<jsonrpc::TJsonRpcConnection>& connection, typename TRequest::ParamsRecord params,
    base::TCancellationToken token) {
  using Result = typename TRequest::ResultRecord;
  if (!connection) {
    // The explicit return type is needed: a lambda that only throws would be deduced as void, and
    // the task would not match the promised result type.
    return base::TTask<>::Run([]() -> Result { throw jsonrpc::EJsonRpcException("Pipe closed."); },
                              std::move(token));
  }
  // The params were taken by value and are moved on, so the caller's record need not outlive the
  // call.
  return connection->SendRequestAsync<typename TRequest::ParamsRecord, Result>(jsonrpc::DescriptorOf<TRequest>(),
                                                                               std::move(params), std::move(token));
}
}  // namespace

// A null client or one without a language client is accepted here; the connection stays empty and
// TakeConnection looks for it again at the first request.
TDocProvider::TDocProvider(TLumenarClient* client) : fClient(client) {
  if (fClient != nullptr && fClient->LanguageClient() != nullptr)
    fConnection = fClient->LanguageClient()->SharedConnection();
}

void TDocProvider::Close() {
  // The flag and the reset change under one lock. Otherwise a request between them could find the
  // connection empty, not yet see the provider closed, and go back to the client. Only the
  // provider's share is released here; the connection itself is not told to close.
  std::lock_guard lock(fLock);
  fClosed = true;
  fConnection.reset();
}

std::shared_ptr<jsonrpc::TJsonRpcConnection> TDocProvider::TakeConnection() const {
  std::lock_guard lock(fLock);
  // Tested before fClient is touched, since the client may be freed once Close has returned.
  if (fClosed) return nullptr;
  // A provider made before its client started takes the connection now.
  if (fConnection == nullptr && fClient != nullptr && fClient->LanguageClient() != nullptr)
    fConnection = fClient->LanguageClient()->SharedConnection();
  // Thrown on the calling thread before any task exists, unlike the closed case, which fails
  // inside the task. Nothing is stored, so a later call tries again.
  if (fConnection == nullptr) throw base::EInvalidOperation("The Lumenar client has not been started");
  return fConnection;
}

std::shared_ptr<base::ITask<std::vector<TDocumentStructureNode>>> TDocProvider::GetStructure(
    const TTextDocumentIdentifier& document, base::TCancellationToken token) {
  return doc_provider_request<TDocumentStructureRequest>(TakeConnection(), TDocumentStructureParams{document},
                                                         std::move(token));
}

std::shared_ptr<base::ITask<TEnclosingElementResponse>> TDocProvider::GetEnclosingElement(
    const TTextDocumentPositionParams& params, base::TCancellationToken token) {
  return doc_provider_request<TEnclosingElementRequest>(TakeConnection(), params, std::move(token));
}

std::shared_ptr<base::ITask<>> TDocProvider::LoadDocumentation(const TLoadDocumentationParams& params,
                                                               base::TCancellationToken token) {
  // The typed task is returned through its base ITask<>, which drops the locations from the
  // caller's view.
  return doc_provider_request<TLoadDocumentationRequest>(TakeConnection(), params, std::move(token));
}

std::shared_ptr<base::ITask<TWorkspaceEdit>> TDocProvider::SaveDocumentation(const TSaveDocumentationParams& params,
                                                                             base::TCancellationToken token) {
  return doc_provider_request<TSaveDocumentationRequest>(TakeConnection(), params, std::move(token));
}

std::shared_ptr<base::ITask<std::optional<TSymbolLocation>>> TDocProvider::ResolveElement(
    const TResolveElementParams& params, base::TCancellationToken token) {
  return doc_provider_request<TResolveElementRequest>(TakeConnection(), params, std::move(token));
}

std::shared_ptr<base::ITask<std::vector<TRange>>> TDocProvider::GetDocCommentRanges(
    const TTextDocumentIdentifier& document, base::TCancellationToken token) {
  return doc_provider_request<TDocCommentFoldingRangeRequest>(
      TakeConnection(), TDocCommentFoldingRangeParams{document}, std::move(token));
}

std::shared_ptr<base::ITask<std::vector<TDocumentDiagnostics>>> TDocProvider::CheckDoc(const TScope& scope,
                                                                                       base::TCancellationToken token) {
  // A scope with both lists empty is not stopped here; the request still goes out, with {} as its
  // scope.
  return doc_provider_request<TCheckDocRequest>(TakeConnection(), TCheckDocParams{scope}, std::move(token));
}

std::shared_ptr<base::ITask<TWorkspaceEdit>> TDocProvider::FormatDoc(const TScope& scope, TDocCommentFormat format,
                                                                     base::TCancellationToken token) {
  return doc_provider_request<TFormatDocRequest>(TakeConnection(), TFormatDocParams{scope, format}, std::move(token));
}

}  // namespace extension::lsp
