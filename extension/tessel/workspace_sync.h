#pragma once
// Workspace synchronisation: keeps the language server's picture of the
// IDE's workspace (project group, active project, the text of every open
// source file) current. File notifications and buffer modifications become
// notifications of the client; modifications are collected and sent as one
// whole-text change per file after two seconds without further typing, and
// always before any other message leaves the client.
//
// The IDE side (notifications, buffers, the timer, the pending set) belongs
// to the main thread. Messages may be sent from any thread: a send from a
// worker has the flush carried out on the main thread and waits for it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "extension/base/json_serializer.h"
#include "extension/base/threading.h"
#include "extension/jsonrpc/messages.h"
#include "extension/jsonrpc/protocols.h"
#include "extension/jsonrpc/protocol_messages.h"
#include "extension/tessel/disposing.h"
#include "extension/tessel/notifiers.h"
#include "extension/tessel/server_texts.h"
#include "platform/ide/services.h"

namespace extension::tessel {

// What the synchronisation needs of the language client: its connection's
// before-send hook, an unanswered send, and the records it builds of IDE
// objects.
class IWorkspaceClient {
 public:
  virtual ~IWorkspaceClient() = default;
  // Runs on the sending thread before every request and notification of
  // the client; an empty handler removes it.
  virtual void SetOnBeforeSend(std::function<void()> handler) = 0;
  // Hands the notification to the connection (its task is not awaited).
  virtual void SendNotification(jsonrpc::TRequestOrNotificationClass type, base::TValue params) = 0;
  // The document item of an editor: its URI, "pascal", version, whole text.
  virtual jsonrpc::TTextDocumentItem CreateTextDocumentItem(
      const std::shared_ptr<platform::ide::ISourceEditor>& editor) = 0;
  // The group with its projects (each with its main source document).
  virtual jsonrpc::TProjectGroupInfo CreateProjectGroupInfo(
      const std::shared_ptr<platform::ide::IProjectGroup>& group) = 0;
};

enum class TGroupState : uint8_t { gsNone = 0, gsGroupOpening = 1, gsProjectOpening = 2, gsSynced = 3 };

class TWorkspaceSync;

// Watches one source editor for the synchronisation.
class TIDESourceEditorNotifier final : public TSourceEditorNotifierBase {
 public:
  TIDESourceEditorNotifier(std::shared_ptr<platform::ide::ISourceEditor> editor, TWorkspaceSync* sync)
      : TSourceEditorNotifierBase(std::move(editor)), sync_(sync) {}
  ~TIDESourceEditorNotifier() override;

  void Modified() override;
  void Unregister() override;

 private:
  TWorkspaceSync* sync_;
};

class TWorkspaceSync {
 public:
  // `texts`, when given, records every text sent and forgets what the
  // server no longer holds, for the workspace-edit check.
  TWorkspaceSync(platform::ide::IIdeServices& ide, IWorkspaceClient& client, TServerDocumentTexts* texts = nullptr);
  ~TWorkspaceSync();
  TWorkspaceSync(const TWorkspaceSync&) = delete;
  TWorkspaceSync& operator=(const TWorkspaceSync&) = delete;

  // Sends the group and the open documents, watches the edit buffers and
  // registers for the IDE's file notifications (disposing unregisters).
  // Raises EIntfCastError without editor services.
  IDisposablePtr Start();

  void FileNotification(platform::ide::TOTAFileNotification code, const std::string& file_name);
  void QueueChange(const std::string& file_name);
  void FlushPendingChanges();

  void AddEditorNotifier(const std::shared_ptr<platform::ide::ISourceEditor>& editor);
  void RemoveEditorNotifier(const TIDESourceEditorNotifier* notifier);
  void RemoveAllEditorNotifiers();
  std::vector<jsonrpc::TTextDocumentItem> CollectOpenDocuments();

  // For tests and the host's status.
  TGroupState GroupState() const { return group_state_; }
  int EditorNotifierCount() const { return static_cast<int>(editor_notifiers_.size()); }
  bool TimerEnabled() const { return timer_->Enabled(); }
  std::vector<std::string> ProjectFiles() const { return project_files_; }
  // The task that sends the documents open at Start (null before).
  std::shared_ptr<base::ITask<>> StartupTask() const { return startup_task_; }

 private:
  void SyncProjectGroup();
  void NotifyOpenDocuments();
  void HandleFileOpening(const std::string& file_name);
  void HandleFileOpened(const std::string& file_name);
  void HandleFileClosing(const std::string& file_name);
  void HandleProjectGroupClosed(const std::string& file_name);
  void HandleActiveProjectChanged(const std::string& file_name);
  void NotifyActiveProject();
  bool HasProjectFile(std::string_view file_name) const;
  void SendDidOpen(jsonrpc::TTextDocumentItem item);
  void Send(jsonrpc::TRequestOrNotificationClass type, base::TValue params);

  platform::ide::IIdeServices& ide_;
  IWorkspaceClient& client_;
  TServerDocumentTexts* texts_;
  std::unique_ptr<platform::ide::ITimer> timer_;
  // Pending file names in the order of their first modification; the set
  // (case ignored) keeps each once.
  std::vector<std::string> pending_order_;
  std::unordered_set<std::string, base::TStringComparer::Hash, base::TStringComparer::Equal> pending_;
  std::vector<std::string> project_files_;
  std::vector<std::shared_ptr<TIDESourceEditorNotifier>> editor_notifiers_;
  std::string active_project_file_;
  TGroupState group_state_ = TGroupState::gsNone;
  std::shared_ptr<base::ITask<>> startup_task_;
  // What the connection's before-send hook holds: it outlives this object.
  struct TSendState {
    // Read by senders on any thread: whether a flush has anything to do.
    std::atomic<bool> has_pending{false};
    // Main thread only; null once the synchronisation has ended.
    TWorkspaceSync* sync = nullptr;
  };
  // The hook: flushes what is pending, on the main thread (a sender on
  // another thread waits for it); nothing once the synchronisation ended.
  static void BeforeSendOn(const std::shared_ptr<TSendState>& state);
  std::shared_ptr<TSendState> send_state_ = std::make_shared<TSendState>();
};

}  // namespace extension::tessel
