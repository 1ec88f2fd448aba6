#include "extension/lsp/doc_provider.h"

#include <utility>

#include "extension/base/exceptions.h"
#include "extension/jsonrpc/connection.h"
#include "extension/lsp/lumenar_client.h"

namespace extension::lsp {

namespace {
// One typed request: the connection raises the before-send event here,
// then runs the request on a task of its own with the caller's token.
template <class TRequest>
auto doc_provider_send(jsonrpc::TJsonRpcConnection& connection, typename TRequest::ParamsRecord params,
                       base::TCancellationToken token) {
  return connection.SendRequestAsync<typename TRequest::ParamsRecord, typename TRequest::ResultRecord>(
      jsonrpc::DescriptorOf<TRequest>(), std::move(params), std::move(token));
}

// The request of a closed provider: failed as a request on a closed
// connection fails, without reaching the freed client.
template <class TRequest>
auto doc_provider_closed(base::TCancellationToken token) {
  using Result = typename TRequest::ResultRecord;
  std::shared_ptr<base::ITask<Result>> task = base::TTask<>::Run(
      []() -> Result { throw jsonrpc::EJsonRpcException("Pipe closed."); }, std::move(token));
  return task;
}
}  // namespace

TDocProvider::TDocProvider(TLumenarClient* client) : fClient(client) {
  if (fClient != nullptr && fClient->LanguageClient() != nullptr)
    fConnection = fClient->LanguageClient()->SharedConnection();
}

void TDocProvider::Close() {
  std::lock_guard lock(fLock);
  fClosed = true;
  fConnection.reset();
}

std::shared_ptr<jsonrpc::TJsonRpcConnection> TDocProvider::TakeConnection() const {
  std::lock_guard lock(fLock);
  if (fClosed) return nullptr;
  // A provider made before its client started takes the connection now.
  if (fConnection == nullptr && fClient != nullptr && fClient->LanguageClient() != nullptr)
    fConnection = fClient->LanguageClient()->SharedConnection();
  if (fConnection == nullptr) throw base::EInvalidOperation("The Lumenar client has not been started");
  return fConnection;
}

std::shared_ptr<base::ITask<std::vector<TDocumentStructureNode>>> TDocProvider::GetStructure(
    const TTextDocumentIdentifier& document, base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TDocumentStructureRequest>(std::move(token));
  return doc_provider_send<TDocumentStructureRequest>(*connection, TDocumentStructureParams{document},
                                                      std::move(token));
}

std::shared_ptr<base::ITask<TEnclosingElementResponse>> TDocProvider::GetEnclosingElement(
    const TTextDocumentPositionParams& params, base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TEnclosingElementRequest>(std::move(token));
  return doc_provider_send<TEnclosingElementRequest>(*connection, params, std::move(token));
}

std::shared_ptr<base::ITask<>> TDocProvider::LoadDocumentation(const TLoadDocumentationParams& params,
                                                               base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TLoadDocumentationRequest>(std::move(token));
  return doc_provider_send<TLoadDocumentationRequest>(*connection, params, std::move(token));
}

std::shared_ptr<base::ITask<TWorkspaceEdit>> TDocProvider::SaveDocumentation(const TSaveDocumentationParams& params,
                                                                             base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TSaveDocumentationRequest>(std::move(token));
  return doc_provider_send<TSaveDocumentationRequest>(*connection, params, std::move(token));
}

std::shared_ptr<base::ITask<std::optional<TSymbolLocation>>> TDocProvider::ResolveElement(
    const TResolveElementParams& params, base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TResolveElementRequest>(std::move(token));
  return doc_provider_send<TResolveElementRequest>(*connection, params, std::move(token));
}

std::shared_ptr<base::ITask<std::vector<TRange>>> TDocProvider::GetDocCommentRanges(
    const TTextDocumentIdentifier& document, base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TDocCommentFoldingRangeRequest>(std::move(token));
  return doc_provider_send<TDocCommentFoldingRangeRequest>(*connection, TDocCommentFoldingRangeParams{document},
                                                           std::move(token));
}

std::shared_ptr<base::ITask<std::vector<TDocumentDiagnostics>>> TDocProvider::CheckDoc(const TScope& scope,
                                                                                       base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TCheckDocRequest>(std::move(token));
  return doc_provider_send<TCheckDocRequest>(*connection, TCheckDocParams{scope}, std::move(token));
}

std::shared_ptr<base::ITask<TWorkspaceEdit>> TDocProvider::FormatDoc(const TScope& scope, TDocCommentFormat format,
                                                                     base::TCancellationToken token) {
  const auto connection = TakeConnection();
  if (!connection) return doc_provider_closed<TFormatDocRequest>(std::move(token));
  return doc_provider_send<TFormatDocRequest>(*connection, TFormatDocParams{scope, format}, std::move(token));
}

}  // namespace extension::lsp
