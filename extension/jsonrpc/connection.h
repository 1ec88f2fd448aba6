#pragma once
// The extension's end of the JSON-RPC link to the language server. It owns
// the frame reader and writer on the two pipe handles, sends requests and
// notifications as tasks, matches each answer to the request waiting for
// it, lets a waiting request be cancelled through its token and receives
// the server's own requests and notifications.
//
// Threads: a listener reads and parses frames; a message worker handles the
// parsed messages one at a time; each request is written and waited for on
// its own task thread. Every request owns a pending entry, made before it is
// written and removed when it ends; its answer goes to that entry only. A
// waiting request ends with its answer, or with "Pipe closed." once the
// connection is closed or the server is gone: none waits for an answer that
// cannot come.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "extension/base/cancellation.h"
#include "extension/base/exceptions.h"
#include "extension/base/json_serializer.h"
#include "extension/base/threading.h"
#include "extension/jsonrpc/messages.h"
#include "extension/jsonrpc/protocols.h"

namespace extension::jsonrpc {

// A handler of an incoming request: its value is the result.
using TRequestHandler = std::function<base::TValue(const base::TValue& params, base::TCancellationToken token)>;
using TNotificationHandler = std::function<void(const base::TValue& params, base::TCancellationToken token)>;
// Called on a request's task thread when the token of the waiting request
// fires (the request goes on waiting for its answer).
using TCancelRequestEvent = std::function<void(const TRequestId& id)>;
// Called before every outgoing request and notification.
using TBeforeSendEvent = std::function<void()>;
// Called once on the listener thread when the server's output ends (it
// exited or closed it) while the connection was open.
using TPeerGoneEvent = std::function<void()>;
// Consulted on the listener thread for every received message: true (with
// the id) when it asks to cancel an incoming request.
using TIsCancelRequestMessageEvent = std::function<bool(const TJsonRpcMessage& message, TRequestId& id)>;

// A place in the order of a connection's writes (connection.cpp).
struct WriteTurn;

class TJsonRpcConnection {
 public:
  // Takes over both handles; the threads start with Listen.
  TJsonRpcConnection(int readHandle, int writeHandle);
  // Closes, then waits for the listener and the worker to end.
  ~TJsonRpcConnection();
  TJsonRpcConnection(const TJsonRpcConnection&) = delete;
  TJsonRpcConnection& operator=(const TJsonRpcConnection&) = delete;

  // Starts the listener, then the worker (once; again: EInvalidOperation).
  void Listen();
  // Closes both pipes (a read or write blocked in them returns), stops the
  // threads without waiting and fails every waiting request with "Pipe
  // closed.". Later calls do nothing.
  void Close();

  // Null: EArgumentNilException "aType"; an empty method:
  // EArgumentException "aType.Method is empty".
  void RegisterProtocol(TRequestOrNotificationClass aType);
  template <class TProtocols>
    requires std::is_base_of_v<TMessageProtocols, TProtocols>
  void RegisterProtocols() {
    TProtocols::RegisterProtocols([this](TRequestOrNotificationClass aType) { RegisterProtocol(aType); });
  }

  // Handlers and events are set before Listen and the first send.
  void SetRequestHandler(const std::string& method, TRequestHandler handler);
  void SetNotificationHandler(const std::string& method, TNotificationHandler handler);
  void SetOnCancelRequest(TCancelRequestEvent handler);
  void SetOnBeforeSend(TBeforeSendEvent handler);
  void SetOnPeerGone(TPeerGoneEvent handler);
  void SetOnIsCancelRequestMessage(TIsCancelRequestMessageEvent handler);

  // A method without contract raises EArgumentException "No contract for
  // the method: \"%s\"" at once (nothing is written). Otherwise the request
  // gets the next id ("1", "2", ...) and a running task that writes it and
  // waits for its answer: the result (empty when the method's result is not
  // read), or the failure (EJsonRpcResponseError, a cancellation for
  // -32800, "Pipe closed.", the system's error when the write fails).
  std::shared_ptr<base::ITask<base::TValue>> SendRequestAsync(TRequestOrNotificationClass aType, base::TValue params,
                                                              base::TCancellationToken token = {});
  // The typed form: checks the contract and raises OnBeforeSend here, then
  // runs a task (with the
  // caller's token) that sends the untyped request and takes its result as
  // TResult (default TResult when no result was read; EInvalidCast naming
  // both types when it is of another type). The untyped request's failure
  // is the task's own.
  template <class TParams, class TResult>
  std::shared_ptr<base::ITask<TResult>> SendRequestAsync(TRequestOrNotificationClass aType, TParams params,
                                                         base::TCancellationToken token = {});
  // Writes the notification on a task; a write failure is logged ("Send
  // notification failed"), never raised. The value is always empty.
  std::shared_ptr<base::ITask<base::TValue>> SendNotificationAsync(TRequestOrNotificationClass aType,
                                                                   base::TValue params = {});
  void DoBeforeSend();

  struct Core;

 private:
  // What the untyped SendRequestAsync does, on the calling thread: checks
  // the contract, raises OnBeforeSend, writes the request and waits for its
  // answer.
  static base::TValue RequestOn(const std::shared_ptr<Core>& core, TRequestOrNotificationClass aType,
                                base::TValue params, const base::TCancellationToken& token,
                                std::shared_ptr<WriteTurn> turn);
  // A place in the order of writes, taken on the sender's thread: messages
  // leave in the order they were sent, whatever task writes them. A turn
  // that is never used (a task cancelled before it ran) is given up when it
  // goes.
  static std::shared_ptr<WriteTurn> TakeWriteTurn(const std::shared_ptr<Core>& core);
  // Gives the turn up now (at most once), for a send that ends before its
  // write.
  static void ReleaseWriteTurn(const std::shared_ptr<WriteTurn>& turn);
  static void ReleaseWriteTurn(WriteTurn& turn);
  friend struct WriteTurn;
  static void BeforeSendOn(Core& core);
  // Raises at once for a method the connection has no contract for.
  void CheckContract(TRequestOrNotificationClass aType) const;
  static void CheckContractOn(const Core& core, TRequestOrNotificationClass aType);
  [[noreturn]] static void RaiseResultCast(const std::type_info& from, const std::type_info& to);

  std::shared_ptr<Core> core_;
  std::thread listener_;
  std::thread worker_;
};

template <class TParams, class TResult>
std::shared_ptr<base::ITask<TResult>> TJsonRpcConnection::SendRequestAsync(TRequestOrNotificationClass aType,
                                                                           TParams params,
                                                                           base::TCancellationToken token) {
  CheckContract(aType);
  DoBeforeSend();
  std::shared_ptr<Core> core = core_;
  std::shared_ptr<WriteTurn> turn = TakeWriteTurn(core);
  auto task = base::TTask<TResult>::Create(
      [core, aType, params = std::move(params), token, turn = std::move(turn)]() mutable -> TResult {
        // Checked here, not by the task: its turn must be given up whatever
        // happens, and a task that never runs would keep it.
        if (token.IsCancellationRequested()) {
          ReleaseWriteTurn(turn);
          throw base::EOperationCanceled();
        }
        base::TValue boxed;
        if constexpr (!std::is_same_v<TParams, TVoid>) boxed = base::TValue(params);
        // The untyped request, run on this task's thread: its failure is
        // this task's own.
        const base::TValue value = RequestOn(core, aType, std::move(boxed), token, std::move(turn));
        if constexpr (std::is_same_v<TResult, TVoid>) {
          return TVoid{};
        } else {
          if (value.IsEmpty()) return TResult{};
          if (const TResult* typed = value.TryAs<TResult>()) return *typed;
          RaiseResultCast(value.Type(), typeid(TResult));
        }
      });
  task->Start();
  return task;
}

}  // namespace extension::jsonrpc
