// The Lumenar client and the documentation provider over real pipes to the
// scripted server: the life cycle, every provider operation, overlapping
// and cancelled calls, and servers that die or stop answering.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/jsonrpc/framing.h"
#include "extension/jsonrpc/tests/jsonrpc_test_support.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"
#include "extension/lsp/doc_provider.h"
#include "extension/lsp/lumenar_client.h"
#include "platform/ide/fake_ide.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace lsp_client_test {

using namespace extension::lsp;
using namespace extension::jsonrpc;
using extension::base::TCancellationTokenSource;
using extension::base::TLogLevel;
namespace scripted = extension::jsonrpc::scripted;

const char* const kClientRange = R"({"start":{"line":0,"character":0},"end":{"line":1,"character":0}})";

// Puts the handshake before `body`. Its "initialize" uses id "1", so the first request a body sees
// has id "2".
std::vector<std::string> client_script(std::vector<std::string> body) {
  std::vector<std::string> script = scripted::HandshakeScript();
  script.insert(script.end(), body.begin(), body.end());
  return script;
}

// One client on a scripted server, started from the test's (main) thread.
struct ClientSession {
  // Member order matters. The registration is made first and destroyed last, so it still holds
  // while the client's destructor waits on the main thread; `client` comes last and goes first,
  // while the IDE, server and factory it uses still exist.
  extension::base::TMainThreadRegistration main_thread;
  platform::ide::FakeIde ide;
  scripted::ScriptedServer server;
  // Held by pointer so that a test can drop the factory before the session ends.
  std::unique_ptr<TPipeJsonRpcConnectionFactory> factory = std::make_unique<TPipeJsonRpcConnectionFactory>();
  std::vector<std::exception_ptr> reported;
  std::unique_ptr<TLumenarClient> client;

  // Passes the scripted server's environment pairs to the launched process through the options.
  // The failure handler captures `this`, so a session has to stay at its address.
  explicit ClientSession(const std::vector<std::string>& script,
                         std::vector<std::string> arguments = {"server", "-v"})
      : server(script) {
    TCommandOptions options;
    for (auto& [name, value] : server.EnvironmentPairs()) options.Environments.emplace_back(name, value);
    client = std::make_unique<TLumenarClient>(
        std::make_shared<TLanguageServerLauncher>(factory.get()),
        TServerCommandLine{scripted::ScriptedServerPath(), std::move(arguments)}, options, ide, ide.Disk(),
        [this](std::exception_ptr e) { reported.push_back(e); });
  }
  // Shuts the server down (the client's destructor) and reads the record.
  scripted::ScriptedServerRecord Finish() {
    // The client has to go first: its destructor sends the "shutdown" and "exit" that let the
    // server finish, and WaitForExit waits for that end.
    client.reset();
    return server.WaitForExit();
  }
};

// The params of each received message of `method`, as JSON text.
std::vector<std::string> client_params_of(const scripted::ScriptedServerRecord& record, const std::string& method) {
  // A message without "params" gives "", while an explicit null gives "null", so a test can tell
  // the two apart. Bodies that are not JSON objects are skipped.
  std::vector<std::string> out;
  for (const std::string& body : record.Received) {
    auto parsed = support::json::parse(body);
    if (!parsed.ok() || !parsed->is_object()) continue;
    const support::json::Value* m = parsed->as_object().find("method");
    if (m == nullptr || !m->is_string() || m->as_string() != method) continue;
    const support::json::Value* params = parsed->as_object().find("params");
    std::string text;
    if (params != nullptr) support::json::append_text(text, *params);
    out.push_back(text);
  }
  return out;
}

// Takes string ids only; a request sent with a numeric id would be missing from the result and
// fail the comparison.
std::vector<std::string> client_ids_of(const scripted::ScriptedServerRecord& record, const std::string& method) {
  std::vector<std::string> out;
  for (const std::string& body : record.Received) {
    auto parsed = support::json::parse(body);
    if (!parsed.ok() || !parsed->is_object()) continue;
    const support::json::Value* m = parsed->as_object().find("method");
    const support::json::Value* id = parsed->as_object().find("id");
    if (m != nullptr && m->is_string() && m->as_string() == method && id != nullptr && id->is_string())
      out.push_back(id->as_string());
  }
  return out;
}

// The one failure inside a task's aggregate.
std::exception_ptr client_failure(const std::shared_ptr<extension::base::ITask<>>& task) {
  // Blocks until the task ends. The exception from Wait is swallowed because the same failure is
  // read from GetException below.
  try {
    task->Wait();
  } catch (const extension::base::EAggregateException&) {
  }
  const extension::base::EAggregateException* e = task->GetException();
  // Null both without an aggregate and with one that does not hold exactly one exception.
  return e != nullptr && e->InnerExceptionCount() == 1 ? e->InnerExceptions(0) : nullptr;
}

// "Pipe closed." of a connection whose server went away, or the system's
// error of a write into its closed pipe.
bool client_is_pipe_error(const std::exception_ptr& e) {
  // Rethrowing is how the type behind an exception_ptr is examined. A JSON-RPC exception with
  // another text falls through to the system error check, and a null pointer gives false.
  try {
    if (e) std::rethrow_exception(e);
  } catch (const EJsonRpcException& x) {
    if (x.Message() == "Pipe closed.") return true;
  } catch (...) {
  }
  return e != nullptr && IsPipeClosedError(e);
}

// Turns a failure into text for assertion messages; a null pointer gives "(none)" instead of being
// rethrown.
std::string client_message(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
  return "(none)";
}

// Calls the provider's operations one after another, waiting for each answer, so the requests
// reach the server in the order of the script. The record is then compared with what should have
// gone over the wire.
TEST(LumenarClient, SessionWithEveryProviderOperation) {
  // The null version and the line break inside the new text both have to survive the trip; they
  // are checked after the save.
  const std::string edit =
      std::string(R"({"documentChanges":[{"textDocument":{"uri":"file:///w/u.pas","version":null},"edits":[{"range":)") +
      kClientRange + R"(,"newText":"/// <summary>X.</summary>\r\n"}]}]})";
  ClientSession s(client_script({
                      "expect lumenar/structure",
                      "reply null",
                      "expect lumenar/enclosingElement",
                      std::string(R"(reply {"element":null,"range":)") + kClientRange + "}",
                      "expect lumenar/load",
                      "reply null",
                      "expect lumenar/save",
                      "reply " + edit,
                      "expect lumenar/resolveElement",
                      "reply null",
                      "expect lumenar/foldingRange",
                      "reply null",
                      "expect lumenar/check",
                      "reply null",
                      "expect lumenar/format",
                      R"(reply {"documentChanges":[]})",
                      "expect shutdown",
                      "reply null",
                      "expect exit",
                      "exit 0",
                  }),
                  {"server", "-v", "--log-file", "/tmp/a b/lumenar.log", "--log-level", "debug"});
  s.client->Start();
  // front() is evaluated only when the assertion fails, that is, when the list is not empty. The
  // checks on record.Errors rely on the same thing.
  ASSERT_TRUE(s.reported.empty()) << client_message(s.reported.front());
  TDocProvider provider(s.client.get());
  const TTextDocumentIdentifier doc{"file:///w/u.pas"};
  const auto never = extension::base::TCancellationToken{};

  // A null result is read as an empty list, not as a failure.
  EXPECT_TRUE(provider.GetStructure(doc, never)->GetResult().empty());
  const TEnclosingElementResponse enclosing =
      provider.GetEnclosingElement(TTextDocumentPositionParams{doc, TPosition::Create(4, 2)}, never)->GetResult();
  EXPECT_FALSE(enclosing.Element.has_value());
  EXPECT_EQ(enclosing.Range.fEndPos.fLine, 2);
  auto load = provider.LoadDocumentation(TLoadDocumentationParams{doc, "U.X", "preview", "compact", false, "/tmp/S.html"},
                                         never);
  // This operation has no value to return, so a null answer has to end as a plain completion.
  EXPECT_TRUE(load->Wait());
  EXPECT_EQ(load->GetStatus(), extension::base::TTaskStatus::tsRanToCompletion);
  const TWorkspaceEdit saved =
      provider.SaveDocumentation(TSaveDocumentationParams{TVersionedTextDocumentIdentifier::Create(doc.fUri, 3), "U.X",
                                                          "<p>X.</p>", true, TDocCommentFormat{80}},
                                 never)
          ->GetResult();
  ASSERT_EQ(saved.DocumentChanges.size(), 1u);
  // The request named version 3, but the answer's null version has to stay absent and not be
  // filled in from the request.
  EXPECT_FALSE(saved.DocumentChanges[0].TextDocument.fVersion.has_value());
  ASSERT_EQ(saved.DocumentChanges[0].Edits.size(), 1u);
  EXPECT_EQ(saved.DocumentChanges[0].Edits[0].fNewText, "/// <summary>X.</summary>\r\n");
  EXPECT_FALSE(provider.ResolveElement(TResolveElementParams{TVersionedTextDocumentIdentifier::Create(doc.fUri, 3), "U.Y"},
                                       never)
                   ->GetResult()
                   .has_value());
  EXPECT_TRUE(provider.GetDocCommentRanges(doc, never)->GetResult().empty());
  // Only Documents is set, and the recorded params show a scope with nothing but "documents" in
  // it.
  TScope scope;
  scope.Documents = {doc};
  EXPECT_TRUE(provider.CheckDoc(scope, never)->GetResult().empty());
  EXPECT_TRUE(provider.FormatDoc(scope, TDocCommentFormat{100}, never)->GetResult().DocumentChanges.empty());

  const scripted::ScriptedServerRecord record = s.Finish();
  EXPECT_TRUE(record.Errors.empty()) << record.Errors.front();
  EXPECT_EQ(record.Exit, "0");
  // The argument vector arrives whole: a blank in a path splits nothing.
  ASSERT_EQ(record.Argv.size(), 7u);
  // The first entry is the program, so six arguments make seven entries in all.
  EXPECT_EQ(std::vector<std::string>(record.Argv.begin() + 1, record.Argv.end()),
            (std::vector<std::string>{"server", "-v", "--log-file", "/tmp/a b/lumenar.log", "--log-level", "debug"}));
  // The exact list also proves that nothing extra was sent, such as a cancellation.
  EXPECT_EQ(record.ReceivedMethods(),
            (std::vector<std::string>{"initialize", "initialized", "lumenar/structure", "lumenar/enclosingElement",
                                      "lumenar/load", "lumenar/save", "lumenar/resolveElement", "lumenar/foldingRange",
                                      "lumenar/check", "lumenar/format", "shutdown", "exit"}));
  const auto init = client_params_of(record, "initialize");
  ASSERT_EQ(init.size(), 1u);
  // The fake IDE yields no file version, so the field is sent as "" and not left out.
  EXPECT_NE(init[0].find(R"j("clientInfo":{"name":"Delphi 12 (x64)","version":""})j"), std::string::npos) << init[0];
  EXPECT_EQ(client_params_of(record, "initialized"), (std::vector<std::string>{""})) << "no params member";
  EXPECT_EQ(client_params_of(record, "shutdown"), (std::vector<std::string>{""}));
  EXPECT_EQ(client_params_of(record, "lumenar/enclosingElement"),
            (std::vector<std::string>{R"({"textDocument":{"uri":"file:///w/u.pas"},"position":{"line":3,"character":2}})"}));
  EXPECT_EQ(client_params_of(record, "lumenar/check"),
            (std::vector<std::string>{R"({"scope":{"documents":[{"uri":"file:///w/u.pas"}]}})"}));
  EXPECT_EQ(client_params_of(record, "lumenar/format"),
            (std::vector<std::string>{R"({"scope":{"documents":[{"uri":"file:///w/u.pas"}]},"format":{"maxWidth":100}})"}));
  // The id is sent as a string, and numbering starts at 1.
  EXPECT_EQ(client_ids_of(record, "initialize"), (std::vector<std::string>{"1"}));
}

// Sends requests that overlap, are cancelled or get unusable answers, and checks that each task
// ends in its own state. The ids in the script are literal: the handshake takes 1, the two
// structure calls 2 and 3, the enclosing element 4.
TEST(LumenarClient, OverlappingCancelledAndMisshapenCalls) {
  ClientSession s(client_script({
      "expect lumenar/structure",
      "expect lumenar/structure",
      // Answered in the other order: each answer finds its own request.
      R"(send {"jsonrpc":"2.0","id":"3","result":[{"name":"B","kind":5,"visibility":4,"isOverload":false}]})",
      R"(send {"jsonrpc":"2.0","id":"2","result":[{"name":"A","kind":12,"visibility":4,"isOverload":false}]})",
      "expect lumenar/enclosingElement",
      "expect $/cancelRequest",
      R"(send {"jsonrpc":"2.0","id":"4","error":{"code":-32800,"message":"Request canceled"}})",
      "expect lumenar/structure",
      R"(reply {"not":"an array"})",
      "expect lumenar/enclosingElement",
      "reply [1,2]",
      "expect lumenar/save",
      "error -32603 Cannot resolve element `U.Z`",
      "expect shutdown",
      "reply null",
      "expect exit",
      "exit 0",
  }));
  // The hook runs on whichever thread sends, so the list needs a lock.
  std::mutex threads_lock;
  std::vector<std::thread::id> before_send;
  s.client->Start();
  ASSERT_TRUE(s.reported.empty()) << client_message(s.reported.front());
  // Installed after Start, so the handshake is not among the recorded events.
  s.client->LanguageClient()->Connection().SetOnBeforeSend([&] {
    std::lock_guard lock(threads_lock);
    before_send.push_back(std::this_thread::get_id());
  });
  // Counts the events raised on the calling thread only, which leaves out sends made on other
  // threads.
  auto before_send_here = [&] {
    std::lock_guard lock(threads_lock);
    return std::count(before_send.begin(), before_send.end(), std::this_thread::get_id());
  };
  TDocProvider provider(s.client.get());
  const TTextDocumentIdentifier doc{"file:///w/u.pas"};

  // Two overlapping calls: two requests, two ids, each its own answer.
  auto first = provider.GetStructure(doc, {});
  // Three messages are "initialize", "initialized" and the first structure request. Waiting for
  // them ensures the first call has id 2 before the second call is made.
  ASSERT_TRUE(s.server.WaitForRecord([](const scripted::ScriptedServerRecord& r) { return r.Received.size() >= 3; })
                  .Received.size() >= 3);
  auto second = provider.GetStructure(doc, {});
  // Id 2 is answered second, with "A". Matching answers by arrival would give this task "B".
  ASSERT_EQ(first->GetResult().size(), 1u);
  EXPECT_EQ(first->GetResult()[0].Name, "A");
  ASSERT_EQ(second->GetResult().size(), 1u);
  EXPECT_EQ(second->GetResult()[0].Name, "B");

  // A token cancelled before the call: the event fires here, nothing goes out.
  auto cancelled = std::make_shared<TCancellationTokenSource>();
  cancelled->Cancel();
  // Taken just before the call, so the increase by one shows that the event fired on this thread
  // before GetStructure returned.
  const auto fired = before_send_here();
  auto none = provider.GetStructure(doc, cancelled->GetToken());
  EXPECT_EQ(before_send_here(), fired + 1);
  // Waiting on a cancelled task may raise as well; the exception is ignored because the task's
  // state is what counts.
  try {
    none->Wait();
  } catch (const extension::base::EAggregateException&) {
  }
  EXPECT_TRUE(none->GetIsCanceled());

  // Cancelled while waiting: one "$/cancelRequest" with the id as a string,
  // and the task ends cancelled on the server's -32800.
  auto waiting_source = std::make_shared<TCancellationTokenSource>();
  auto waiting =
      provider.GetEnclosingElement(TTextDocumentPositionParams{doc, TPosition::Create(1, 0)}, waiting_source->GetToken());
  // Five messages: the handshake's two, two structure requests and this one; the call cancelled
  // beforehand adds none. Without the wait the token could fire before the request was sent, which
  // would repeat the case above.
  s.server.WaitForRecord([](const scripted::ScriptedServerRecord& r) { return r.Received.size() >= 5; });
  waiting_source->Cancel();
  try {
    waiting->Wait();
  } catch (const extension::base::EAggregateException&) {
  }
  EXPECT_TRUE(waiting->GetIsCanceled());

  // Answers of the wrong shape fault their tasks; an error answer carries
  // its code and text.
  auto misshapen = provider.GetStructure(doc, {});
  EXPECT_NE(client_failure(misshapen), nullptr);
  EXPECT_TRUE(misshapen->GetIsFaulted());
  // The opposite mismatch: a list where an object is expected.
  auto wrong = provider.GetEnclosingElement(TTextDocumentPositionParams{doc, TPosition::Create(1, 0)}, {});
  EXPECT_NE(client_failure(wrong), nullptr);
  EXPECT_TRUE(wrong->GetIsFaulted());
  // Empty params are enough, because the script refuses the request whatever it contains.
  auto refused = provider.SaveDocumentation(TSaveDocumentationParams{}, {});
  const std::exception_ptr why = client_failure(refused);
  try {
    std::rethrow_exception(why);
  } catch (const EJsonRpcResponseError& e) {
    EXPECT_EQ(e.ErrorCode(), -32603);
    EXPECT_EQ(e.Message(), "Cannot resolve element `U.Z`");
  } catch (...) {
    ADD_FAILURE() << client_message(why);
  }

  const scripted::ScriptedServerRecord record = s.Finish();
  EXPECT_TRUE(record.Errors.empty()) << record.Errors.front();
  // Id 4 went to the enclosing element. The call cancelled beforehand used up no id, or the last
  // structure request would not be 5.
  EXPECT_EQ(client_ids_of(record, "lumenar/structure"), (std::vector<std::string>{"2", "3", "5"}));
  // One entry means one cancellation: the token cancelled before its call sent none.
  EXPECT_EQ(client_params_of(record, "$/cancelRequest"), (std::vector<std::string>{R"({"id":"4"})"}));
}

// The server aborts after reading "initialize". Start must report that once and return, and the
// client must stay usable enough for later calls to fail in an orderly way.
TEST(LumenarClient, ServerThatDiesDuringInitialize) {
  jsonrpc_test::LogCapture log;
  // No handshake script here, because the server must never answer "initialize".
  ClientSession s({"expect initialize", "crash"});
  s.client->Start();  // returns
  ASSERT_EQ(s.reported.size(), 1u);
  EXPECT_NE(s.client->LanguageClient(), nullptr) << "the client stays";
  try {
    std::rethrow_exception(s.reported[0]);
  } catch (const extension::base::EAggregateException& e) {
    // The waiting request ends with a single cause, wrapped in the aggregate raised by GetResult.
    ASSERT_EQ(e.InnerExceptionCount(), 1u);
    EXPECT_TRUE(client_is_pipe_error(e.InnerExceptions(0))) << client_message(e.InnerExceptions(0));
  } catch (...) {
    ADD_FAILURE() << client_message(s.reported[0]);
  }
  // Later requests fail with the pipe error.
  TDocProvider provider(s.client.get());
  // The process is already gone, so this request has to fail by itself and not wait for an answer.
  auto later_task = provider.GetStructure(TTextDocumentIdentifier{"file:///u.pas"}, {});
  const std::exception_ptr later = client_failure(later_task);
  EXPECT_TRUE(later_task->GetIsFaulted()) << static_cast<int>(later_task->GetStatus());
  EXPECT_TRUE(client_is_pipe_error(later)) << client_message(later);
  // Shutdown and Exit of a dead server return.
  s.client.reset();
  // The server ended through its own abort, not through the client's shutdown.
  EXPECT_EQ(s.server.WaitForExit().Exit, "SIGABRT");
}

// Requests sent from worker threads while the main thread closes the
// provider and frees the client: each ends answered or with "Pipe closed.",
// none reaches the freed client (the sanitizers watch).
TEST(LumenarClient, WorkerRequestsRacingTheProvidersClose) {
  jsonrpc_test::LogCapture log;
  std::vector<std::string> script = scripted::HandshakeScript();
  // The number of requests is not known in advance, so a fixed sequence of "expect" lines would
  // not do.
  script.push_back("serve []");
  ClientSession s(script);
  s.client->Start();
  ASSERT_TRUE(s.reported.empty());
  auto provider = std::make_shared<TDocProvider>(s.client.get());
  // The workers send until the client is gone (at most 500 each), so that
  // sends overlap the close and the client's end.
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  // Guards `tasks`, which the four workers fill together.
  std::mutex lock;
  std::vector<std::shared_ptr<extension::base::ITask<std::vector<TDocumentStructureNode>>>> tasks;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 500 && !stop.load(); ++i) {
        auto task = provider->GetStructure(TTextDocumentIdentifier{"file:///u.pas"}, {});
        // Taken only after the request was made; locking around the call would run the sends one
        // at a time and weaken the race.
        std::lock_guard guard(lock);
        tasks.push_back(std::move(task));
      }
    });
  }
  go = true;
  // Lets some requests get under way before the provider closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The provider was made from a plain pointer to the client, so it is closed before the client is
  // freed.
  provider->Close();
  s.client.reset();
  // Set only after the client is gone, so that the workers may still be sending during the whole
  // teardown.
  stop = true;
  // After the joins no worker touches `tasks`, so the checks below read it without the lock.
  for (auto& worker : workers) worker.join();
  // With no task at all, the loop below would pass without checking anything.
  ASSERT_FALSE(tasks.empty());
  for (const auto& task : tasks) {
    const std::exception_ptr failure = client_failure(task);
    // No failure means the request was answered before the close, which is just as acceptable.
    if (failure == nullptr) continue;
    EXPECT_EQ(client_message(failure), "Pipe closed.");
  }
}

// The race above made certain: a worker's request is held at its send (in
// the connection's before-send hook, on the worker's own thread) while the
// main thread closes the provider and frees the client, then goes on. It
// fails "Pipe closed." and touches nothing that was freed.
TEST(LumenarClient, ARequestHeldAtItsSendWhileTheClientGoesFailsPipeClosed) {
  jsonrpc_test::LogCapture log;
  ClientSession s(client_script({"serve []"}));
  s.client->Start();
  ASSERT_TRUE(s.reported.empty());
  auto provider = std::make_shared<TDocProvider>(s.client.get());
  std::mutex lock;
  std::condition_variable changed;
  std::thread::id worker_id;
  bool held = false;
  bool released = false;
  // The hook captures locals by reference, so they have to outlive the worker's send; the join
  // below ensures this.
  s.client->LanguageClient()->Connection().SetOnBeforeSend([&] {
    std::unique_lock guard(lock);
    // Holds only the first send of the worker. Sends from other threads pass, including those the
    // main thread makes while freeing the client; holding one of them could block the test for
    // good.
    if (held || std::this_thread::get_id() != worker_id) return;
    held = true;
    changed.notify_all();
    // Waiting gives up the lock, which lets the main thread see `held` and later set `released`.
    // The predicate also covers spurious wake-ups.
    changed.wait(guard, [&] { return released; });
  });
  std::shared_ptr<extension::base::ITask<std::vector<TDocumentStructureNode>>> task;
  std::thread worker([&] {
    {
      // The id is stored before the request is made, so the hook is sure to recognise this thread.
      std::lock_guard guard(lock);
      worker_id = std::this_thread::get_id();
    }
    task = provider->GetStructure(TTextDocumentIdentifier{"file:///u.pas"}, {});
  });
  {
    // Past this point the worker is known to be inside its send, so the close and the release
    // below happen in the middle of it.
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return held; });
  }
  provider->Close();
  // Frees the client while the worker still stands in the hook; the connection has to stay valid
  // for it until the send returns.
  s.client.reset();
  {
    std::lock_guard guard(lock);
    released = true;
  }
  changed.notify_all();
  // `task` is written by the worker without a lock, so it may be read only after the join.
  worker.join();
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(client_message(client_failure(task)), "Pipe closed.");
}

// The server completes the handshake and then stops reacting. Freeing the client has to return all
// the same, with the timeout logged.
TEST(LumenarClient, WedgedServerDoesNotHoldTheHost) {
  jsonrpc_test::LogCapture log;
  ClientSession s(client_script({"ignore-input"}));
  s.client->Start();
  ASSERT_TRUE(s.reported.empty()) << client_message(s.reported.front());
  // Replaces the default of 10000 ms. The bound applies to each wait, so Shutdown and Exit
  // together wait at most 400 ms, plus the 100 ms pause in Exit.
  s.client->LanguageClient()->LifecycleWaitMs = 200;
  s.client.reset();  // returns although nothing answers
  EXPECT_TRUE(log.Has(TLogLevel::Error, "Shutdown not answered within 200 ms; closing the connection"));
  // The job of the factory ends the server.
  s.factory.reset();
  // The wait is bounded to 2000 ms. A recorded end would mean the server had finished by itself.
  EXPECT_FALSE(s.server.WaitForExit(2000).Exit.has_value()) << "killed, so it recorded no end";
}

// Covers failures that occur before a client exists: a program that cannot be started, a launcher
// without a factory and a client without a connection.
TEST(LumenarClient, StartAndLaunchFailures) {
  extension::base::TMainThreadRegistration main_thread;
  platform::ide::FakeIde ide;
  TPipeJsonRpcConnectionFactory factory;
  TLumenarClient missing(std::make_shared<TLanguageServerLauncher>(&factory),
                         TServerCommandLine{"/nonexistent/lumenar", {"server", "-v"}}, {}, ide, ide.Disk());
  // The launch lies outside the try block in Start, so the error arrives here directly and does
  // not go through the exception handler.
  EXPECT_THROW(missing.Start(), extension::base::EOSError);
  // The assignment never took place, so the destructor of `missing` finds no server to shut down.
  EXPECT_EQ(missing.LanguageClient(), nullptr);

  TLanguageServerLauncher no_factory(nullptr);
  try {
    // The factory is checked first, so the program "x" is never looked up.
    no_factory.Launch(TServerCommandLine{"x", {}});
    ADD_FAILURE() << "launched";
  } catch (const extension::base::EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "TLanguageServerLauncher.Factory must not be nil.");
  }
  try {
    TLanguageClient client(nullptr);
    ADD_FAILURE() << "made";
  } catch (const extension::base::EArgumentNilException& e) {
    EXPECT_EQ(e.Message(), "connection");
  }
}

TEST(LumenarClient, ServerCommandLineByLogLevel) {
  using extension::base::TLogLevel;
  const std::vector<std::string> plain{"server", "-v"};
  // The blank in the file name has to stay inside one argument; a joined command line would split
  // it.
  const std::string log = "/home/u/.local/share/Tarnwell/Lumenar/6.0/Logs/lumenar server.log";
  EXPECT_EQ(CreateServerCommandLine("/opt/l/bin/lumenar", log, TLogLevel::Off).Arguments, plain);
  // One row for each level above Off, which ties the enumerators to the order of the word table.
  const struct {
    TLogLevel level;
    const char* word;
  } rows[] = {{TLogLevel::Error, "error"}, {TLogLevel::Warn, "warn"}, {TLogLevel::Info, "info"},
              {TLogLevel::Debug, "debug"}, {TLogLevel::Trace, "trace"}};
  for (const auto& row : rows) {
    const TServerCommandLine line = CreateServerCommandLine("/opt/l/bin/lumenar", log, row.level);
    EXPECT_EQ(line.Program, "/opt/l/bin/lumenar");
    EXPECT_EQ(line.Arguments, (std::vector<std::string>{"server", "-v", "--log-file", log, "--log-level", row.word}))
        << row.word;
  }
}

TEST(LumenarClient, ProjectGroupWithoutGroupIsNotSent) {
  // Just one notification is expected before the shutdown lines. If the empty group were sent too,
  // the second one would arrive where "shutdown" is expected.
  std::vector<std::string> rest{"expect tarnwell/workspace/didOpenProjectGroup"};
  for (const std::string& line : scripted::ShutdownScript()) rest.push_back(line);
  ClientSession s(client_script(rest));
  s.client->Start();
  ASSERT_TRUE(s.reported.empty());
  jsonrpc_test::LogCapture log;
  // Sending without a URI gives a null task rather than a failed one, which tells callers that
  // nothing was written.
  EXPECT_EQ(SendDidOpenProjectGroup(s.client->LanguageClient()->Connection(), TProjectGroupInfo{}, std::nullopt),
            nullptr);
  EXPECT_TRUE(log.Has(TLogLevel::Warn, "No project group to send"));
  auto sent = SendDidOpenProjectGroup(s.client->LanguageClient()->Connection(),
                                      TProjectGroupInfo{"G", "file:///w/G.groupproj", {}, {}}, std::nullopt);
  ASSERT_NE(sent, nullptr);
  // Waits for the write and surfaces any failure here, before the session is shut down.
  sent->Wait();
  const scripted::ScriptedServerRecord record = s.Finish();
  // Empty lists are written as [] and the missing active project as null; neither member is left
  // out.
  EXPECT_EQ(client_params_of(record, "tarnwell/workspace/didOpenProjectGroup"),
            (std::vector<std::string>{
                R"({"projectGroup":{"name":"G","uri":"file:///w/G.groupproj","projects":[],"dependencies":[]},"activeProject":null})"}));
}

}  // namespace lsp_client_test
