#pragma once
// The workspace synchronisation's view of the running Lumenar client: the
// hook and the notifications go to the client's connection, the records
// are the client's own (so the server gets exactly what the rest of the
// extension sends it).

#include <functional>
#include <memory>

#include "extension/tessel/workspace_sync.h"

namespace extension::jsonrpc {
class TJsonRpcConnection;
}  // namespace extension::jsonrpc

namespace extension::lsp {

class TLumenarClient;

class TLumenarWorkspaceClient final : public tessel::IWorkspaceClient {
 public:
  // The client is not owned and has been started; the adapter's users end
  // before it goes.
  explicit TLumenarWorkspaceClient(TLumenarClient& client) : client_(client) {}

  void SetOnBeforeSend(std::function<void()> handler) override;
  // Not awaited: the connection keeps the order of its sends.
  void SendNotification(jsonrpc::TRequestOrNotificationClass type, base::TValue params) override;
  jsonrpc::TTextDocumentItem CreateTextDocumentItem(const std::shared_ptr<platform::ide::ISourceEditor>& editor) override;
  jsonrpc::TProjectGroupInfo CreateProjectGroupInfo(const std::shared_ptr<platform::ide::IProjectGroup>& group) override;

 private:
  // The started client's connection (EInvalidOperation before Start).
  jsonrpc::TJsonRpcConnection& Connection() const;

  TLumenarClient& client_;
};

}  // namespace extension::lsp
