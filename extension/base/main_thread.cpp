#include "extension/base/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "extension/base/exceptions.h"

namespace extension::base {

namespace {

// A synchronous call's completion, shared by the poster and the main thread.
struct MainThreadSyncState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
};

struct MainThreadEntry {
  std::function<void()> call;
  std::shared_ptr<MainThreadSyncState> sync;  // null for a queued call
};

struct MainThreadDispatcher {
  std::mutex m;
  std::atomic<std::thread::id> main{};
  bool registered = false;  // guarded by m
  std::deque<MainThreadEntry> queue;  // guarded by m
  std::function<void()> wake_up;  // guarded by m
};

// Never destroyed: a worker thread may still post a call while the process
// exits and destroys its static objects.
MainThreadDispatcher& main_thread_dispatcher() {
  static MainThreadDispatcher* const d = new MainThreadDispatcher();
  return *d;
}

// Runs one entry on the main thread. A synchronous call's failure goes to its
// poster; a queued call's failure is returned.
std::exception_ptr main_thread_run(MainThreadEntry& entry) {
  std::exception_ptr error;
  try {
    entry.call();
  } catch (...) {
    error = std::current_exception();
  }
  if (!entry.sync) return error;
  {
    std::lock_guard lock(entry.sync->m);
    entry.sync->error = std::move(error);
    entry.sync->done = true;
  }
  entry.sync->cv.notify_all();
  return nullptr;
}

void main_thread_post(MainThreadEntry entry) {
  auto& d = main_thread_dispatcher();
  std::function<void()> wake;
  {
    std::lock_guard lock(d.m);
    if (!d.registered) throw EInvalidOperation("No main thread is registered");
    d.queue.push_back(std::move(entry));
    wake = d.wake_up;
  }
  if (wake) wake();
}

struct MainThreadCursorBinding {
  std::mutex m;
  TCursor remembered = TCursor::crDefault;
  std::function<TCursor()> get;
  std::function<void(TCursor)> set;
};

MainThreadCursorBinding& main_thread_cursor_binding() {
  static MainThreadCursorBinding c;
  return c;
}

}  // namespace

TMainThreadRegistration::TMainThreadRegistration() {
  auto& d = main_thread_dispatcher();
  std::lock_guard lock(d.m);
  if (d.registered) throw EInvalidOperation("A main thread is registered already");
  d.registered = true;
  d.main.store(std::this_thread::get_id());
}

TMainThreadRegistration::~TMainThreadRegistration() {
  auto& d = main_thread_dispatcher();
  std::deque<MainThreadEntry> rest;
  {
    std::lock_guard lock(d.m);
    d.registered = false;
    rest.swap(d.queue);
  }
  // No poster is left waiting for a main thread that is gone.
  for (auto& entry : rest) (void)main_thread_run(entry);
  d.main.store(std::thread::id());
}

bool IsMainThread() {
  const auto main = main_thread_dispatcher().main.load();
  return main != std::thread::id() && main == std::this_thread::get_id();
}

void QueueToMainThread(std::function<void()> call) { main_thread_post(MainThreadEntry{std::move(call), nullptr}); }

void SynchronizeWithMainThread(std::function<void()> call) {
  if (IsMainThread()) {
    call();
    return;
  }
  auto sync = std::make_shared<MainThreadSyncState>();
  main_thread_post(MainThreadEntry{std::move(call), sync});
  std::exception_ptr error;
  {
    std::unique_lock lock(sync->m);
    sync->cv.wait(lock, [&] { return sync->done; });
    // Taken out under the lock: the exception then lives and dies on this
    // thread only, whenever the main thread lets go of the shared state.
    error = std::move(sync->error);
  }
  if (error) std::rethrow_exception(error);
}

bool CheckSynchronize() {
  if (!IsMainThread()) throw EAssertionFailed("MainThread");
  auto& d = main_thread_dispatcher();
  std::deque<MainThreadEntry> batch;
  {
    std::lock_guard lock(d.m);
    batch.swap(d.queue);
  }
  std::exception_ptr first_error;
  for (auto& entry : batch) {
    auto error = main_thread_run(entry);
    if (error && !first_error) first_error = std::move(error);
  }
  if (first_error) std::rethrow_exception(first_error);
  return !batch.empty();
}

void SetMainThreadWakeUp(std::function<void()> wake_up) {
  auto& d = main_thread_dispatcher();
  std::lock_guard lock(d.m);
  d.wake_up = std::move(wake_up);
}

TCursor GetScreenCursor() {
  auto& c = main_thread_cursor_binding();
  std::unique_lock lock(c.m);
  if (!c.get) return c.remembered;
  auto get = c.get;
  lock.unlock();
  return get();
}

void SetScreenCursor(TCursor cursor) {
  auto& c = main_thread_cursor_binding();
  std::unique_lock lock(c.m);
  c.remembered = cursor;
  if (!c.set) return;
  auto set = c.set;
  lock.unlock();
  set(cursor);
}

void BindScreenCursor(std::function<TCursor()> get, std::function<void(TCursor)> set) {
  auto& c = main_thread_cursor_binding();
  std::lock_guard lock(c.m);
  c.get = std::move(get);
  c.set = std::move(set);
}

}  // namespace extension::base
