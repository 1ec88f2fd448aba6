/*
 * Turns IDE file notifications and buffer modifications into messages for the language server and
 * records the texts sent. Start sends the project group and the open documents, then hooks the
 * editors and the IDE's notifier; from there FileNotification drives a small state machine in
 * group_state_ that decides when the group is sent. Modifications only queue a file name, and the
 * text is read when the timer or the client's before-send hook flushes the queue. That hook shares
 * a small state block with this object, so that senders on other threads can test for pending work
 * without touching main-thread data.
 */
#include "extension/tessel/workspace_sync.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "extension/base/log.h"
#include "extension/base/main_thread.h"
#include "extension/base/threading.h"
#include "extension/base/utils.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/protocols.h"
#include "extension/tessel/utils.h"

namespace extension::tessel {

namespace {
namespace ide = platform::ide;
namespace rpc = extension::jsonrpc;

constexpr std::string_view kWorkspaceSyncCategory = "WorkspaceSync";
constexpr uint32_t kWorkspaceSyncDelayMs = 2000;

bool sync_is_group_file(std::string_view f) { return base::HasAnyFileExt(f, {".groupproj"}); }
bool sync_is_project_file(std::string_view f) { return base::HasAnyFileExt(f, {".dproj", ".cproj"}); }
bool sync_is_source_file(std::string_view f) { return base::HasAnyFileExt(f, {".pas", ".dpr", ".dpk", ".inc"}); }

// The IDE notifier of the synchronisation.
class TSyncIdeNotifier final : public ide::IIdeNotifier {
 public:
  explicit TSyncIdeNotifier(TWorkspaceSync* sync) : sync_(sync) {}
  void FileNotification(ide::TOTAFileNotification code, const std::string& file_name, bool& cancel) override {
    (void)cancel;
    sync_->FileNotification(code, file_name);
  }

 private:
  // Not owned. The disposable returned by Start must be disposed while the synchronisation is
  // still alive, since its disposer calls back into that object too.
  TWorkspaceSync* sync_;
};
}  // namespace

TIDESourceEditorNotifier::~TIDESourceEditorNotifier() {
  // The base destructor cannot reach this class's Unregister.
  try {
    Destroyed();
  } catch (const std::exception& e) {
    // Logged, not passed on: an exception that leaves a destructor ends the process.
    base::LogError(kWorkspaceSyncCategory, e, "Unregistering an editor notifier failed");
  }
}

void TIDESourceEditorNotifier::Modified() {
  // Only the name is queued; the text is read at the flush, so a burst of typing costs one read of
  // the buffer.
  if (sync_ != nullptr && Editor()) sync_->QueueChange(Editor()->FileName());
}

void TIDESourceEditorNotifier::Unregister() {
  // The pointer is cleared before the call, so a second Unregister, such as one from the
  // destructor, does not call the synchronisation again.
  if (TWorkspaceSync* sync = std::exchange(sync_, nullptr)) sync->RemoveEditorNotifier(this);
  TSourceEditorNotifierBase::Unregister();
}

TWorkspaceSync::TWorkspaceSync(ide::IIdeServices& ide, IWorkspaceClient& client, TServerDocumentTexts* texts)
    : ide_(ide), client_(client), texts_(texts), timer_(ide.CreateTimer()) {
  // The timer stays off until QueueChange has something to send.
  timer_->SetEnabled(false);
  timer_->SetInterval(kWorkspaceSyncDelayMs);
  timer_->SetOnTimer([this] { FlushPendingChanges(); });
  send_state_->sync = this;
  // The hook holds the state, never this object: a copy taken by a
  // connection thread may run after the synchronisation has ended.
  client_.SetOnBeforeSend([state = send_state_] { BeforeSendOn(state); });
}

TWorkspaceSync::~TWorkspaceSync() {
  // Cleared first: a flush that a worker has already queued for the main thread then finds null
  // and does nothing. Changes still pending are dropped, not sent.
  send_state_->sync = nullptr;
  send_state_->has_pending = false;
  client_.SetOnBeforeSend({});
  timer_->SetEnabled(false);
  timer_.reset();
  // Done here while the list still exists, because each notifier's Unregister calls back into
  // RemoveEditorNotifier.
  RemoveAllEditorNotifiers();
}

IDisposablePtr TWorkspaceSync::Start() {
  std::shared_ptr<ide::IProjectGroup> group;
  // The lookup only picks the starting state; SyncProjectGroup finds the group again and returns
  // at once when there is none.
  group_state_ = TryGetProjectGroup(ide_, group) ? TGroupState::gsSynced : TGroupState::gsNone;
  SyncProjectGroup();
  NotifyOpenDocuments();
  // When this raises, the group and the open documents have already been handed on, but the IDE
  // notifier is not yet registered.
  RequireService(ide_.EditorServices());
  // Every source buffer the IDE holds: the modules' source editors.
  if (ide::IModuleServices* modules = ide_.ModuleServices()) {
    for (int i = 0; i < modules->ModuleCount(); ++i) {
      auto module = modules->Modules(i);
      if (!module) continue;
      for (int k = 0; k < module->ModuleFileCount(); ++k) {
        if (auto source = std::dynamic_pointer_cast<ide::ISourceEditor>(module->ModuleFileEditors(k))) {
          AddEditorNotifier(source);
        }
      }
    }
  }
  auto notifier = std::make_shared<TSyncIdeNotifier>(this);
  const int index = ide_.AddNotifier(notifier);
  return std::make_shared<TNotifierDisposer>(index, [this](int i) { ide_.RemoveNotifier(i); });
}

void TWorkspaceSync::FileNotification(ide::TOTAFileNotification code, const std::string& file_name) {
  base::LogDebug(kWorkspaceSyncCategory, "FileNotification: NotifyCode: {}, FileName: {}",
                 ide::FileNotificationName(code), file_name);
  switch (code) {
    case ide::TOTAFileNotification::ofnFileOpening:
      HandleFileOpening(file_name);
      break;
    case ide::TOTAFileNotification::ofnFileOpened:
      HandleFileOpened(file_name);
      break;
    case ide::TOTAFileNotification::ofnFileClosing:
      HandleFileClosing(file_name);
      break;
    case ide::TOTAFileNotification::ofnActiveProjectChanged:
      HandleActiveProjectChanged(file_name);
      break;
    default:
      break;
  }
}

void TWorkspaceSync::QueueChange(const std::string& file_name) {
  // Off and on again restarts the wait: changes at 0 ms and 1500 ms lead to one flush at about
  // 3500 ms, unless another message forces it sooner.
  timer_->SetEnabled(false);
  // insert reports false for a name already pending, so changes to A, B and A again leave the
  // order A, B.
  if (pending_.insert(file_name).second) pending_order_.push_back(file_name);
  send_state_->has_pending = true;
  timer_->SetEnabled(true);
}

void TWorkspaceSync::FlushPendingChanges() {
  timer_->SetEnabled(false);
  // Emptied first: the sends below run BeforeSend, which must find nothing.
  std::vector<std::string> files = std::move(pending_order_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  pending_order_.clear();
  pending_.clear();
  // Must be false before the first Send below, whose hook would otherwise start this flush again
  // from within.
  send_state_->has_pending = false;
  ide::IModuleServices* modules = ide_.ModuleServices();
  for (const std::string& file_name : files) {
    if (!sync_is_source_file(file_name) || modules == nullptr) continue;
    std::shared_ptr<ide::ISourceEditor> editor;
    // A file without a source editor by now, for instance because it was closed after the change,
    // is skipped.
    if (!TryGetSourceEditor(modules->FindModule(file_name), editor)) continue;
    rpc::TDidChangeTextDocumentParams params;
    params.TextDocument = rpc::TVersionedTextDocumentIdentifier::Create(rpc::FilePathToUri(file_name),
                                                                        ModificationUnixTime(*editor));
    rpc::TTextDocumentContentChangeEvent change;
    change.Text = ReadEditorText(editor);
    // Records the very string that is sent, so that a later workspace edit can be checked against
    // what the server was given.
    if (texts_ != nullptr) texts_->Record(file_name, change.Text);
    params.ContentChanges.push_back(std::move(change));
    Send(rpc::DescriptorOf<rpc::TDidChangeTextDocumentNotificationType>(), std::move(params));
  }
}

void TWorkspaceSync::BeforeSendOn(const std::shared_ptr<TSendState>& state) {
  // The common case: one atomic read, with no switch to the main thread.
  if (!state->has_pending) return;
  if (base::IsMainThread()) {
    if (TWorkspaceSync* sync = state->sync) sync->FlushPendingChanges();
    return;
  }
  // The pending set belongs to the main thread: flush there and wait. The
  // main thread's own waits run queued calls, so a worker that it waits for
  // does not lock. The synchronisation may have ended by then.
  base::SynchronizeWithMainThread([state] {
    // Both are tested again on the main thread: while this call waited, the timer may have flushed
    // or the synchronisation may have ended.
    if (TWorkspaceSync* sync = state->sync; sync != nullptr && state->has_pending) sync->FlushPendingChanges();
  });
}

void TWorkspaceSync::AddEditorNotifier(const std::shared_ptr<ide::ISourceEditor>& editor) {
  if (!editor) return;
  editor_notifiers_.push_back(TSourceEditorNotifierBase::Create<TIDESourceEditorNotifier>(editor, this));
}

void TWorkspaceSync::RemoveEditorNotifier(const TIDESourceEditorNotifier* notifier) {
  auto it = std::find_if(editor_notifiers_.begin(), editor_notifiers_.end(),
                         [notifier](const auto& n) { return n.get() == notifier; });
  // An unknown notifier is ignored, so removing one twice does no harm.
  if (it == editor_notifiers_.end()) return;
  // The list may hold the last reference: release it after the erase.
  auto keep = std::move(*it);
  editor_notifiers_.erase(it);
}

void TWorkspaceSync::RemoveAllEditorNotifiers() {
  // Destroyed can lead to RemoveEditorNotifier, which erases from the list. The copy keeps the
  // loop valid and each notifier alive until its call returns.
  const auto snapshot = editor_notifiers_;
  for (const auto& notifier : snapshot) {
    // Caught per notifier, so one failure does not keep the others registered.
    try {
      notifier->Destroyed();
    } catch (const std::exception& e) {
      base::LogError(kWorkspaceSyncCategory, e, "Unregistering an editor notifier failed");
    }
  }
  editor_notifiers_.clear();
}

std::vector<rpc::TTextDocumentItem> TWorkspaceSync::CollectOpenDocuments() {
  std::vector<rpc::TTextDocumentItem> items;
  ide::IModuleServices* modules = ide_.ModuleServices();
  if (modules == nullptr) return items;
  for (int i = 0; i < modules->ModuleCount(); ++i) {
    std::shared_ptr<ide::ISourceEditor> editor;
    if (!TryGetSourceEditor(modules->Modules(i), editor)) continue;
    // Narrower than sync_is_source_file: .dpr and .dpk files are left out here. A project's main
    // source document travels with the group in SyncProjectGroup.
    if (!base::HasAnyFileExt(editor->FileName(), {".pas", ".inc"})) continue;
    items.push_back(client_.CreateTextDocumentItem(editor));
  }
  return items;
}

void TWorkspaceSync::SyncProjectGroup() {
  std::shared_ptr<ide::IProjectGroup> group;
  if (!TryGetProjectGroup(ide_, group)) return;
  rpc::TDidOpenProjectGroupParams params;
  params.ProjectGroup = client_.CreateProjectGroupInfo(group);
  // Rebuilt from the group on every sync, so names that HandleFileOpened appended do not pile up.
  project_files_.clear();
  for (const auto& project : params.ProjectGroup.Projects) {
    project_files_.push_back(rpc::UriToFilePath(project.Uri));
    if (texts_ != nullptr && project.MainSourceDocument) {
      const std::string main = rpc::UriToFilePath(project.MainSourceDocument->Uri);
      if (!main.empty()) texts_->Record(main, project.MainSourceDocument->Text);
    }
  }
  if (auto active = group->ActiveProject()) {
    params.ActiveProject = rpc::TProjectIdentifier::Create(rpc::FilePathToUri(active->FileName()));
  }
  Send(rpc::DescriptorOf<rpc::TDidOpenProjectGroupNotification>(), std::move(params));
  for (int i = 0; i < group->ProjectCount(); ++i) {
    std::shared_ptr<ide::ISourceEditor> editor;
    if (TryGetSourceEditor(group->Projects(i), editor)) AddEditorNotifier(editor);
  }
}

void TWorkspaceSync::NotifyOpenDocuments() {
  auto items = CollectOpenDocuments();
  if (items.empty()) return;
  // The sends leave from a worker, as at the IDE's start-up; its flush (if
  // any) is carried out on the main thread.
  if (texts_ != nullptr) {
    // Recorded here, before the task starts: the items are moved into it below.
    for (const auto& item : items) {
      const std::string path = rpc::UriToFilePath(item.Uri);
      if (!path.empty()) texts_->Record(path, item.Text);
    }
  }
  // The task captures the client and not this object, so the client has to outlive the task.
  IWorkspaceClient* client = &client_;
  startup_task_ = base::TTask<>::Run([client, items = std::move(items)] {
    for (const auto& item : items) {
      client->SendNotification(rpc::DescriptorOf<rpc::TDidOpenTextDocumentNotificationType>(),
                               rpc::TDidOpenTextDocumentParams{item});
    }
  });
}

void TWorkspaceSync::HandleFileOpening(const std::string& file_name) {
  // The first file to open decides. After a group file the state is gsGroupOpening, and the
  // projects opening inside that group do not change it.
  if (group_state_ != TGroupState::gsNone) return;
  if (sync_is_group_file(file_name)) {
    group_state_ = TGroupState::gsGroupOpening;
  } else if (sync_is_project_file(file_name)) {
    group_state_ = TGroupState::gsProjectOpening;
    active_project_file_ = file_name;
  }
}

bool TWorkspaceSync::HasProjectFile(std::string_view file_name) const {
  return std::any_of(project_files_.begin(), project_files_.end(),
                     [&](const std::string& f) { return SameFileName(f, file_name); });
}

void TWorkspaceSync::HandleFileOpened(const std::string& file_name) {
  if (sync_is_project_file(file_name) && group_state_ == TGroupState::gsSynced) {
    const bool known = HasProjectFile(file_name);
    if (!known) project_files_.push_back(file_name);
    // The IDE may announce the active project before its file has opened.
    // HandleActiveProjectChanged then only stores the name, and the message is sent here once the
    // project is known.
    if (!known && SameFileName(file_name, active_project_file_)) NotifyActiveProject();
  }
  // While a single project is opening, a group file is passed over here. Opening A.dproj alone
  // goes from gsNone to gsProjectOpening, and the group is sent when A.dproj itself has opened.
  if (group_state_ != TGroupState::gsProjectOpening && sync_is_group_file(file_name)) {
    group_state_ = TGroupState::gsSynced;
    SyncProjectGroup();
    return;
  }
  ide::IModuleServices* modules = ide_.ModuleServices();
  std::shared_ptr<ide::IModule> module = modules != nullptr ? modules->FindModule(file_name) : nullptr;
  if (std::dynamic_pointer_cast<ide::IProject>(module)) {
    // In gsGroupOpening neither branch applies: the projects wait for the group file, which sends
    // them all together.
    if (group_state_ == TGroupState::gsProjectOpening) {
      group_state_ = TGroupState::gsSynced;
      SyncProjectGroup();
    } else if (group_state_ == TGroupState::gsSynced) {
      // A project added to a synced group causes the whole group to be sent again.
      SyncProjectGroup();
    }
  }
  std::shared_ptr<ide::ISourceEditor> editor;
  if (sync_is_source_file(file_name) && TryGetSourceEditor(module, editor)) {
    AddEditorNotifier(editor);
    SendDidOpen(client_.CreateTextDocumentItem(editor));
  }
}

void TWorkspaceSync::HandleFileClosing(const std::string& file_name) {
  if (sync_is_group_file(file_name)) {
    group_state_ = TGroupState::gsNone;
    active_project_file_.clear();
    HandleProjectGroupClosed(file_name);
  } else if (sync_is_source_file(file_name)) {
    // Sending first flushes pending changes, which may record this file's text once more. The
    // record is therefore dropped only after the send.
    Send(rpc::DescriptorOf<rpc::TDidCloseTextDocumentNotificationType>(),
         rpc::TDidCloseTextDocumentParams{rpc::TTextDocumentIdentifier::Create(rpc::FilePathToUri(file_name))});
    // The server no longer holds the file open: the disk is its text.
    if (texts_ != nullptr) texts_->Forget(file_name);
  }
}

void TWorkspaceSync::HandleProjectGroupClosed(const std::string& file_name) {
  project_files_.clear();
  // As with a single file, the flush inside this send can still record texts, so the records are
  // cleared after it.
  Send(rpc::DescriptorOf<rpc::TDidCloseProjectGroupNotification>(),
       rpc::TDidCloseProjectGroupParams{rpc::TProjectGroupIdentifier{rpc::FilePathToUri(file_name)}});
  // The server empties its set of open files.
  if (texts_ != nullptr) texts_->Clear();
  RemoveAllEditorNotifiers();
}

void TWorkspaceSync::HandleActiveProjectChanged(const std::string& file_name) {
  // Stored even when nothing is sent, because HandleFileOpened compares against it later.
  active_project_file_ = file_name;
  if (group_state_ == TGroupState::gsSynced && FindProjectInGroup(ide_, file_name) && HasProjectFile(file_name)) {
    NotifyActiveProject();
  }
}

void TWorkspaceSync::NotifyActiveProject() {
  Send(rpc::DescriptorOf<rpc::TDidActivateProjectNotification>(),
       rpc::TDidActivateProjectParams{rpc::TProjectIdentifier::Create(rpc::FilePathToUri(active_project_file_))});
}

void TWorkspaceSync::SendDidOpen(rpc::TTextDocumentItem item) {
  if (texts_ != nullptr) {
    const std::string path = rpc::UriToFilePath(item.Uri);
    if (!path.empty()) texts_->Record(path, item.Text);
  }
  // The item is moved last; its URI and text are read above.
  Send(rpc::DescriptorOf<rpc::TDidOpenTextDocumentNotificationType>(), rpc::TDidOpenTextDocumentParams{std::move(item)});
}

void TWorkspaceSync::Send(rpc::TRequestOrNotificationClass type, base::TValue params) {
  // The client runs the before-send hook first, so pending text changes reach it ahead of this
  // message.
  client_.SendNotification(type, std::move(params));
}

}  // namespace extension::tessel
