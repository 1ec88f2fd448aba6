#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/base/threading.h"
#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/protocol_messages.h"
#include "extension/tessel/utils.h"
#include "extension/tessel/workspace_sync.h"
#include "platform/ide/fake_ide.h"
#ifdef TESSEL_HAS_SCRIPTED_SERVER
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"
#endif

namespace workspace_sync_test {

using namespace extension::tessel;
using namespace std::chrono_literals;
namespace base = extension::base;
namespace rpc = extension::jsonrpc;
namespace pide = platform::ide;

// The client as the synchronisation sees it: every send runs the
// before-send hook first (as the connection does) and is then recorded on
// the wire in order.
class SyncFakeClient final : public IWorkspaceClient {
 public:
  struct Sent {
    std::string method;
    base::TValue params;
  };

  void SetOnBeforeSend(std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    before_ = std::move(handler);
  }
  void SendNotification(rpc::TRequestOrNotificationClass type, base::TValue params) override {
    if (auto before = Hook()) before();
    std::lock_guard lock(mutex_);
    wire_.push_back({std::string(type->Method()), std::move(params)});
  }
  // A request of another module, such as the documentation provider's.
  void SendRequest(const std::string& method) {
    if (auto before = Hook()) before();
    std::lock_guard lock(mutex_);
    wire_.push_back({method, {}});
  }
  // The hook as a sending thread takes it: a copy, run outside the lock.
  std::function<void()> Hook() const {
    std::lock_guard lock(mutex_);
    return before_;
  }
  rpc::TTextDocumentItem CreateTextDocumentItem(const std::shared_ptr<pide::ISourceEditor>& editor) override {
    return {rpc::FilePathToUri(editor->FileName()), "pascal", ModificationUnixTime(*editor), editor->Text()};
  }
  rpc::TProjectGroupInfo CreateProjectGroupInfo(const std::shared_ptr<pide::IProjectGroup>& group) override {
    rpc::TProjectGroupInfo info;
    info.Uri = rpc::FilePathToUri(group->FileName());
    for (int i = 0; i < group->ProjectCount(); ++i) {
      auto project = group->Projects(i);
      rpc::TProjectInfo p;
      p.Uri = rpc::FilePathToUri(project->FileName());
      p.Name = "P" + std::to_string(i + 1);
      p.Configurations = {"Debug"};
      p.Platforms = {"Win32"};
      p.CurrentConfig = "Debug";
      p.CurrentPlatform = "Win32";
      std::shared_ptr<pide::ISourceEditor> editor;
      if (TryGetSourceEditor(project, editor)) {
        p.MainSource = rpc::FilePathToUri(editor->FileName());
        p.MainSourceDocument = CreateTextDocumentItem(editor);
      }
      info.Projects.push_back(std::move(p));
    }
    return info;
  }

  std::vector<Sent> Wire() const {
    std::lock_guard lock(mutex_);
    return wire_;
  }
  // "method uri" per message; the uri is the document's, the group's or
  // the project's.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& s : Wire()) {
      std::string uri;
      if (auto* p = s.params.TryAs<rpc::TDidOpenTextDocumentParams>()) uri = p->TextDocument.Uri;
      if (auto* p = s.params.TryAs<rpc::TDidChangeTextDocumentParams>()) uri = p->TextDocument.fUri;
      if (auto* p = s.params.TryAs<rpc::TDidCloseTextDocumentParams>()) uri = p->TextDocument.fUri;
      if (auto* p = s.params.TryAs<rpc::TDidOpenProjectGroupParams>()) uri = p->ProjectGroup.Uri;
      if (auto* p = s.params.TryAs<rpc::TDidCloseProjectGroupParams>()) uri = p->ProjectGroup.Uri;
      if (auto* p = s.params.TryAs<rpc::TDidActivateProjectParams>()) uri = p->Project.Uri;
      lines.push_back(uri.empty() ? s.method : s.method + " " + uri);
    }
    return lines;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    wire_.clear();
  }

 private:
  std::function<void()> before_;
  mutable std::mutex mutex_;
  std::vector<Sent> wire_;
};

std::string sync_uri(const std::string& path) { return rpc::FilePathToUri(path); }

struct SyncFixture {
  base::TMainThreadRegistration main_thread;
  pide::FakeIde ide;
  SyncFakeClient client;
  TServerDocumentTexts texts{ide.Disk()};
  std::unique_ptr<TWorkspaceSync> sync;
  IDisposablePtr registration;

  void Start() {
    sync = std::make_unique<TWorkspaceSync>(ide, client, &texts);
    registration = sync->Start();
    if (auto task = sync->StartupTask()) {
      ASSERT_TRUE(base::WaitOnMainThread(task, 10000));
    }
  }
  ~SyncFixture() {
    if (registration) registration->Dispose();
    sync.reset();
  }
};

const std::string kGroupOpen = "tarnwell/workspace/didOpenProjectGroup";
const std::string kDidOpen = "textDocument/didOpen";
const std::string kDidChange = "textDocument/didChange";
const std::string kDidClose = "textDocument/didClose";
const std::string kActive = "tarnwell/workspace/didChangeActiveProject";
const std::string kGroupClose = "tarnwell/workspace/didCloseProjectGroup";

std::vector<std::string> sync_methods(const SyncFakeClient& client) {
  std::vector<std::string> out;
  for (const auto& s : client.Wire()) out.push_back(s.method);
  return out;
}

TEST(WorkspaceSync, StartSendsTheGroupBeforeTheOpenPascalDocuments) {
  SyncFixture f;
  f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
  f.ide.OpenFile("C:\\p\\defs.inc", "{$define X}");
  f.ide.OpenFile("C:\\p\\a.dfm", "object Form1: TForm1 end");
  f.ide.OpenFile("C:\\p\\other.dpr", "program other;");
  f.ide.OpenProjectGroup("C:\\p\\G.groupproj");
  f.ide.AddProject("C:\\p\\P1.dproj", "C:\\p\\P1.dpr", "program P1;");
  f.Start();
  EXPECT_EQ(f.sync->GroupState(), TGroupState::gsSynced);
  // The .dfm and the .dpr already open are not announced.
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{
                                  kGroupOpen + " " + sync_uri("C:\\p\\G.groupproj"),
                                  kDidOpen + " " + sync_uri("C:\\p\\a.pas"),
                                  kDidOpen + " " + sync_uri("C:\\p\\defs.inc"),
                              }));
  auto wire = f.client.Wire();
  const auto* group = wire[0].params.TryAs<rpc::TDidOpenProjectGroupParams>();
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->ActiveProject.has_value());
  EXPECT_EQ(group->ActiveProject->Uri, sync_uri("C:\\p\\P1.dproj"));
  EXPECT_EQ(wire[1].params.TryAs<rpc::TDidOpenTextDocumentParams>()->TextDocument.Text, "unit a;");
  // What was sent is what the server holds.
  EXPECT_TRUE(f.texts.Matches("C:\\p\\a.pas", "unit a;"));
  EXPECT_TRUE(f.texts.Matches("C:\\p\\P1.dpr", "program P1;"));

  // Modifications of an open .dpr are sent all the same.
  f.client.Clear();
  f.ide.FindEditor("C:\\p\\other.dpr")->Type("program other; begin end.");
  f.ide.AdvanceTime(2000ms);
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{kDidChange + " " + sync_uri("C:\\p\\other.dpr")}));
}

TEST(WorkspaceSync, StartWithoutGroupSendsOnlyDocuments) {
  SyncFixture f;
  f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
  f.Start();
  EXPECT_EQ(f.sync->GroupState(), TGroupState::gsNone);
  EXPECT_EQ(sync_methods(f.client), (std::vector<std::string>{kDidOpen}));
}

TEST(WorkspaceSync, ChangesAreDebouncedAndFlushedBeforeOtherMessages) {
  struct Case {
    const char* name;
    // Runs the scenario; the clock starts at the first key.
    std::function<void(SyncFixture&, pide::FakeSourceEditor&)> play;
    std::vector<std::string> expected;
  };
  const std::string a = sync_uri("C:\\p\\a.pas");
  const std::vector<Case> cases = {
      {"typing five seconds sends one change two seconds after the last key",
       [](SyncFixture& f, pide::FakeSourceEditor& e) {
         for (int i = 0; i < 25; ++i) {
           e.Type(e.Text() + "x");
           f.ide.AdvanceTime(200ms);
         }
         // 1999 ms after the last key: nothing yet.
         f.ide.AdvanceTime(1799ms);
         EXPECT_TRUE(f.client.Wire().empty());
         f.ide.AdvanceTime(1ms);
         EXPECT_FALSE(f.sync->TimerEnabled());
         f.ide.AdvanceTime(10000ms);
       },
       {kDidChange + " " + a}},
      {"a request one second after an edit follows its change, and the timer stops",
       [](SyncFixture& f, pide::FakeSourceEditor& e) {
         e.Type("unit a; // edited");
         f.ide.AdvanceTime(1000ms);
         f.client.SendRequest("lumenar/enclosingElement");
         EXPECT_FALSE(f.sync->TimerEnabled());
         f.ide.AdvanceTime(5000ms);
       },
       {kDidChange + " " + a, "lumenar/enclosingElement"}},
      {"a form edit sends nothing",
       [](SyncFixture& f, pide::FakeSourceEditor&) {
         f.ide.FindEditor("C:\\p\\a.dfm")->Type("object Form1: TForm1 Caption = 'x' end");
         f.ide.AdvanceTime(3000ms);
         f.client.SendRequest("lumenar/structure");
       },
       {"lumenar/structure"}},
      {"closing a modified file sends its change before its close",
       [](SyncFixture& f, pide::FakeSourceEditor& e) {
         e.Type("unit a; // closing");
         f.ide.CloseFile("C:\\p\\a.pas");
         f.ide.AdvanceTime(3000ms);
       },
       {kDidChange + " " + a, kDidClose + " " + a}},
      {"a module closed before its flush is dropped",
       [](SyncFixture& f, pide::FakeSourceEditor&) {
         auto b = f.ide.OpenFile("C:\\p\\b.pas", "unit b;");
         f.client.Clear();
         b->Type("unit b; // gone");
         // Closing a file that is no synchronised source: its pending
         // change must find no module.
         f.sync->QueueChange("C:\\p\\gone.pas");
         f.ide.AdvanceTime(2000ms);
       },
       {kDidChange + " " + sync_uri("C:\\p\\b.pas")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture f;
    auto editor = f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
    f.ide.OpenFile("C:\\p\\a.dfm", "object Form1: TForm1 end");
    f.Start();
    f.client.Clear();
    c.play(f, *editor);
    EXPECT_EQ(f.client.Lines(), c.expected);
  }
}

TEST(WorkspaceSync, ChangeCarriesTheWholeTextAndTheSecondAsVersion) {
  SyncFixture f;
  auto editor = f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
  f.Start();
  f.client.Clear();
  // Align the clock to a whole second, then two flushed edits 300 ms apart.
  const auto since = f.ide.Now().time_since_epoch();
  f.ide.AdvanceTime(std::chrono::duration_cast<std::chrono::milliseconds>(1s - since % 1s) + 100ms);
  editor->Type("unit a; // one");
  f.client.SendRequest("flush");
  f.ide.AdvanceTime(300ms);
  editor->Type("unit a; // two");
  f.client.SendRequest("flush");
  f.ide.AdvanceTime(1000ms);
  editor->Type("unit a; // three");
  f.client.SendRequest("flush");
  std::vector<int64_t> versions;
  std::vector<std::string> texts;
  for (const auto& s : f.client.Wire()) {
    if (auto* p = s.params.TryAs<rpc::TDidChangeTextDocumentParams>()) {
      ASSERT_EQ(p->ContentChanges.size(), 1u);
      EXPECT_FALSE(p->ContentChanges[0].Range.has_value());
      EXPECT_FALSE(p->ContentChanges[0].RangeLength.has_value());
      versions.push_back(p->TextDocument.fVersion.value_or(-1));
      texts.push_back(p->ContentChanges[0].Text);
    }
  }
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0], versions[1]);
  EXPECT_EQ(versions[2], versions[1] + 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"unit a; // one", "unit a; // two", "unit a; // three"}));
  EXPECT_TRUE(f.texts.Matches("C:\\p\\a.pas", "unit a; // three"));
}

TEST(WorkspaceSync, ProjectGroupLifecycle) {
  SyncFixture f;
  f.Start();
  const std::string g = sync_uri("C:\\g\\Three.groupproj");
  const std::string p1 = sync_uri("C:\\g\\P1.dproj"), p2 = sync_uri("C:\\g\\P2.dproj"),
                    p3 = sync_uri("C:\\g\\P3.dproj");
  // The IDE opens the group file, then each project file in turn.
  f.ide.OpenProjectGroup("C:\\g\\Three.groupproj");
  EXPECT_EQ(f.sync->GroupState(), TGroupState::gsSynced);
  std::shared_ptr<pide::FakeProject> projects[3];
  for (int i = 0; i < 3; ++i) {
    const std::string file = "C:\\g\\P" + std::to_string(i + 1) + ".dproj";
    f.ide.NotifyFile(pide::TOTAFileNotification::ofnFileOpening, file);
    projects[i] = f.ide.AddProject(file, "C:\\g\\P" + std::to_string(i + 1) + ".dpr", "program P;");
    f.ide.NotifyFile(pide::TOTAFileNotification::ofnFileOpened, file);
  }
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{kGroupOpen + " " + g, kGroupOpen + " " + g,
                                                        kGroupOpen + " " + g, kGroupOpen + " " + g}));
  auto wire = f.client.Wire();
  EXPECT_EQ(wire.back().params.TryAs<rpc::TDidOpenProjectGroupParams>()->ProjectGroup.Projects.size(), 3u);
  EXPECT_EQ(f.sync->ProjectFiles().size(), 3u);

  // Switching to a project of the group.
  f.client.Clear();
  f.ide.SetActiveProject(projects[1]);
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{kActive + " " + p2}));

  // Switching to a project whose file is opened only later.
  f.client.Clear();
  auto late = f.ide.AddProject("C:\\g\\Late.dproj");
  f.ide.SetActiveProject(late);
  EXPECT_TRUE(f.client.Wire().empty());
  f.ide.NotifyFile(pide::TOTAFileNotification::ofnFileOpened, "C:\\g\\Late.dproj");
  EXPECT_EQ(f.client.Lines(),
            (std::vector<std::string>{kActive + " " + sync_uri("C:\\g\\Late.dproj"), kGroupOpen + " " + g}));

  // The main sources are watched: a change of one is sent.
  f.client.Clear();
  f.ide.FindEditor("C:\\g\\P3.dpr")->Type("program P3; begin end.");
  f.ide.AdvanceTime(2000ms);
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{kDidChange + " " + sync_uri("C:\\g\\P3.dpr")}));

  // Closing the group; files that stay open are no longer reported.
  auto unit = f.ide.OpenFile("C:\\g\\u.pas", "unit u;");
  unit->Type("unit u; // typed");
  f.client.SendRequest("flush");
  EXPECT_TRUE(f.texts.Matches("C:\\g\\u.pas", "unit u; // typed"));
  f.client.Clear();
  f.ide.CloseProjectGroup();
  EXPECT_EQ(f.sync->GroupState(), TGroupState::gsNone);
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{kGroupClose + " " + g}));
  EXPECT_EQ(f.sync->EditorNotifierCount(), 0);
  // The server closed every file: the disk is its text again.
  EXPECT_TRUE(f.texts.Matches("C:\\g\\u.pas", "unit u;"));
  unit->Type("unit u; // after the close");
  f.ide.AdvanceTime(3000ms);
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{kGroupClose + " " + g}));
  (void)p1;
  (void)p3;
}

TEST(WorkspaceSync, SingleProjectOpenedAloneBecomesTheSyncedGroup) {
  SyncFixture f;
  f.Start();
  f.ide.NotifyFile(pide::TOTAFileNotification::ofnFileOpening, "C:\\s\\Solo.dproj");
  EXPECT_EQ(f.sync->GroupState(), TGroupState::gsProjectOpening);
  // The IDE makes a default group around it; its group file's notification
  // does not end the project's opening.
  f.ide.OpenProjectGroup("C:\\s\\ProjectGroup1.groupproj");
  EXPECT_EQ(f.sync->GroupState(), TGroupState::gsProjectOpening);
  f.ide.AddProject("C:\\s\\Solo.dproj", "C:\\s\\Solo.dpr", "program Solo;");
  f.ide.NotifyFile(pide::TOTAFileNotification::ofnFileOpened, "C:\\s\\Solo.dproj");
  EXPECT_EQ(f.sync->GroupState(), TGroupState::gsSynced);
  EXPECT_EQ(sync_methods(f.client), (std::vector<std::string>{kGroupOpen}));
}

TEST(WorkspaceSync, WorkerSendFlushesOnTheWaitingMainThread) {
  SyncFixture f;
  auto editor = f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
  f.Start();
  f.client.Clear();
  editor->Type("unit a; // typed");
  // A worker sends while the main thread waits for it: the flush runs in
  // the main thread's wait, before the worker's message.
  auto task = base::TTask<>::Run([&] { f.client.SendRequest("lumenar/enclosingElement"); });
  ASSERT_TRUE(base::WaitOnMainThread(task, 10000));
  EXPECT_EQ(f.client.Lines(), (std::vector<std::string>{kDidChange + " " + sync_uri("C:\\p\\a.pas"),
                                                        "lumenar/enclosingElement"}));
  // Nothing pending: a worker's send does not touch the main thread.
  auto quiet = base::TTask<>::Run([&] { f.client.SendRequest("lumenar/structure"); });
  EXPECT_TRUE(quiet->Wait(10000));
}

TEST(WorkspaceSync, DisposingTheRegistrationAndDestructionDetach) {
  SyncFixture f;
  auto editor = f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
  f.Start();
  EXPECT_EQ(f.ide.IdeNotifierCount(), 1);
  EXPECT_EQ(editor->NotifierCount(), 1);
  f.registration->Dispose();
  EXPECT_EQ(f.ide.IdeNotifierCount(), 0);
  f.sync.reset();
  EXPECT_EQ(editor->NotifierCount(), 0);
  EXPECT_EQ(f.ide.ActiveTimerCount(), 0);
  // The hook is gone with it.
  editor->Type("unit a; // later");
  f.client.SendRequest("after");
  EXPECT_EQ(sync_methods(f.client).back(), "after");
}

// A connection thread's copy of the hook outlives the synchronisation: run
// while an edit is pending, it waits for the flush on the main thread, which
// ends the synchronisation first; or run after the end. Either way it
// reaches nothing freed and sends nothing.
TEST(WorkspaceSync, AHookCopiedByAConnectionThreadOutlivesTheSynchronisation) {
  for (const bool waiting_for_the_flush : {true, false}) {
    SCOPED_TRACE(waiting_for_the_flush ? "waiting for the flush" : "run after the end");
    SyncFixture f;
    auto unit = f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
    f.Start();
    unit->Type("unit a; // edited");
    std::function<void()> hook = f.client.Hook();
    ASSERT_TRUE(hook);
    f.client.Clear();
    std::thread connection_thread;
    std::atomic<bool> posted{false};
    if (waiting_for_the_flush) {
      base::SetMainThreadWakeUp([&] { posted.store(true); });
      connection_thread = std::thread([&] { hook(); });
      while (!posted.load()) std::this_thread::yield();
    }
    f.registration->Dispose();
    f.registration.reset();
    f.sync.reset();
    if (waiting_for_the_flush) {
      base::SetMainThreadWakeUp({});
      base::CheckSynchronize();
    } else {
      connection_thread = std::thread([&] { hook(); });
    }
    connection_thread.join();
    EXPECT_EQ(f.client.Lines(), std::vector<std::string>{});
  }
}

// Connection threads run their copies of the hook without pause while the
// main thread ends the synchronisation: one that found it alive just before
// its end must not go on into the freed object (40 rounds of 8 threads).
TEST(WorkspaceSync, HooksRunningOnConnectionThreadsRaceTheEnd) {
  for (int round = 0; round < 40; ++round) {
    SyncFixture f;
    f.ide.OpenFile("C:\\p\\a.pas", "unit a;");
    f.Start();
    std::function<void()> hook = f.client.Hook();
    ASSERT_TRUE(hook);
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, copy = hook] {
        started.fetch_add(1);
        while (!stop.load(std::memory_order_relaxed)) copy();
      });
    }
    while (started.load() < 8) std::this_thread::yield();
    f.registration->Dispose();
    f.registration.reset();
    f.sync.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    for (auto& t : threads) t.join();
  }
}

TEST(WorkspaceSync, MissingEditorServicesRaise) {
  SyncFixture f;
  f.ide.offers.editor_services = false;
  f.sync = std::make_unique<TWorkspaceSync>(f.ide, f.client, &f.texts);
  EXPECT_THROW(f.sync->Start(), EIntfCastError);
}

#ifdef TESSEL_HAS_SCRIPTED_SERVER
// The client over a real connection to the scripted server. Each
// notification's write is awaited, so that the wire shows the order in
// which the synchronisation handed messages over.
class SyncConnectionClient final : public IWorkspaceClient {
 public:
  explicit SyncConnectionClient(rpc::TJsonRpcConnection& connection) : connection_(connection) {}
  void SetOnBeforeSend(std::function<void()> handler) override { connection_.SetOnBeforeSend(std::move(handler)); }
  void SendNotification(rpc::TRequestOrNotificationClass type, base::TValue params) override {
    connection_.SendNotificationAsync(type, std::move(params))->Wait(10000);
  }
  rpc::TTextDocumentItem CreateTextDocumentItem(const std::shared_ptr<pide::ISourceEditor>& editor) override {
    return builders_.CreateTextDocumentItem(editor);
  }
  rpc::TProjectGroupInfo CreateProjectGroupInfo(const std::shared_ptr<pide::IProjectGroup>& group) override {
    return builders_.CreateProjectGroupInfo(group);
  }

 private:
  rpc::TJsonRpcConnection& connection_;
  SyncFakeClient builders_;
};

TEST(WorkspaceSync, ScriptedServerSeesChangesBeforeRequests) {
  base::TMainThreadRegistration main_thread;
  rpc::scripted::ScriptedServer server({"serve null"});
  rpc::TPipeJsonRpcConnectionFactory factory;
  auto connection = factory.CreateConnection(rpc::scripted::ScriptedServerPath(), server.Arguments());
  connection->RegisterProtocols<rpc::TLanguageServerProtocols>();
  pide::FakeIde ide;
  ide.OpenProjectGroup("C:\\g\\G.groupproj");
  ide.AddProject("C:\\g\\P1.dproj", "C:\\g\\P1.dpr", "program P1;");
  auto unit = ide.OpenFile("C:\\g\\a.pas", "unit a;");
  SyncConnectionClient client(*connection);
  {
    TWorkspaceSync sync(ide, client);
    connection->Listen();
    auto registration = sync.Start();
    ASSERT_TRUE(base::WaitOnMainThread(sync.StartupTask(), 10000));
    auto symbols = [&] {
      return connection->SendRequestAsync(rpc::DescriptorOf<rpc::TWorkspaceSymbolRequestType>(),
                                          base::TValue(rpc::TWorkspaceSymbolParams{"x"}));
    };
    // Typing for five seconds, then quiet: one change.
    for (int i = 0; i < 25; ++i) {
      unit->Type(unit->Text() + " ");
      ide.AdvanceTime(200ms);
    }
    ide.AdvanceTime(2000ms);
    // A request one second after an edit: its task thread has the flush
    // done on the main thread, which waits for that task.
    unit->Type("unit a; // edited");
    ide.AdvanceTime(1000ms);
    ASSERT_TRUE(base::WaitOnMainThread(symbols(), 10000));
    ide.AdvanceTime(5000ms);
    registration->Dispose();
  }
  connection->Close();
  const auto record = server.WaitForExit();
  EXPECT_EQ(record.ReceivedMethods(),
            (std::vector<std::string>{"tarnwell/workspace/didOpenProjectGroup", "textDocument/didOpen",
                                      "textDocument/didChange", "textDocument/didChange", "workspace/symbol"}));
  EXPECT_NE(record.Received[3].find("edited"), std::string::npos) << record.Received[3];
}
#endif


}  // namespace workspace_sync_test
