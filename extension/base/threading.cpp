/*
 * Runs each task's body on a detached thread of its own and publishes the outcome to waiting
 * callers. A task goes from running to one final status; the result or failure is stored before
 * that status is released, and waiters are woken last. Continuations are ordinary tasks that first
 * wait for their antecedent. The main thread polls instead of blocking, so calls posted to it by
 * other threads still run during a wait.
 */
#include "extension/base/threading.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "extension/base/main_thread.h"

namespace extension::base {

bool ITask<>::Wait(TTimeSpan timeout) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  // The cast truncates toward zero, so -0.5 ms becomes 0 and is accepted, while -1 ms raises.
  if (ms < 0 || ms > 2147483647) throw EArgumentOutOfRangeException("Invalid Timeout value");
  return Wait(static_cast<uint32_t>(ms));
}

std::shared_ptr<ITask<>> ITask<>::ContinueWith(TTaskContinuationAction action, TTaskContinuationOptions options) {
  std::shared_ptr<ITask<>> antecedent = shared_from_this();
  std::shared_ptr<ITask<>> continuation = TTask<>::RunFunction(
      [antecedent = std::move(antecedent), action = std::move(action), options]() -> int {
        if (!antecedent->GetIsCompleted()) {
          try {
            antecedent->Wait();
          } catch (const EAggregateException&) {
            // The antecedent's failure is its own; the action sees it there.
          }
        }
        // A skipped continuation still runs to completion with result 0; it does not become
        // cancelled itself.
        if (HasOption(options, TTaskContinuationOptions::NotOnCanceled) && antecedent->GetIsCanceled()) return 0;
        action(antecedent);
        return 0;
      });
  return continuation;
}

std::shared_ptr<ITask<int>> TTask<>::RunFunction(std::function<int()> func, TCancellationToken token) {
  auto task = TTask<int>::Create(std::move(func), std::move(token));
  task->Start();
  return task;
}

namespace detail {

struct TaskCore::Worker {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;  // guarded by m
};

TaskCore::TaskCore(TCancellationToken token) : token_(std::move(token)), worker_(std::make_unique<Worker>()) {}

TaskCore::~TaskCore() = default;

// Pairs with the release stores in Run: whoever sees a final status also sees the result or
// failure written before it.
TTaskStatus TaskCore::Status() const { return status_.load(std::memory_order_acquire); }

const EAggregateException* TaskCore::StoredException() const {
  const TTaskStatus s = Status();
  return s == TTaskStatus::tsCanceled || s == TTaskStatus::tsFaulted ? &*exception_ : nullptr;
}

// exception_ must hold a value, so callers check StoredException first.
void TaskCore::RaiseStored() const { throw EAggregateException(exception_->InnerExceptionList()); }

void TaskCore::Start(std::shared_ptr<ITask<>> self, std::function<void()> body) {
  // The exchange lets just one of several concurrent calls through.
  if (started_.exchange(true) || Status() != TTaskStatus::tsCreated) throw EInvalidOperation("Start");
  try {
    // The worker keeps the task alive while the body runs and ends on its
    // own: whoever lets go of the task last never waits for a thread.
    std::thread([this, self = std::move(self), body = std::move(body)]() mutable {
      Run(body);
      body = nullptr;
      self.reset();  // may free the task (and this core) right here
    }).detach();
  } catch (const std::system_error& e) {
    // No thread was made and the status is still tsCreated, so Start may be tried again.
    started_.store(false);
    throw EOSError(e.code().value(), std::string("Cannot start a worker thread: ") + e.what());
  }
}

void TaskCore::Run(const std::function<void()>& body) {
  status_.store(TTaskStatus::tsRunning, std::memory_order_release);
  try {
    // The token is looked at once, before the body. A later request counts only if the body itself
    // raises a cancellation.
    if (token_.IsCancellationRequested()) throw EOperationCanceled();
    body();
    status_.store(TTaskStatus::tsRanToCompletion, std::memory_order_release);
  } catch (...) {
    std::exception_ptr e = std::current_exception();
    TTaskStatus final_status = TTaskStatus::tsFaulted;
    if (IsCanceledException(e)) {
      e = std::make_exception_ptr(ETaskCanceledException());
      final_status = TTaskStatus::tsCanceled;
    }
    // The stored failure is in place before the status says so.
    exception_.emplace(std::vector<std::exception_ptr>{std::move(e)});
    status_.store(final_status, std::memory_order_release);
  }
  {
    // Setting the flag under the lock closes the gap between a waiter's check and its sleep, in
    // which the wake-up would be lost.
    std::lock_guard lock(worker_->m);
    worker_->finished = true;
  }
  worker_->cv.notify_all();
}

bool TaskCore::WaitFinished(uint32_t milliseconds) {
  std::unique_lock lock(worker_->m);
  if (milliseconds == INFINITE) {
    worker_->cv.wait(lock, [&] { return worker_->finished; });
    return true;
  }
  return worker_->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return worker_->finished; });
}

}  // namespace detail

bool WaitOnMainThread(const std::shared_ptr<ITask<>>& task, uint32_t timeout_ms) {
  if (!IsMainThread()) throw EAssertionFailed("MainThread");
  if (!task) throw EArgumentNilException("task must not be nil.");
  if (task->GetIsCompleted()) return true;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  // A time-out of 0 runs no posted calls. The clock is read between rounds, so a slow posted call
  // can overrun the limit.
  while (!task->GetIsCompleted() && elapsed_ms() < timeout_ms) {
    CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return task->GetIsCompleted();
}

void WaitForTaskWithProgress(const std::shared_ptr<ITask<>>& task,
                             const std::function<void(const std::shared_ptr<ITask<>>&)>& show_progress,
                             uint32_t delay_ms) {
  if (!IsMainThread()) throw EAssertionFailed("MainThread");
  if (!task) throw EArgumentNilException("task must not be nil.");
  if (task->GetIsCompleted()) return;
  const TCursor saved = GetScreenCursor();
  SetScreenCursor(TCursor::crHourGlass);
  struct Restore {
    TCursor cursor;
    ~Restore() { SetScreenCursor(cursor); }
  } restore{saved};
  // A task that ends within the delay shows no progress; a delay of 0 skips this first wait.
  if (delay_ms > 0 && WaitOnMainThread(task, delay_ms)) return;
  if (!task->GetIsCompleted() && show_progress) show_progress(task);
  if (!task->GetIsCompleted()) WaitOnMainThread(task, INFINITE);
}

}  // namespace extension::base
