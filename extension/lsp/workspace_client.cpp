/*
 * Passes the workspace synchronisation's requests on to a Lumenar client. The hook and the
 * notifications go through Connection(), which looks the connection up on each call, while the
 * records come from static functions of TLumenarClient.
 */
#include "extension/lsp/workspace_client.h"

#include <utility>

#include "extension/base/exceptions.h"
#include "extension/jsonrpc/connection.h"
#include "extension/lsp/lumenar_client.h"

namespace extension::lsp {

jsonrpc::TJsonRpcConnection& TLumenarWorkspaceClient::Connection() const {
  if (client_.LanguageClient() == nullptr) throw base::EInvalidOperation("The Lumenar client has not been started");
  return client_.LanguageClient()->Connection();
}

void TLumenarWorkspaceClient::SetOnBeforeSend(std::function<void()> handler) {
  // Removing the hook runs from the synchronisation's destructor: a client
  // without connection has no hook to remove.
  if (!handler && client_.LanguageClient() == nullptr) return;
  // Setting a handler before the client has started throws from Connection(); the early return
  // covers just the clearing of one.
  Connection().SetOnBeforeSend(std::move(handler));
}

void TLumenarWorkspaceClient::SendNotification(jsonrpc::TRequestOrNotificationClass type, base::TValue params) {
  (void)Connection().SendNotificationAsync(type, std::move(params));
}

jsonrpc::TTextDocumentItem TLumenarWorkspaceClient::CreateTextDocumentItem(
    const std::shared_ptr<platform::ide::ISourceEditor>& editor) {
  return TLumenarClient::CreateTextDocumentItem(editor);
}

jsonrpc::TProjectGroupInfo TLumenarWorkspaceClient::CreateProjectGroupInfo(
    const std::shared_ptr<platform::ide::IProjectGroup>& group) {
  // The disk goes along because a main source may have to be read from the project file.
  return TLumenarClient::CreateProjectGroupInfo(group, client_.Disk());
}

}  // namespace extension::lsp
