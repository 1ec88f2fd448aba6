#include "extension/jsonrpc/connection.h"

#include <cxxabi.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "extension/base/events.h"
#include "extension/base/log.h"
#include "extension/jsonrpc/framing.h"
#include "extension/jsonrpc/message_serializer.h"
#include "support/json/write.h"

namespace extension::jsonrpc {

namespace {

constexpr std::string_view kConnectionLog = "JsonRpc";

// The one reply to a body that is no JSON object (83 bytes, written as is).
constexpr std::string_view kConnectionParseErrorFrame =
    R"({"jsonrpc": "2.0", "error": {"code": -32700, "message": "Parse error"}, "id": null})";
constexpr int32_t kConnectionMethodNotFound = -32601;
constexpr int32_t kConnectionInternalError = -32603;
constexpr int32_t kConnectionRequestCancelled = -32800;

std::string connection_type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return name;
}

// The exception of a failure as the log wants it (null for one that is no
// std::exception).
template <class F>
void connection_with_exception(const std::exception_ptr& e, F&& f) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    f(&x);
  } catch (...) {
    f(nullptr);
  }
}

void connection_log_error(std::string message, const std::exception_ptr& e) {
  if (!base::LogLevelEnabled(base::TLogLevel::Error)) return;
  connection_with_exception(e, [&](const std::exception* x) {
    base::WriteLog(kConnectionLog, base::TLogLevel::Error, std::move(message), x);
  });
}

}  // namespace

// What the connection's threads and its requests' tasks share: it lives as
// long as the longest of them.
struct WriteTurn {
  std::shared_ptr<TJsonRpcConnection::Core> core;
  uint64_t ticket = 0;
  bool used = false;
  ~WriteTurn();
};

struct TJsonRpcConnection::Core {
  // A request this side sent, from before its write until it ends.
  struct Pending {
    TRequestId Id;
    base::TManualResetEvent Done;
    bool Answered = false;     // guarded by PendingLock
    base::TValue Result;       // written before Done is set
    std::exception_ptr Failure;
  };
  // A message for the worker, or the failure of an answer that could not be
  // read, for the request it answers.
  struct Incoming {
    std::unique_ptr<TJsonRpcMessage> Message;
    TRequestId FaultedId;
    std::exception_ptr Fault;
  };

  Core(int read_handle, int write_handle)
      : Serializer(Contracts), Reader(read_handle), Writer(write_handle, &Serializer) {}

  TMethodContracts Contracts;
  TJsonRpcMessageSerializer Serializer;
  TMessageReader Reader;
  TMessageWriter Writer;
  THeaderList HeaderList;  // the listener's

  std::mutex QueueLock;
  std::deque<Incoming> IncomingQueue;
  base::TAutoResetEvent MessageQueuedEvent;
  base::TManualResetEvent ClosedEvent;  // set once, never reset

  std::mutex PendingLock;
  std::unordered_map<TRequestId, std::shared_ptr<Pending>> PendingRequests;
  std::unordered_map<TRequestId, std::shared_ptr<base::ICancellationTokenSource>> IncomingCancellations;

  std::mutex HandlersLock;
  std::unordered_map<std::string, TRequestHandler> RequestHandlers;
  std::unordered_map<std::string, TNotificationHandler> NotificationHandlers;
  TCancelRequestEvent OnCancelRequest;
  TBeforeSendEvent OnBeforeSend;
  TIsCancelRequestMessageEvent OnIsCancelRequestMessage;
  TPeerGoneEvent OnPeerGone;

  std::atomic<uint32_t> RequestCounter{0};
  std::atomic<bool> Running{true};

  // Requests and notifications leave in the order they were sent, whatever
  // task writes them: a ticket is taken on the sender's thread and each
  // write waits for its turn (a didChange must reach the server before the
  // request that follows it).
  std::mutex TurnLock;
  std::condition_variable TurnChanged;
  uint64_t NextTicket = 0;           // guarded by TurnLock
  uint64_t Turn = 0;                 // guarded by TurnLock
  std::set<uint64_t> GivenUpTurns;   // guarded by TurnLock
  // Moves the turn past `ticket` and every later one given up (TurnLock held).
  void PassTurnLocked(uint64_t ticket) {
    Turn = ticket + 1;
    while (GivenUpTurns.erase(Turn) != 0) ++Turn;
    TurnChanged.notify_all();
  }
  // Writes the message when its turn comes (a null message writes nothing);
  // the turn passes on however the write ends, so one failed write never
  // holds back the others.
  void WriteInTurn(WriteTurn& turn, const TJsonRpcMessage* message);

  void Close();
  void MarkClosed() { ClosedEvent.SetEvent(); }

  // Listener.
  void ReadMessages();
  void DispatchMessage(const std::string& body);
  void Enqueue(Incoming item);
  void WriteParseError();
  void HandleCancelRequest(const TRequestId& id);

  // Worker.
  void ProcessMessages();
  void HandleMessage(Incoming item);
  std::unique_ptr<TResponseMessage> HandleRequest(const TRequestMessage& request);
  void HandleNotification(const TNotificationMessage& notification);
  void HandleResponse(std::unique_ptr<TResponseMessage> response);
  void Fault(const TRequestId& id, std::exception_ptr failure);
  // Fills an unanswered entry and wakes its waiter (PendingLock held).
  static void Answer(Pending& entry, base::TValue result, std::exception_ptr failure);

  // Requests.
  base::TValue WaitForResponse(const std::shared_ptr<TRequestMessage>& request, const base::TCancellationToken& token,
                               WriteTurn& turn);
  void RemovePending(const TRequestId& id);

  template <class T>
  T Handler(const std::unordered_map<std::string, T>& table, const std::string& method) {
    std::lock_guard lock(HandlersLock);
    auto it = table.find(method);
    return it == table.end() ? T() : it->second;
  }
  template <class T>
  T Event(const T& event) {
    std::lock_guard lock(HandlersLock);
    return event;
  }
};

// ---- closing ----

void TJsonRpcConnection::Core::Close() {
  if (!Running.exchange(false)) return;
  base::LogDebug(kConnectionLog, "Closing connection...");
  try {
    // The reader first: a listener blocked in a read is woken before its
    // descriptor (or any other) is closed.
    Reader.Close();
    Writer.Close();
    MessageQueuedEvent.SetEvent();
  } catch (const std::exception& e) {
    base::LogError(kConnectionLog, "Close: {}", e.what());
  }
  ClosedEvent.SetEvent();
}

// ---- listener ----

void TJsonRpcConnection::Core::ReadMessages() {
  while (Running.load()) {
    try {
      Reader.ReadHeaders(HeaderList);
      const std::string value = HeaderList.Values("Content-Length");
      int32_t length = 0;
      if (ParseContentLength(value, length)) {
        DispatchMessage(Reader.ReadContent(length));
      } else {
        Reader.DiscardBuffers();
        base::LogError(kConnectionLog, "Received invalid Content-Length \"{}\". Discarded buffers.", value);
      }
    } catch (...) {
      const std::exception_ptr e = std::current_exception();
      if (IsPipeClosedError(e)) {
        MarkClosed();
        // The server's end, not ours: whoever started it is told once.
        if (Running.load()) {
          if (TPeerGoneEvent on_gone = Event(OnPeerGone)) {
            try {
              on_gone();
            } catch (...) {
              connection_log_error("The handler of the server's end failed", std::current_exception());
            }
          }
        }
        return;
      }
      connection_log_error(fmt::format("Listen error: {}", base::ExceptionText(e)), e);
    }
  }
}

void TJsonRpcConnection::Core::WriteParseError() {
  std::lock_guard lock(Writer.Lock());
  Writer.WriteFrame(kConnectionParseErrorFrame);
}

void TJsonRpcConnection::Core::DispatchMessage(const std::string& body) {
  base::TJsonNode json;
  try {
    json = base::TJsonSerializer::ParseText(body);
  } catch (const base::EJsonSerializationException& e) {
    WriteParseError();
    base::LogError(kConnectionLog, e, "Parse error.");
    return;
  }
  if (base::LogLevelEnabled(base::TLogLevel::Debug)) {
    base::WriteLog(kConnectionLog, base::TLogLevel::Debug, support::json::to_text(json));
  }
  // A batch (or a lone value) is not a message.
  if (!json.is_object()) {
    WriteParseError();
    base::LogError(kConnectionLog, "Parse error.");
    return;
  }
  std::unique_ptr<TJsonRpcMessage> message;
  try {
    message = Serializer.Deserialize(&json);
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    connection_with_exception(e, [&](const std::exception* x) {
      if (x != nullptr && dynamic_cast<const base::EJsonSerializationException*>(x) != nullptr) {
        base::WriteLog(kConnectionLog, base::TLogLevel::Error, "Deserialize message error.", x);
      }
    });
    // An answer whose result or error does not fit ends its request with the
    // failure (it would otherwise wait for ever).
    const support::json::Object& object = json.as_object();
    const base::TJsonNode* id = object.find("id");
    if (object.find("method") == nullptr && id != nullptr && (id->is_string() || id->is_integer())) {
      // A failure of its own: an exception object is never shared between
      // threads.
      const std::string id_text = base::json_detail::TextView(*id);
      Enqueue(Incoming{nullptr, id_text,
                       std::make_exception_ptr(EJsonRpcException(fmt::format(
                           "Cannot read the answer to the request \"{}\": {}", id_text, base::ExceptionText(e))))});
    }
    throw;
  }
  TRequestId cancel_id;
  if (TIsCancelRequestMessageEvent is_cancel = Event(OnIsCancelRequestMessage);
      is_cancel && is_cancel(*message, cancel_id)) {
    HandleCancelRequest(cancel_id);
    return;
  }
  Enqueue(Incoming{std::move(message), {}, nullptr});
}

void TJsonRpcConnection::Core::Enqueue(Incoming item) {
  {
    std::lock_guard lock(QueueLock);
    IncomingQueue.push_back(std::move(item));
  }
  MessageQueuedEvent.SetEvent();
}

void TJsonRpcConnection::Core::HandleCancelRequest(const TRequestId& id) {
  base::LogDebug(kConnectionLog, "Received cancel request. id: {}", id);
  std::shared_ptr<base::ICancellationTokenSource> source;
  {
    std::lock_guard lock(PendingLock);
    auto it = IncomingCancellations.find(id);
    if (it == IncomingCancellations.end()) return;
    source = std::move(it->second);
    IncomingCancellations.erase(it);
  }
  source->Cancel();
}

// ---- worker ----

void TJsonRpcConnection::Core::ProcessMessages() {
  while (Running.load()) {
    if (!MessageQueuedEvent.WaitFor(base::INFINITE)) continue;
    for (;;) {
      Incoming item;
      {
        std::lock_guard lock(QueueLock);
        if (IncomingQueue.empty()) break;
        item = std::move(IncomingQueue.front());
        IncomingQueue.pop_front();
      }
      try {
        HandleMessage(std::move(item));
      } catch (...) {
        // One message's failure is its own: the next ones are still handled.
        connection_log_error("Failed to handle incoming message", std::current_exception());
      }
      if (!Running.load()) return;
    }
  }
}

void TJsonRpcConnection::Core::HandleMessage(Incoming item) {
  if (item.Message == nullptr) {
    Fault(item.FaultedId, item.Fault);
    return;
  }
  base::LogTrace(kConnectionLog, "Handle Message {}", item.Message->ClassName());
  if (auto* request = dynamic_cast<TRequestMessage*>(item.Message.get())) {
    std::unique_ptr<TResponseMessage> response = HandleRequest(*request);
    Writer.WriteMessage(*response);
  } else if (auto* notification = dynamic_cast<TNotificationMessage*>(item.Message.get())) {
    HandleNotification(*notification);
  } else {
    auto* response = static_cast<TResponseMessage*>(item.Message.release());
    HandleResponse(std::unique_ptr<TResponseMessage>(response));
  }
}

std::unique_ptr<TResponseMessage> TJsonRpcConnection::Core::HandleRequest(const TRequestMessage& request) {
  TRequestHandler handler = Handler(RequestHandlers, request.Method);
  if (!handler) {
    return TResponseMessage::CreateError(
        request.Id, kConnectionMethodNotFound,
        fmt::format("The method \"{}\" does not exist / is not available.", request.Method));
  }
  auto source = base::TCancellationTokenSource::Create();
  {
    std::lock_guard lock(PendingLock);
    IncomingCancellations[request.Id] = source;
  }
  auto response = std::make_unique<TResponseMessage>();
  response->Id = request.Id;
  try {
    base::TValue result = handler(request.Params, source->GetToken());
    if (source->GetIsCancellationRequested()) throw base::EOperationCanceled("Operation Canceled.");
    response->Result = std::move(result);
  } catch (const base::EOperationCanceled&) {
    response->Error = TResponseError::Create(kConnectionRequestCancelled, "Operation canceled");
  } catch (const EJsonRpcResponseError& e) {
    response->Error = TResponseError::Create(e.ErrorCode(), e.Message(), e.Data());
    base::LogError(kConnectionLog, e, "Request handler \"{}\" exception.", request.Method);
  } catch (const base::Exception& e) {
    response->Error = TResponseError::Create(kConnectionInternalError, fmt::format("{}: {}", e.ClassName(), e.Message()));
    base::LogError(kConnectionLog, e, "Request handler \"{}\" exception.", request.Method);
  } catch (const std::exception& e) {
    response->Error = TResponseError::Create(kConnectionInternalError, fmt::format("Exception: {}", e.what()));
    base::LogError(kConnectionLog, e, "Request handler \"{}\" exception.", request.Method);
  }
  {
    std::lock_guard lock(PendingLock);
    IncomingCancellations.erase(request.Id);
  }
  return response;
}

void TJsonRpcConnection::Core::HandleNotification(const TNotificationMessage& notification) {
  TNotificationHandler handler = Handler(NotificationHandlers, notification.Method);
  if (!handler) {
    base::LogError(kConnectionLog, "Notification method \"{}\" not found.", notification.Method);
    return;
  }
  try {
    handler(notification.Params, base::TCancellationToken{});
  } catch (...) {
    connection_log_error(fmt::format("Notification \"{}\" handler error", notification.Method),
                         std::current_exception());
  }
}

void TJsonRpcConnection::Core::Answer(Pending& entry, base::TValue result, std::exception_ptr failure) {
  entry.Answered = true;
  entry.Result = std::move(result);
  entry.Failure = std::move(failure);
  entry.Done.SetEvent();
}

void TJsonRpcConnection::Core::HandleResponse(std::unique_ptr<TResponseMessage> response) {
  std::lock_guard lock(PendingLock);
  std::exception_ptr failure = response->Error ? response->Error->CreateException() : nullptr;
  if (response->Id) {
    auto it = PendingRequests.find(*response->Id);
    if (it == PendingRequests.end()) {
      base::LogError(kConnectionLog, "Response to the request {}, which no longer waits, dropped.", *response->Id);
    } else if (it->second->Answered) {
      base::LogError(kConnectionLog, "Second response to the request {} dropped.", *response->Id);
    } else {
      if (response->Error) {
        base::LogDebug(kConnectionLog, "Response error: {} {}", response->Error->Code, response->Error->Message);
      }
      Answer(*it->second, std::move(response->Result), std::move(failure));
    }
    return;
  }
  // Without an id the answer can only be meant for a request when one alone
  // waits.
  Pending* only = nullptr;
  size_t waiting = 0;
  for (auto& [id, entry] : PendingRequests) {
    if (!entry->Answered) {
      only = entry.get();
      ++waiting;
    }
  }
  if (waiting == 1) {
    if (!failure) failure = std::make_exception_ptr(EJsonRpcException("Received a response without id."));
    Answer(*only, {}, std::move(failure));
    return;
  }
  if (response->Error) {
    base::LogError(kConnectionLog, "response error: code: {} message {}", response->Error->Code, response->Error->Message);
  } else {
    base::LogError(kConnectionLog, "Response without id dropped.");
  }
}

void TJsonRpcConnection::Core::Fault(const TRequestId& id, std::exception_ptr failure) {
  std::lock_guard lock(PendingLock);
  auto it = PendingRequests.find(id);
  if (it != PendingRequests.end() && !it->second->Answered) Answer(*it->second, {}, std::move(failure));
}

// ---- requests ----

void TJsonRpcConnection::Core::RemovePending(const TRequestId& id) {
  {
    std::lock_guard lock(PendingLock);
    PendingRequests.erase(id);
  }
  Serializer.UnregisterRequest(id);
}

WriteTurn::~WriteTurn() { TJsonRpcConnection::ReleaseWriteTurn(*this); }

void TJsonRpcConnection::ReleaseWriteTurn(const std::shared_ptr<WriteTurn>& turn) {
  if (turn != nullptr) ReleaseWriteTurn(*turn);
}

void TJsonRpcConnection::ReleaseWriteTurn(WriteTurn& turn) {
  if (turn.core == nullptr) return;
  std::lock_guard lock(turn.core->TurnLock);
  if (turn.used) return;
  turn.used = true;
  if (turn.core->Turn == turn.ticket) {
    turn.core->PassTurnLocked(turn.ticket);
  } else {
    turn.core->GivenUpTurns.insert(turn.ticket);
  }
}

std::shared_ptr<WriteTurn> TJsonRpcConnection::TakeWriteTurn(const std::shared_ptr<Core>& core) {
  auto turn = std::make_shared<WriteTurn>();
  turn->core = core;
  std::lock_guard lock(core->TurnLock);
  turn->ticket = core->NextTicket++;
  return turn;
}

void TJsonRpcConnection::Core::WriteInTurn(WriteTurn& turn, const TJsonRpcMessage* message) {
  {
    std::unique_lock lock(TurnLock);
    TurnChanged.wait(lock, [&] { return Turn == turn.ticket; });
    turn.used = true;
  }
  struct PassTurn {
    Core& core;
    uint64_t ticket;
    ~PassTurn() {
      std::lock_guard lock(core.TurnLock);
      core.PassTurnLocked(ticket);
    }
  } pass{*this, turn.ticket};
  if (message != nullptr) Writer.WriteMessage(*message);
}

base::TValue TJsonRpcConnection::Core::WaitForResponse(const std::shared_ptr<TRequestMessage>& request,
                                                       const base::TCancellationToken& token, WriteTurn& turn) {
  const TRequestId id = request->Id;
  auto entry = std::make_shared<Pending>();
  entry->Id = id;
  try {
    {
      std::lock_guard lock(PendingLock);
      PendingRequests[id] = entry;
    }
    Serializer.RegisterRequest(id, request->Method);
  } catch (...) {
    WriteInTurn(turn, nullptr);
    throw;
  }
  try {
    WriteInTurn(turn, request.get());
  } catch (...) {
    RemovePending(id);
    // A gone server is "Pipe closed." for every request, whether it found
    // the connection closed or its own write did (not the descriptor's
    // error number).
    if (IsPipeClosedError(std::current_exception())) {
      Close();
      throw EJsonRpcException("Pipe closed.");
    }
    throw;
  }
  std::vector<base::TEvent*> waits{&entry->Done, &ClosedEvent};
  if (token.Source != nullptr) waits.push_back(&token.Source->GetWaitHandle());
  for (;;) {
    const int signalled = base::TEvent::WaitForAny(waits, base::INFINITE);
    if (signalled == 0) break;
    if (signalled == 1) {
      {
        std::lock_guard lock(PendingLock);
        if (entry->Answered) break;  // answered just before the end
      }
      RemovePending(id);
      throw EJsonRpcException("Pipe closed.");
    }
    if (signalled == 2) {
      // The request goes on waiting: the server answers it either way.
      base::LogDebug(kConnectionLog, "Canceling Request Id {}", id);
      if (TCancelRequestEvent on_cancel = Event(OnCancelRequest)) on_cancel(id);
      waits.pop_back();
      continue;
    }
    RemovePending(id);
    throw base::EOSError(EINVAL, "The wait for the response failed.");
  }
  base::LogTrace(kConnectionLog, "Received response for the request {}", id);
  RemovePending(id);
  if (entry->Failure) std::rethrow_exception(entry->Failure);
  return std::move(entry->Result);
}

// ---- the connection ----

TJsonRpcConnection::TJsonRpcConnection(int readHandle, int writeHandle)
    : core_(std::make_shared<Core>(readHandle, writeHandle)) {}

TJsonRpcConnection::~TJsonRpcConnection() {
  core_->Close();
  for (std::thread* t : {&listener_, &worker_}) {
    if (!t->joinable()) continue;
    // A handler on the worker that lets go of the connection cannot wait for
    // its own thread; the thread holds the core until it ends.
    if (t->get_id() == std::this_thread::get_id()) {
      t->detach();
    } else {
      t->join();
    }
  }
}

void TJsonRpcConnection::Listen() {
  if (listener_.joinable() || worker_.joinable()) throw base::EInvalidOperation("Listen");
  try {
    std::shared_ptr<Core> core = core_;
    listener_ = std::thread([core] { core->ReadMessages(); });
    worker_ = std::thread([core] { core->ProcessMessages(); });
  } catch (const std::system_error& e) {
    core_->Close();
    throw base::EOSError(e.code().value(), std::string("Cannot start a connection thread: ") + e.what());
  }
}

void TJsonRpcConnection::Close() { core_->Close(); }

void TJsonRpcConnection::RegisterProtocol(TRequestOrNotificationClass aType) {
  if (aType == nullptr) throw base::EArgumentNilException("aType");
  if (aType->Method().empty()) throw base::EArgumentException("aType.Method is empty");
  core_->Contracts.Add(aType);
}

void TJsonRpcConnection::SetRequestHandler(const std::string& method, TRequestHandler handler) {
  std::lock_guard lock(core_->HandlersLock);
  core_->RequestHandlers[method] = std::move(handler);
}

void TJsonRpcConnection::SetNotificationHandler(const std::string& method, TNotificationHandler handler) {
  std::lock_guard lock(core_->HandlersLock);
  core_->NotificationHandlers[method] = std::move(handler);
}

void TJsonRpcConnection::SetOnCancelRequest(TCancelRequestEvent handler) {
  std::lock_guard lock(core_->HandlersLock);
  core_->OnCancelRequest = std::move(handler);
}

void TJsonRpcConnection::SetOnPeerGone(TPeerGoneEvent handler) {
  std::lock_guard lock(core_->HandlersLock);
  core_->OnPeerGone = std::move(handler);
}

void TJsonRpcConnection::SetOnBeforeSend(TBeforeSendEvent handler) {
  std::lock_guard lock(core_->HandlersLock);
  core_->OnBeforeSend = std::move(handler);
}

void TJsonRpcConnection::SetOnIsCancelRequestMessage(TIsCancelRequestMessageEvent handler) {
  std::lock_guard lock(core_->HandlersLock);
  core_->OnIsCancelRequestMessage = std::move(handler);
}

void TJsonRpcConnection::BeforeSendOn(Core& core) {
  if (TBeforeSendEvent before_send = core.Event(core.OnBeforeSend)) before_send();
}

void TJsonRpcConnection::DoBeforeSend() { BeforeSendOn(*core_); }

void TJsonRpcConnection::CheckContractOn(const Core& core, TRequestOrNotificationClass aType) {
  if (aType == nullptr) throw base::EArgumentNilException("aType");
  if (core.Contracts.Find(aType->Method()) == nullptr) {
    throw base::EArgumentException(fmt::format("No contract for the method: \"{}\"", aType->Method()));
  }
}

void TJsonRpcConnection::CheckContract(TRequestOrNotificationClass aType) const { CheckContractOn(*core_, aType); }

namespace {

std::shared_ptr<TRequestMessage> connection_new_request(std::atomic<uint32_t>& counter,
                                                        TRequestOrNotificationClass aType, base::TValue params) {
  auto request = std::make_shared<TRequestMessage>();
  request->Id = std::to_string(counter.fetch_add(1) + 1);
  request->Method = std::string(aType->Method());
  request->Params = std::move(params);
  return request;
}

}  // namespace

base::TValue TJsonRpcConnection::RequestOn(const std::shared_ptr<Core>& core, TRequestOrNotificationClass aType,
                                           base::TValue params, const base::TCancellationToken& token,
                                           std::shared_ptr<WriteTurn> turn) {
  if (turn == nullptr) turn = TakeWriteTurn(core);
  try {
    CheckContractOn(*core, aType);
    BeforeSendOn(*core);
  } catch (...) {
    ReleaseWriteTurn(turn);
    throw;
  }
  return core->WaitForResponse(connection_new_request(core->RequestCounter, aType, std::move(params)), token, *turn);
}

std::shared_ptr<base::ITask<base::TValue>> TJsonRpcConnection::SendRequestAsync(TRequestOrNotificationClass aType,
                                                                                base::TValue params,
                                                                                base::TCancellationToken token) {
  CheckContract(aType);
  DoBeforeSend();
  std::shared_ptr<TRequestMessage> request = connection_new_request(core_->RequestCounter, aType, std::move(params));
  std::shared_ptr<Core> core = core_;
  std::shared_ptr<WriteTurn> turn = TakeWriteTurn(core);
  auto task = base::TTask<base::TValue>::Create(
      [core, request, token, turn]() { return core->WaitForResponse(request, token, *turn); });
  task->Start();
  return task;
}

std::shared_ptr<base::ITask<base::TValue>> TJsonRpcConnection::SendNotificationAsync(
    TRequestOrNotificationClass aType, base::TValue params) {
  if (aType == nullptr) throw base::EArgumentNilException("aType");
  DoBeforeSend();
  auto notification = std::make_shared<TNotificationMessage>();
  notification->Method = std::string(aType->Method());
  notification->Params = std::move(params);
  std::shared_ptr<Core> core = core_;
  std::shared_ptr<WriteTurn> turn = TakeWriteTurn(core);
  auto task = base::TTask<base::TValue>::Create([core, notification, turn]() {
    try {
      core->WriteInTurn(*turn, notification.get());
    } catch (...) {
      const std::exception_ptr e = std::current_exception();
      if (IsPipeClosedError(e)) core->MarkClosed();
      connection_log_error("Send notification failed", e);
    }
    return base::TValue();
  });
  task->Start();
  return task;
}

void TJsonRpcConnection::RaiseResultCast(const std::type_info& from, const std::type_info& to) {
  throw base::EInvalidCast(
      fmt::format("Invalid class typecast: {} to {}", connection_type_name(from), connection_type_name(to)));
}

}  // namespace extension::jsonrpc
