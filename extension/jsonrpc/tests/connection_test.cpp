/*
 * Runs a JSON-RPC connection against a scripted server process and checks both ends: what the
 * caller's tasks yield, and which bodies the server recorded. A test gives its script steps to a
 * ConnectionSession, sends or receives through the connection, and reads the record with End,
 * which closes the connection first. Tests that install handlers or callbacks create the session
 * without listening and call Listen once those are in place. Where the order of events matters,
 * WaitForRecord holds the test until the server has seen enough. Failures are compared as text,
 * through connection_failure.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/tests/jsonrpc_test_support.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"

namespace connection_test {

using namespace extension::jsonrpc;
using extension::base::EAggregateException;
using extension::base::ITask;
using extension::base::TLogLevel;
using extension::base::TValue;
using scripted::ScriptedServer;

// The scripted server behind a connection that knows the protocol's
// methods, listening.
struct ConnectionSession {
  // Members are destroyed in reverse order, so the connection goes before the factory that made it
  // and before the server object whose arguments it was started with.
  ScriptedServer server;
  TPipeJsonRpcConnectionFactory factory;
  std::unique_ptr<TJsonRpcConnection> connection;

  // Pass false for `listen` when handlers, callbacks or further descriptors must be in place
  // before the first incoming message is read; the test then calls Listen itself.
  explicit ConnectionSession(const std::vector<std::string>& script, bool listen = true) : server(script) {
    connection = factory.CreateConnection(scripted::ScriptedServerPath(), server.Arguments());
    // Comes before Listen because arriving messages are read with the types of the registered
    // descriptors.
    connection->RegisterProtocols<TLanguageServerProtocols>();
    if (listen) connection->Listen();
  }
  // The server's record once it has ended, after the connection closed.
  scripted::ScriptedServerRecord End() {
    // Closing comes first: a script such as "serve []" has no step of its own that ends the
    // server, so waiting with the connection still open could last.
    connection->Close();
    return server.WaitForExit();
  }
};

// The query is written into the request body, so tests use it as a label to tell requests apart in
// the server's record. The returned task yields the answer already read as symbols.
std::shared_ptr<ITask<std::vector<TSymbolInfo>>> connection_symbols(TJsonRpcConnection& c, const std::string& query,
                                                                    extension::base::TCancellationToken token = {}) {
  return c.SendRequestAsync<TWorkspaceSymbolParams, std::vector<TSymbolInfo>>(
      DescriptorOf<TWorkspaceSymbolRequestType>(), TWorkspaceSymbolParams{query}, token);
}

// The failure a task ended with, as "Class: message" (a request that still
// waits after 20 s is a failure too).
template <class T>
std::string connection_failure(const std::shared_ptr<ITask<T>>& task) {
  // Wait and GetResult both stand inside the try, since a failed task reports through an aggregate
  // from either. Its first inner exception is thrown again to get at the real class. An inner
  // exception of a type not caught here leaves the function.
  try {
    if (!task->Wait(20000)) return "still waiting";
    task->GetResult();
    return "no failure";
  } catch (const EAggregateException& e) {
    try {
      // The response error has a handler of its own, ahead of the general one, because its text
      // includes the code: code -32601 with message "x" gives "EJsonRpcResponseError: -32601 x".
      std::rethrow_exception(e.InnerExceptions(0));
    } catch (const EJsonRpcResponseError& x) {
      return std::string(x.ClassName()) + ": " + std::to_string(x.ErrorCode()) + " " + x.Message();
    } catch (const extension::base::Exception& x) {
      return std::string(x.ClassName()) + ": " + x.Message();
    }
  }
}

TEST(Connection, RequestsGetIdsAndTheirAnswers) {
  jsonrpc_test::LogCapture log(TLogLevel::Error);
  ConnectionSession s({
      "expect workspace/symbol",
      R"(reply [{"name":"TFoo","kind":5,"location":{"uri":"file:///a.pas","range":{"start":{"line":0,"character":2},"end":{"line":0,"character":5}}}}])",
      "expect workspace/symbol",
      // Answered with the id as a number.
      R"(send {"jsonrpc":"2.0","id":2,"result":[]})",
      "expect textDocument/hover",
      "error -32601 Method not found: textDocument/hover",
      "expect shutdown",
      "sleep 100",
      "reply null",
  });
  auto first = connection_symbols(*s.connection, "TFoo");
  const std::vector<TSymbolInfo> found = first->GetResult();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, "TFoo");
  EXPECT_EQ(found[0].Location.Range.fStartPos.fLine, 1);
  EXPECT_EQ(found[0].Location.Range.fEndPos.fCharIndex, 5);
  // This request went out with the id "2" as a string, and the script answers with the number 2;
  // both must count as the same id.
  EXPECT_TRUE(connection_symbols(*s.connection, "")->GetResult().empty());
  auto hover = s.connection->SendRequestAsync<TTextDocumentPositionParams, std::optional<THover>>(
      DescriptorOf<THoverRequestType>(), TTextDocumentPositionParams{}, {});
  EXPECT_EQ(connection_failure(hover), "EJsonRpcResponseError: -32601 Method not found: textDocument/hover");
  // A late answer to a request without result: nothing to read.
  auto shutdown = s.connection->SendRequestAsync(DescriptorOf<TShutdownRequestType>(), {});
  EXPECT_TRUE(shutdown->GetResult().IsEmpty());

  const scripted::ScriptedServerRecord record = s.End();
  // The streamed Errors[0] is evaluated only when the check fails, and then the list has at least
  // one entry.
  EXPECT_TRUE(record.Errors.empty()) << record.Errors[0];
  ASSERT_EQ(record.Received.size(), 4u);
  // Ids are strings counted up from "1" in the order of sending, so the hover request has "3" and
  // the shutdown below "4".
  EXPECT_EQ(record.Received[0], jsonrpc_test::Wire(R"({"id":"1","method":"workspace/symbol","params":{"query":"TFoo"},"jsonrpc":"2.0"})"));
  EXPECT_EQ(record.Received[1], jsonrpc_test::Wire(R"({"id":"2","method":"workspace/symbol","params":{"query":""},"jsonrpc":"2.0"})"));
  // A request without params has no "params" member at all, rather than a null one.
  EXPECT_EQ(record.Received[3], jsonrpc_test::Wire(R"({"id":"4","method":"shutdown","jsonrpc":"2.0"})"));
  // The error answer to the hover request belongs to its caller, so it must not appear in the
  // error log as well.
  EXPECT_EQ(log.Messages(TLogLevel::Error), std::vector<std::string>{});
}

TEST(Connection, UnregisteredMethodRaisesAndWritesNothing) {
  ConnectionSession s({});
  // Invalid handles are enough here, because the missing contract has to be noticed before
  // anything is written.
  TJsonRpcConnection bare(-1, -1);  // no contracts at all
  try {
    // The exception must come out of the call itself and not through the returned task, which is
    // why nothing waits here.
    connection_symbols(bare, "x");
    ADD_FAILURE() << "sent";
  } catch (const extension::base::EArgumentException& e) {
    EXPECT_EQ(e.Message(), R"(No contract for the method: "workspace/symbol")");
  }
  class TUnknownRequestType final : public TRequestType<> {
   public:
    std::string_view Method() const override { return "test/unknown"; }
  };
  // This connection does know the protocol's methods, so the check is made per method and not just
  // for an empty table.
  EXPECT_THROW(s.connection->SendRequestAsync(DescriptorOf<TUnknownRequestType>(), {}),
               extension::base::EArgumentException);
  const auto record = s.End();
  EXPECT_TRUE(record.Received.empty());
  EXPECT_EQ(record.Exit, "0");
}

// Covers three ways to lose the server: killed by the test, crashing by itself 50 ms after the
// request, and closing its output while the process lives on. The last row shows that the end of
// the output is enough, without the process ending.
TEST(Connection, AServerThatGoesAwayFailsWaitingRequests) {
  struct Row {
    const char* name;
    std::vector<std::string> script;
    bool kill;
  };
  const Row rows[] = {
      {"killed", {"expect workspace/symbol", "ignore-input"}, true},
      {"crashed", {"expect workspace/symbol", "sleep 50", "crash"}, false},
      {"output closed", {"expect workspace/symbol", "close-output", "ignore-input"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConnectionSession s(row.script);
    auto waiting = connection_symbols(*s.connection, "x");
    if (row.kill) {
      // The kill waits until the request is on record, so the request is certainly sent and
      // unanswered when the server dies.
      const auto record = s.server.WaitForRecord([](const auto& r) { return !r.Received.empty(); });
      // A pid of 0 or below would make kill signal a whole group of processes, the test's own
      // among them, so the test stops here instead.
      ASSERT_GT(record.Pid, 0);
      ::kill(static_cast<pid_t>(record.Pid), SIGKILL);
    }
    EXPECT_EQ(connection_failure(waiting), "EJsonRpcException: Pipe closed.");
    // No later request waits either.
    auto later = connection_symbols(*s.connection, "y");
    // No answer can arrive any more, so the connection has to remember that the pipe closed;
    // otherwise this would end as "still waiting".
    EXPECT_EQ(connection_failure(later), "EJsonRpcException: Pipe closed.");
  }
}

TEST(Connection, ACancelledTokenSendsOneCancelRequestAndTheAnswerStillComes) {
  ConnectionSession s({
      "expect workspace/symbol",
      "expect $/cancelRequest",
      "sleep 50",
      R"(send {"jsonrpc":"2.0","id":"1","result":[{"name":"late"}]})",
  }, false);
  // Atomic because the callback may run on another thread than the one that reads the count.
  std::atomic<int> cancels{0};
  TJsonRpcConnection* connection = s.connection.get();
  // The message that tells the server about the cancellation is sent by this callback, which gets
  // the id of the cancelled request. Without it the script's second step would have nothing to
  // expect.
  s.connection->SetOnCancelRequest([&, connection](const TRequestId& id) {
    ++cancels;
    connection->SendNotificationAsync(DescriptorOf<TCancelRequestNotificationType>(), TCancelParams{id});
  });
  s.connection->Listen();
  auto source = extension::base::TCancellationTokenSource::Create();
  auto request = connection_symbols(*s.connection, "x", source->GetToken());
  // Cancelling before the request was written would end the task without sending it, as in
  // ARequestCancelledBeforeItRanHoldsNoLaterWrite; the wait rules that case out.
  s.server.WaitForRecord([](const auto& r) { return !r.Received.empty(); });
  source->Cancel();
  // The caller's token cancelled the typed task's start only if it had not
  // started yet; here it had, so the answer is its value.
  const std::vector<TSymbolInfo> answer = request->GetResult();
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].Name, "late");
  EXPECT_EQ(cancels.load(), 1);
  const auto record = s.End();
  EXPECT_TRUE(record.Errors.empty());
  ASSERT_EQ(record.Received.size(), 2u);
  // The cancel params carry the id in the same string form as the request itself, so that the
  // server can match the two.
  EXPECT_EQ(record.Received[1], jsonrpc_test::Wire(R"({"method":"$/cancelRequest","params":{"id":"1"},"jsonrpc":"2.0"})"));
}

TEST(Connection, IncomingMessagesWithoutHandlers) {
  jsonrpc_test::LogCapture log(TLogLevel::Error);
  ConnectionSession s({
      R"(send {"jsonrpc":"2.0","id":5,"method":"client/registerCapability","params":{"registrations":[]}})",
      "expect-response",
      R"(send {"jsonrpc":"2.0","method":"$/logTrace","params":{"message":"hello"}})",
  });
  const auto record = s.server.WaitForRecord([](const auto& r) { return !r.Received.empty(); });
  ASSERT_EQ(record.Received.size(), 1u);
  // The id arrived as the number 5 and goes back as the string "5"; the answer names the method
  // that has no handler.
  EXPECT_EQ(record.Received[0],
            jsonrpc_test::Wire(R"({"id":"5","error":{"code":-32601,"message":"The method \"client/registerCapability\" does not exist / is not available."},"jsonrpc":"2.0"})"));
  // A notification has no id to answer to, so the log is the only trace. It is sent after the
  // response was recorded, hence a wait rather than an immediate look.
  EXPECT_TRUE(log.WaitFor(TLogLevel::Error, R"(Notification method "$/logTrace" not found.)"));
  EXPECT_TRUE(s.End().Errors.empty());
}

TEST(Connection, BodiesThatAreNoMessageGetTheParseErrorFrame) {
  // This body has spaces after its colons and commas, so it is compared as it stands, without
  // Wire; the size check guards the literal against accidental edits.
  const std::string parse_error = R"({"jsonrpc": "2.0", "error": {"code": -32700, "message": "Parse error"}, "id": null})";
  ASSERT_EQ(parse_error.size(), 83u);
  jsonrpc_test::LogCapture log(TLogLevel::Error);
  // Three kinds of bad body: broken JSON, an array, and a bare number. The array is refused
  // although its element alone would be a valid message. The first frame's length is right
  // ("{oops:1" is 7 bytes), so only the body is at fault and the next frame starts at the right
  // place.
  ConnectionSession s({
      R"(raw Content-Length: 7\r\n\r\n{oops:1)",
      "read",
      R"(send [{"jsonrpc":"2.0","method":"exit"}])",
      "read",
      "send 42",
      "read",
      // The connection goes on: a request after all that is answered.
      "expect workspace/symbol",
      "reply []",
  });
  // Each "read" step takes one incoming message. Sending the request before the three error frames
  // are recorded could let a "read" take it, and the "expect" step would then miss it.
  s.server.WaitForRecord([](const auto& r) { return r.Received.size() == 3; });
  EXPECT_TRUE(connection_symbols(*s.connection, "after")->GetResult().empty());
  const auto record = s.End();
  EXPECT_TRUE(record.Errors.empty()) << record.Errors[0];
  ASSERT_EQ(record.Received.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(record.Received[i], parse_error) << i;
  EXPECT_EQ(log.Messages(TLogLevel::Error), (std::vector<std::string>{"Parse error.", "Parse error.", "Parse error."}));
}

TEST(Connection, AnswersThatCannotBeMatchedOrRead) {
  jsonrpc_test::LogCapture log(TLogLevel::Error);
  ConnectionSession s({
      // 1: answered twice; the second is dropped.
      "expect workspace/symbol",
      "reply []",
      "reply [{\"name\":\"again\"}]",
      // 2: an answer to an id never sent first, then its own.
      "expect workspace/symbol",
      R"(send {"jsonrpc":"2.0","id":"99","result":[]})",
      "reply [{\"name\":\"mine\"}]",
      // 3: a result that does not fit fails the request.
      "expect workspace/symbol",
      R"(reply {"name":"not an array"})",
      // 4: an error without id fails the one waiting request.
      "expect workspace/symbol",
      R"(send {"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})",
  });
  // Each request is finished before the next is sent. That keeps the ids in step with the script's
  // numbering and leaves just one request waiting when the error without id arrives in step 4.
  EXPECT_TRUE(connection_symbols(*s.connection, "1")->GetResult().empty());
  auto second = connection_symbols(*s.connection, "2");
  // The answer with id "99" comes first on the wire; getting "mine" shows that it neither ended
  // this request nor stopped the listener.
  const auto mine = second->GetResult();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].Name, "mine");
  // An object where an array is expected fails this request alone, and the message quotes its id;
  // the request after it still works.
  EXPECT_EQ(connection_failure(connection_symbols(*s.connection, "3")),
            R"(EJsonRpcException: Cannot read the answer to the request "3": Deserialize error.)");
  // With a single request waiting there is no doubt whom an error without id concerns, so it
  // becomes that request's failure.
  EXPECT_EQ(connection_failure(connection_symbols(*s.connection, "4")),
            "EJsonRpcResponseError: -32600 Invalid request");
  s.End();
  const std::vector<std::string> errors = log.Messages(TLogLevel::Error);
  auto logged = [&](const std::string& m) { return std::find(errors.begin(), errors.end(), m) != errors.end(); };
  // Where the second answer is dropped depends on how far the first one's
  // request has ended.
  EXPECT_TRUE(logged("Second response to the request 1 dropped.") ||
              logged("Response to the request 1, which no longer waits, dropped.") ||
              logged(R"(Listen error: Received a response to the unknown request id "1".)"))
      << ::testing::PrintToString(errors);
  EXPECT_TRUE(logged(R"(Listen error: Received a response to the unknown request id "99".)"));
  EXPECT_TRUE(logged("Deserialize message error."));
}

TEST(Connection, AnErrorWithoutIdIsDroppedWhenSeveralWait) {
  jsonrpc_test::LogCapture log(TLogLevel::Error);
  // The two "expect" steps hold the error back until both requests have reached the server, so it
  // cannot be assigned to either. The real answers then come in reverse order, "2" before "1", and
  // must be matched by id.
  ConnectionSession s({
      "expect workspace/symbol",
      "expect workspace/symbol",
      R"(send {"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
      R"(send {"jsonrpc":"2.0","id":"2","result":[]})",
      R"(send {"jsonrpc":"2.0","id":"1","result":[]})",
  });
  auto one = connection_symbols(*s.connection, "1");
  auto two = connection_symbols(*s.connection, "2");
  EXPECT_TRUE(one->GetResult().empty());
  EXPECT_TRUE(two->GetResult().empty());
  s.End();
  // With no request to fail, the error is still logged with its code and message.
  EXPECT_TRUE(log.Has(TLogLevel::Error, "response error: code: -32700 message Parse error"));
}

TEST(Connection, CloseWakesTheListenerAndBothThreadsEnd) {
  ConnectionSession s({"read", "ignore-input"});
  auto waiting = connection_symbols(*s.connection, "x");
  // Makes sure the request has been written and is waiting for an answer when Close runs.
  s.server.WaitForRecord([](const auto& r) { return !r.Received.empty(); });
  // The listener is blocked in a read of a server that says nothing.
  auto closing = std::async(std::launch::async, [&] {
    s.connection->Close();
    // A second Close must do no harm.
    s.connection->Close();
    s.connection.reset();  // waits for the listener and the worker
  });
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Close or the threads hang";
  // The task is shared, so it can still be read after the connection is gone; Close or the
  // teardown must have ended it.
  EXPECT_EQ(connection_failure(waiting), "EJsonRpcException: Pipe closed.");
}

TEST(Connection, IncomingRequestsWithHandlers) {
  ConnectionSession s({
      R"(send {"jsonrpc":"2.0","id":"10","method":"test/echo","params":{"query":"hi"}})",
      "expect-response",
      R"(send {"jsonrpc":"2.0","id":"11","method":"test/slow"})",
      // A cancellation that comes before the handler has started is lost.
      "sleep 300",
      R"(send {"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":"11"}})",
      "expect-response",
      R"(send {"jsonrpc":"2.0","id":"12","method":"test/fail"})",
      "expect-response",
  }, false);
  class TEchoRequestType final : public TRequestType<TWorkspaceSymbolParams, TWorkspaceSymbolParams> {
   public:
    std::string_view Method() const override { return "test/echo"; }
  };
  // Lets the params of "test/echo" arrive boxed as TWorkspaceSymbolParams, which the handler's
  // AsType relies on. The other two methods have no descriptor here; they come without params and
  // their handlers ignore them.
  s.connection->RegisterProtocol(DescriptorOf<TEchoRequestType>());
  s.connection->SetRequestHandler("test/echo", [](const TValue& params, extension::base::TCancellationToken) {
    return TValue(params.AsType<TWorkspaceSymbolParams>());
  });
  s.connection->SetRequestHandler("test/slow", [](const TValue&, extension::base::TCancellationToken token) {
    // Returns only once the token is cancelled. The value 1 below must then be discarded, since
    // the expected answer is the -32800 error.
    jsonrpc_test::WaitUntil([&] { return token.IsCancellationRequested(); });
    return TValue(1);
  });
  s.connection->SetRequestHandler("test/fail", [](const TValue&, extension::base::TCancellationToken) -> TValue {
    // Code, message and data of this exception become the "error" member of the answer.
    throw EJsonRpcResponseError(-32001, "no luck", TValue(std::string("why")));
  });
  // Tells the connection which incoming message is a cancellation and of which request. Returning
  // false marks the message as an ordinary one; true requires that `id` has been set.
  s.connection->SetOnIsCancelRequestMessage([](const TJsonRpcMessage& m, TRequestId& id) {
    const auto* note = dynamic_cast<const TNotificationMessage*>(&m);
    if (note == nullptr || note->Method != "$/cancelRequest") return false;
    // The params can be unboxed as TCancelParams because the session registered the protocol's
    // methods, "$/cancelRequest" among them.
    id = note->Params.AsType<TCancelParams>().Id;
    return true;
  });
  s.connection->Listen();
  const auto record = s.server.WaitForRecord([](const auto& r) { return r.Received.size() == 3; });
  ASSERT_EQ(record.Received.size(), 3u);
  // A successful answer carries "error":null beside its result, while the two failures below have
  // no "result" member.
  EXPECT_EQ(record.Received[0], jsonrpc_test::Wire(R"({"id":"10","result":{"query":"hi"},"error":null,"jsonrpc":"2.0"})"));
  EXPECT_EQ(record.Received[1], R"({"id":"11","error":{"code":-32800,"message":"Operation canceled"},"jsonrpc":"2.0"})");
  EXPECT_EQ(record.Received[2], jsonrpc_test::Wire(R"({"id":"12","error":{"code":-32001,"message":"no luck","data":"why"},"jsonrpc":"2.0"})"));
  EXPECT_TRUE(s.End().Errors.empty());
}

TEST(Connection, BeforeSendRunsForEveryOutgoingMessage) {
  ConnectionSession s({"expect workspace/symbol", "reply []", "expect exit"}, false);
  std::atomic<int> before{0};
  // Set before Listen and counted atomically, since the callback also runs on the tasks that send.
  s.connection->SetOnBeforeSend([&] { ++before; });
  s.connection->Listen();
  // A typed request raises it on the caller's thread and again on its task.
  connection_symbols(*s.connection, "x")->GetResult();
  EXPECT_EQ(before.load(), 2);
  s.connection->SendNotificationAsync(DescriptorOf<TExitNotificationType>())->Wait();
  // A notification raises it once, so the two from the request become three. The Wait above makes
  // sure the send is over before the count is read.
  EXPECT_EQ(before.load(), 3);
  const auto record = s.End();
  EXPECT_TRUE(record.Errors.empty());
  EXPECT_EQ(record.Received.back(), R"({"method":"exit","jsonrpc":"2.0"})");
}

TEST(Connection, ConcurrentRequestsEachGetTheirOwnAnswer) {
  // The server answers with the params it was sent, so an answer handed to the wrong task shows up
  // as a foreign query.
  ConnectionSession s({"serve $PARAMS"}, false);
  class TEchoQueryType final : public TRequestType<TWorkspaceSymbolParams, TWorkspaceSymbolParams> {
   public:
    std::string_view Method() const override { return "test/echo"; }
  };
  s.connection->RegisterProtocol(DescriptorOf<TEchoQueryType>());
  s.connection->Listen();
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  // Each thread writes to its own element only, so no lock is needed; the lists are read after the
  // joins.
  std::vector<std::string> wrong[kThreads];
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest may be captured by
    // reference, since the threads are joined before those objects end.
    senders.emplace_back([&, t] {
      std::vector<std::shared_ptr<ITask<TWorkspaceSymbolParams>>> tasks;
      // All 40 requests are sent before the first is awaited, so as many as 240 can be open at
      // once over the six threads.
      for (int i = 0; i < kEach; ++i) {
        tasks.push_back(s.connection->SendRequestAsync<TWorkspaceSymbolParams, TWorkspaceSymbolParams>(
            DescriptorOf<TEchoQueryType>(), TWorkspaceSymbolParams{std::to_string(t) + "/" + std::to_string(i)}));
      }
      for (int i = 0; i < kEach; ++i) {
        const std::string want = std::to_string(t) + "/" + std::to_string(i);
        // Waits for the task and turns a failure into text. Calling GetResult directly on a failed
        // task would throw out of the thread function and end the whole program.
        const std::string failure = connection_failure(tasks[i]);
        if (failure != "no failure") {
          wrong[t].push_back(want + ": " + failure);
        } else if (tasks[i]->GetResult().Query != want) {
          wrong[t].push_back(want + " got " + tasks[i]->GetResult().Query);
        }
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], std::vector<std::string>{}) << t;
  const auto record = s.End();
  // 6 threads times 40 requests makes 240 bodies, none lost and none sent twice.
  EXPECT_EQ(record.Received.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(Connection, MessagesLeaveInTheOrderTheyWereSent) {
  // Each send's write runs on a task of its own; the wire still keeps the
  // order of the sends (a change must reach the server before the request
  // that follows it).
  ConnectionSession s({"serve []"});
  std::vector<std::string> sent;
  std::vector<std::shared_ptr<ITask<TValue>>> notes;
  std::vector<std::shared_ptr<ITask<std::vector<TSymbolInfo>>>> requests;
  for (int i = 0; i < 120; ++i) {
    const std::string name = "m" + std::to_string(i);
    sent.push_back(name);
    // Every tenth message is a request (i = 9, 19, ... 119), giving 12 requests among 108
    // notifications, so the order is checked across both kinds.
    if (i % 10 == 9) {
      requests.push_back(connection_symbols(*s.connection, name));
    } else {
      // The cancel id serves only as a place for the name; no request has an id such as "m0".
      notes.push_back(s.connection->SendNotificationAsync(DescriptorOf<TCancelRequestNotificationType>(),
                                                          TCancelParams{name}));
    }
  }
  // Waits for the writes before End closes the connection, which could otherwise cut off messages
  // not yet written.
  for (auto& n : notes) EXPECT_TRUE(n->Wait(20000));
  for (auto& r : requests) EXPECT_EQ(connection_failure(r), "no failure");
  const auto record = s.End();
  std::vector<std::string> received;
  for (const std::string& wire : record.Received) {
    // Looks for a quote, an m and a digit; the digit is needed because "method" starts the same
    // way. For "m17" the substring starts after the opening quote and is 3 long, giving m17. The
    // break keeps it to one name per body.
    for (size_t at = wire.find("\"m"); at != std::string::npos; at = wire.find("\"m", at + 1)) {
      // The cast is needed because isdigit is undefined for negative char values.
      if (at + 2 < wire.size() && std::isdigit(static_cast<unsigned char>(wire[at + 2]))) {
        received.push_back(wire.substr(at + 1, wire.find('"', at + 1) - at - 1));
        break;
      }
    }
  }
  EXPECT_EQ(received, sent);
}

TEST(Connection, ARequestCancelledBeforeItRanHoldsNoLaterWrite) {
  ConnectionSession s({"serve []"});
  auto source = extension::base::TCancellationTokenSource::Create();
  source->Cancel();
  // Cancelled before its task ran: it writes nothing and ends cancelled;
  // the requests sent after it still go out.
  auto cancelled = connection_symbols(*s.connection, "never", source->GetToken());
  auto after = connection_symbols(*s.connection, "after");
  // If the cancelled request kept its turn in the order of writes, this one would never be written
  // and the result would be "still waiting".
  EXPECT_EQ(connection_failure(after), "no failure");
  // A cancelled task counts as ended, so Wait reports true here, and the next check tells
  // cancellation from success.
  EXPECT_TRUE(cancelled->Wait(20000));
  EXPECT_TRUE(cancelled->GetIsCanceled());
  const auto record = s.End();
  // A single body on record, the later request's, shows that the cancelled one wrote nothing.
  ASSERT_EQ(record.Received.size(), 1u);
  EXPECT_NE(record.Received[0].find("\"after\""), std::string::npos);
}

TEST(Connection, WritesToAServerThatIsGone) {
  jsonrpc_test::LogCapture log(TLogLevel::Error);
  ConnectionSession s({"exit 0"});
  // The server must be gone before the first write, so that the writes below meet a pipe without a
  // reader.
  s.server.WaitForExit();
  // The notification fails quietly; a request, and every one after it,
  // fails with "Pipe closed.", never with the descriptor's error.
  s.connection->SendNotificationAsync(DescriptorOf<TExitNotificationType>())->Wait();
  EXPECT_TRUE(log.Has(TLogLevel::Error, "Send notification failed"));
  // Repeated because the first request may meet the broken pipe in its own write while later ones
  // may find the connection already marked as closed; callers must see the same failure in both
  // cases.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(connection_failure(connection_symbols(*s.connection, "x")), "EJsonRpcException: Pipe closed.");
}

}  // namespace connection_test
