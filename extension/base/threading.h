#pragma once
// Tasks: a body run once on a worker thread of its own (no pool), with a
// status, a typed result, a stored failure and an optional cancellation
// token; continuations run on worker threads of their own too. Callers hold
// tasks through std::shared_ptr<ITask<T>> (ITask<> is the untyped view). The
// main thread waits for a task only through WaitOnMainThread and
// WaitForTaskWithProgress, which keep running the calls other threads post
// to it (main_thread.h).

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "extension/base/cancellation.h"
#include "extension/base/events.h"
#include "extension/base/exceptions.h"

namespace extension::base {

// Values 1, 2 and 4 are never set.
enum class TTaskStatus : uint8_t {
  tsCreated = 0,
  tsRunning = 3,
  tsRanToCompletion = 5,  // the body returned; the result is stored
  tsCanceled = 6,         // the body ended with a cancellation
  tsFaulted = 7,          // the body ended with any other exception
};

// Flags; NotOnCanceled: do not run the action when the antecedent ended
// cancelled.
enum class TTaskContinuationOptions : uint8_t { None = 0, NotOnCanceled = 1 };
constexpr TTaskContinuationOptions operator|(TTaskContinuationOptions a, TTaskContinuationOptions b) {
  return static_cast<TTaskContinuationOptions>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool HasOption(TTaskContinuationOptions set, TTaskContinuationOptions flag) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(flag)) != 0;
}

// A span of time in ticks of 100 ns; any std::chrono duration converts.
using TTimeSpan = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

template <class T = void>
class ITask;

using TTaskContinuationAction = std::function<void(const std::shared_ptr<ITask<>>&)>;

// The untyped view of every task.
template <>
class ITask<void> : public std::enable_shared_from_this<ITask<void>> {
 public:
  virtual ~ITask() = default;

  virtual TTaskStatus GetStatus() const = 0;
  bool GetIsCanceled() const { return GetStatus() == TTaskStatus::tsCanceled; }
  bool GetIsCompleted() const { return GetStatus() >= TTaskStatus::tsRanToCompletion; }
  bool GetIsFaulted() const { return GetStatus() == TTaskStatus::tsFaulted; }
  // The stored failure of a cancelled or faulted task, else null (owned by
  // the task).
  virtual const EAggregateException* GetException() const = 0;
  // Raises EInvalidOperation "Start" unless the task is new.
  virtual void Start() = 0;

  // True at once when the task is completed; otherwise waits for the body
  // to end, at most `milliseconds` (INFINITE: no limit). When it ended
  // within the time with a stored failure, raises a new EAggregateException
  // over the same inner exceptions; false on time-out.
  virtual bool Wait(uint32_t milliseconds) = 0;
  bool Wait() { return Wait(INFINITE); }
  // The span in whole milliseconds (truncated); below 0 or above 2147483647
  // raises EArgumentOutOfRangeException "Invalid Timeout value".
  bool Wait(TTimeSpan timeout);

  // A new running task that waits for this one (swallowing its failure) and
  // then calls `action` with it on its own worker thread, unless
  // NotOnCanceled is set and this task ended cancelled. An exception of the
  // action faults the continuation only.
  virtual std::shared_ptr<ITask<>> ContinueWith(TTaskContinuationAction action, TTaskContinuationOptions options);
  std::shared_ptr<ITask<>> ContinueWith(TTaskContinuationAction action) {
    return ContinueWith(std::move(action), TTaskContinuationOptions::None);
  }
};

template <class T>
class ITask : public ITask<> {
 public:
  using ITask<>::ContinueWith;

  // Waits when the task is not completed (which may raise); then raises a
  // new EAggregateException over the stored failure, on every call, or
  // returns the result.
  virtual T GetResult() = 0;

  // As the untyped ContinueWith; the action receives this task as ITask<T>.
  template <class F>
    requires std::is_invocable_v<F&, const std::shared_ptr<ITask<T>>&>
  std::shared_ptr<ITask<>> ContinueWith(F&& action,
                                        TTaskContinuationOptions options = TTaskContinuationOptions::None) {
    std::function<void(const std::shared_ptr<ITask<T>>&)> typed(std::forward<F>(action));
    return ITask<>::ContinueWith(
        [typed = std::move(typed)](const std::shared_ptr<ITask<>>& antecedent) {
          typed(std::static_pointer_cast<ITask<T>>(antecedent));
        },
        options);
  }
};

namespace detail {

// What every task shares whatever its result type: status, stored failure,
// worker thread and the body runner.
class TaskCore {
 public:
  explicit TaskCore(TCancellationToken token);
  ~TaskCore();
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  TTaskStatus Status() const;
  const EAggregateException* StoredException() const;
  // Starts the worker (a thread of its own, never joined), which keeps
  // `self` alive until `body` has run. `body` stores the result; it runs at
  // most once.
  void Start(std::shared_ptr<ITask<>> self, std::function<void()> body);
  // Waits for the body runner to end; true when it did within the time.
  bool WaitFinished(uint32_t milliseconds);
  [[noreturn]] void RaiseStored() const;

 private:
  struct Worker;
  void Run(const std::function<void()>& body);

  TCancellationToken token_;
  std::atomic<TTaskStatus> status_{TTaskStatus::tsCreated};
  std::atomic<bool> started_{false};
  // Written by the worker before the final status; read after it.
  std::optional<EAggregateException> exception_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace detail

template <class T = void>
class TTask;

// One task of result type T.
template <class T>
class TTask final : public ITask<T> {
 public:
  // A new task; nothing runs until Start.
  static std::shared_ptr<TTask<T>> Create(std::function<T()> func, TCancellationToken token = {}) {
    return std::shared_ptr<TTask<T>>(new TTask<T>(std::move(func), std::move(token)));
  }

  TTaskStatus GetStatus() const override { return core_.Status(); }
  const EAggregateException* GetException() const override { return core_.StoredException(); }
  void Start() override {
    core_.Start(this->shared_from_this(), [this] { FResult.emplace(FFunc()); });
  }
  using ITask<>::Wait;
  bool Wait(uint32_t milliseconds) override {
    if (this->GetIsCompleted()) return true;
    const bool finished = core_.WaitFinished(milliseconds);
    if (finished && core_.StoredException() != nullptr) core_.RaiseStored();
    return finished;
  }
  T GetResult() override {
    if (!this->GetIsCompleted()) Wait();
    if (core_.StoredException() != nullptr) core_.RaiseStored();
    return *FResult;
  }

 private:
  TTask(std::function<T()> func, TCancellationToken token) : FFunc(std::move(func)), core_(std::move(token)) {}

  std::function<T()> FFunc;
  std::optional<T> FResult;  // written by the worker before the final status
  detail::TaskCore core_;
};

// The Run family: create a task, start it, return it.
template <>
class TTask<void> {
 public:
  // A procedure runs as a task of result 0 and comes back untyped; a
  // function's task comes back as ITask<R>.
  template <class F>
  static auto Run(F&& func, TCancellationToken token = {}) {
    using R = std::remove_cvref_t<std::invoke_result_t<F&>>;
    if constexpr (std::is_void_v<R>) {
      std::shared_ptr<ITask<>> task = RunFunction(
          [f = std::forward<F>(func)]() mutable {
            f();
            return 0;
          },
          std::move(token));
      return task;
    } else {
      auto task = TTask<R>::Create(std::function<R()>(std::forward<F>(func)), std::move(token));
      task->Start();
      return std::shared_ptr<ITask<R>>(std::move(task));
    }
  }
  // The integer form that continuations use.
  static std::shared_ptr<ITask<int>> RunFunction(std::function<int()> func, TCancellationToken token = {});
};

// Main thread only (else EAssertionFailed "MainThread"); a null task raises
// EArgumentNilException "task must not be nil.". Until the task is completed
// or `timeout_ms` have passed (INFINITE: practically without end), runs the
// calls posted to the main thread and sleeps 1 ms. Returns whether the task
// is completed; never raises the task's failure.
bool WaitOnMainThread(const std::shared_ptr<ITask<>>& task, uint32_t timeout_ms);

// Main thread only. Shows the hourglass cursor while it waits: first up to
// `delay_ms` (callers pass 250) with WaitOnMainThread; then, when the task is
// still running, calls `show_progress` with it (which returns when the user
// closes the progress window or the task ends) and waits without limit. The
// cursor is restored, also when an exception passes.
void WaitForTaskWithProgress(const std::shared_ptr<ITask<>>& task,
                             const std::function<void(const std::shared_ptr<ITask<>>&)>& show_progress,
                             uint32_t delay_ms);

}  // namespace extension::base
