/*
 * Exercises tasks, cancellation, events and the main-thread queue, and the conversion of
 * exceptions into errors. Task bodies are often held at a gate so that a test can observe a
 * running task, and waits are wrapped where a failure is expected. Work for the main thread is
 * queued by other threads and runs when that thread pumps the queue or waits through one of the
 * waiting helpers. The tests that use this queue first create a registration, whose lifetime
 * decides which thread counts as the main one. Locals captured by reference must outlive the
 * bodies, so gates are opened and threads joined before a test leaves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/base/threading.h"

namespace threading_test {

using namespace extension::base;
using namespace std::chrono_literals;

// A body that holds until released, so that tests see a running task.
struct Gate {
  // Atomic because the test opens it while the task polls it from another thread. A gate left shut
  // would keep the task looping forever.
  std::atomic<bool> open{false};
  void wait() const {
    while (!open.load()) std::this_thread::sleep_for(1ms);
  }
};

std::string inner_class(const std::exception_ptr& e) {
  try {
    // An exception_ptr cannot be inspected directly, so it is thrown again and caught by type.
    // Exceptions not derived from Exception give "?".
    std::rethrow_exception(e);
  } catch (const Exception& x) {
    return x.ClassName();
  } catch (...) {
    return "?";
  }
}

// Waits for the end, whatever it is.
void settle(const std::shared_ptr<ITask<>>& task) {
  // Wait may raise or return for a failed task, depending on whether it had already ended.
  // Swallowing the aggregate makes both cases look alike; other exception types still get through.
  try {
    task->Wait();
  } catch (const EAggregateException&) {
  }
}

// The aggregate GetResult raises, caught.
template <class T>
std::optional<EAggregateException> result_failure(const std::shared_ptr<ITask<T>>& task) {
  // The aggregate is copied out, so it can be examined after the handler ends. An empty optional
  // means that GetResult succeeded.
  try {
    task->GetResult();
  } catch (const EAggregateException& e) {
    return e;
  }
  return std::nullopt;
}

TEST(Tasks, EdgeCases) {
  // Each case is a lambda without captures, which converts to a plain function pointer. A failing
  // ASSERT leaves only that lambda, so the remaining cases still run.
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"a result", [] {
         auto task = TTask<>::Run([] { return std::string("done"); });
         EXPECT_EQ(task->GetResult(), "done");
         EXPECT_EQ(task->GetStatus(), TTaskStatus::tsRanToCompletion);
         EXPECT_EQ(task->GetException(), nullptr);
       }},
      {"cancelled before start", [] {
         auto source = TCancellationTokenSource::Create();
         // Cancelled before the task is created, so the body must never be called and the task
         // ends as cancelled.
         source->Cancel();
         std::atomic<bool> called{false};
         auto task = TTask<>::Run([&] { called = true; }, source->GetToken());
         settle(task);
         EXPECT_FALSE(called.load());
         EXPECT_EQ(task->GetStatus(), TTaskStatus::tsCanceled);
         ASSERT_NE(task->GetException(), nullptr);
         EXPECT_EQ(inner_class(task->GetException()->InnerExceptions(0)), "ETaskCanceledException");
       }},
      {"body raises the cancellation", [] {
         // The return type is spelled out because a body that only throws would otherwise be
         // deduced as void, and the task would have no result type.
         auto task = TTask<>::Run([]() -> int { throw EOperationCanceled(); });
         auto failure = result_failure(task);
         ASSERT_TRUE(failure);
         EXPECT_EQ(failure->Message(), "Task error.");
         ASSERT_EQ(failure->InnerExceptionCount(), 1u);
         EXPECT_EQ(ExceptionText(failure->InnerExceptions(0)), "Task Canceled");
         EXPECT_TRUE(task->GetIsCanceled());
         EXPECT_FALSE(task->GetIsFaulted());
       }},
      {"cancellation two aggregates deep", [] {
         // The cancellation sits in an inner aggregate, beside an ordinary error in the outer one.
         // Finding it at that depth is enough to make the whole failure a cancellation, whereas
         // nested aggregates with nothing inside are not one.
         auto deep = std::make_exception_ptr(EAggregateException(
             {std::make_exception_ptr(std::runtime_error("first")),
              std::make_exception_ptr(EAggregateException({std::make_exception_ptr(EOperationCanceled())}))}));
         EXPECT_TRUE(IsCanceledException(deep));
         EXPECT_FALSE(IsCanceledException(std::make_exception_ptr(
             EAggregateException({std::make_exception_ptr(EAggregateException({}))}))));
         auto task = TTask<>::Run([deep] { std::rethrow_exception(deep); });
         settle(task);
         EXPECT_EQ(task->GetStatus(), TTaskStatus::tsCanceled);
       }},
      {"Wait(0) while running", [] {
         Gate gate;
         auto task = TTask<>::Run([&] { gate.wait(); });
         EXPECT_FALSE(task->Wait(0));
         EXPECT_FALSE(task->Wait(std::chrono::milliseconds(5)));
         // Must come before the case ends: the body refers to `gate` on this stack frame.
         gate.open = true;
         EXPECT_TRUE(task->Wait());
       }},
      {"every result of a faulted task raises a new aggregate", [] {
         auto task = TTask<>::Run([]() -> int { throw std::runtime_error("boom"); });
         auto first = result_failure(task);
         auto second = result_failure(task);
         ASSERT_TRUE(first && second);
         EXPECT_EQ(task->GetStatus(), TTaskStatus::tsFaulted);
         // Two aggregates, one inner exception object.
         EXPECT_NE(&*first, task->GetException());
         // Two exception_ptr values are equal when they refer to the same exception object, so
         // this proves sharing and not merely equal text.
         EXPECT_EQ(first->InnerExceptions(0), second->InnerExceptions(0));
         EXPECT_EQ(first->InnerExceptions(0), task->GetException()->InnerExceptions(0));
         EXPECT_EQ(first->ToString(), "Task error.\r\nboom");
         // Completed already: Wait neither waits nor raises.
         EXPECT_TRUE(task->Wait(0));
         EXPECT_TRUE(task->Wait());
       }},
      {"Wait sees the body fail", [] {
         Gate gate;
         auto task = TTask<>::Run([&] {
           gate.wait();
           throw std::runtime_error("late");
         });
         // Opened while Wait is (all but surely) waiting already.
         std::thread opener([&] {
           std::this_thread::sleep_for(50ms);
           gate.open = true;
         });
         // This wait begins before the failure, so it raises, unlike a wait on a task that has
         // already ended.
         EXPECT_THROW(task->Wait(INFINITE), EAggregateException);
         // The opener uses `gate` by reference, and destroying a joinable std::thread would end
         // the program.
         opener.join();
       }},
      {"NotOnCanceled", [] {
         auto cancelled = TTask<>::Run([]() -> int { throw EOperationCanceled(); });
         std::atomic<int> calls{0};
         auto skipped = cancelled->ContinueWith([&](const std::shared_ptr<ITask<>>&) { ++calls; },
                                                TTaskContinuationOptions::NotOnCanceled);
         settle(skipped);
         // A skipped continuation counts as completed, not as cancelled, although its action never
         // ran.
         EXPECT_EQ(skipped->GetStatus(), TTaskStatus::tsRanToCompletion);
         EXPECT_EQ(calls.load(), 0);
         // Without the option the continuation also runs after a cancelled task, which raises
         // `calls` to 1.
         auto called = cancelled->ContinueWith([&](const std::shared_ptr<ITask<>>& t) {
           EXPECT_TRUE(t->GetIsCanceled());
           ++calls;
         });
         called->Wait();
         EXPECT_EQ(calls.load(), 1);
       }},
      {"typed continuation and a failing action", [] {
         // The gate keeps the first task running until the continuation has been attached.
         Gate gate;
         auto task = TTask<>::Run([&] {
           gate.wait();
           return 41;
         });
         std::atomic<int> seen{0};
         auto next = task->ContinueWith([&](const std::shared_ptr<ITask<int>>& t) {
           // The continuation gets the typed task, so it can read the result: 41 + 1 gives the 42
           // checked below.
           seen = t->GetResult() + 1;
           throw std::runtime_error("action");
         });
         gate.open = true;
         settle(next);
         EXPECT_EQ(seen.load(), 42);
         EXPECT_EQ(task->GetStatus(), TTaskStatus::tsRanToCompletion);  // the action faults its own task only
         EXPECT_TRUE(next->GetIsFaulted());
       }},
      {"a never-cancellable source", [] {
         // Built with false, the source ignores Cancel: neither the flag nor the wait handle
         // changes. Built with true, as below, it is cancelled from the start.
         auto never = std::make_shared<TCancellationTokenSource>(false);
         never->Cancel();
         EXPECT_FALSE(never->GetIsCancellationRequested());
         EXPECT_FALSE(never->GetWaitHandle().WaitFor(0));
         EXPECT_FALSE(TCancellationTokenSource::Never()->GetWaitHandle().WaitFor(0));
         EXPECT_FALSE(TCancellationToken{}.IsCancellationRequested());
         EXPECT_TRUE(std::make_shared<TCancellationTokenSource>(true)->GetToken().IsCancellationRequested());
       }},
      {"wait handle before and after Cancel", [] {
         auto before = TCancellationTokenSource::Create();
         // The handle is fetched before the cancellation, so Cancel has to signal this very object
         // to release the wait below.
         TManualResetEvent& handle = before->GetWaitHandle();
         EXPECT_FALSE(handle.WaitFor(0));
         std::thread canceller([&] {
           std::this_thread::sleep_for(5ms);
           before->Cancel();
         });
         EXPECT_TRUE(handle.WaitFor(INFINITE));
         canceller.join();
         before->Cancel();  // twice: nothing more happens
         EXPECT_TRUE(before->GetIsCancellationRequested());
         auto after = TCancellationTokenSource::Create();
         after->Cancel();
         // A handle first asked for after Cancel must already be signalled, or a late waiter would
         // block forever.
         EXPECT_TRUE(after->GetWaitHandle().WaitFor(0));
         EXPECT_EQ(&after->GetWaitHandle(), &after->GetWaitHandle());
       }},
      {"Start twice", [] {
         auto task = TTask<int>::Create([] { return 1; });
         EXPECT_EQ(task->GetStatus(), TTaskStatus::tsCreated);
         task->Start();
         try {
           task->Start();
           ADD_FAILURE() << "no exception";
         } catch (const EInvalidOperation& e) {
           // The message is just the name of the method that was called in the wrong state.
           EXPECT_EQ(e.Message(), "Start");
         }
         EXPECT_EQ(task->GetResult(), 1);
       }},
      {"span out of range", [] {
         auto task = TTask<>::Run([] {});
         // One span is negative, the other too long: 597 hours are 2,149,200,000 ms, above the
         // limit of 2,147,483,647 ms accepted below. The empty task may have ended by now, so the
         // check must not depend on its state.
         for (TTimeSpan span : {TTimeSpan(std::chrono::milliseconds(-1)), TTimeSpan(std::chrono::hours(597))}) {
           try {
             task->Wait(span);
             ADD_FAILURE() << "no exception";
           } catch (const EArgumentOutOfRangeException& e) {
             EXPECT_EQ(e.Message(), "Invalid Timeout value");
           }
         }
         EXPECT_TRUE(task->Wait(TTimeSpan(std::chrono::milliseconds(2147483647))));
         EXPECT_TRUE(task->Wait(TTimeSpan(std::chrono::microseconds(-999))));  // truncated to 0
       }},
      {"the caller lets go of a running task", [] {
         // Gate and flag are declared outside the inner block, because the task goes on using them
         // after its last visible handle is gone.
         Gate gate;
         std::atomic<bool> ended{false};
         {
           auto task = TTask<>::Run([&] {
             gate.wait();
             ended = true;
           });
         }
         gate.open = true;
         while (!ended.load()) std::this_thread::sleep_for(1ms);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST(Events, WaitForAny) {
  TAutoResetEvent automatic;
  TManualResetEvent manual;
  TEvent* both[] = {&automatic, &manual};
  // WaitForAny gives the index of the signalled event, or -1 when the time runs out.
  EXPECT_EQ(TEvent::WaitForAny(both, 0), -1);
  EXPECT_EQ(TEvent::WaitForAny(both, 5), -1);
  automatic.SetEvent();
  manual.SetEvent();
  EXPECT_EQ(TEvent::WaitForAny(both, 0), 0);  // the first signalled, taken
  EXPECT_EQ(TEvent::WaitForAny(both, 0), 1);  // the auto-reset one is reset
  EXPECT_EQ(TEvent::WaitForAny(both, 0), 1);  // the manual one stays set
  // With the manual event cleared, only the automatic one can end the next wait, so index 0 is
  // certain.
  manual.ResetEvent();
  std::thread setter([&] {
    std::this_thread::sleep_for(5ms);
    automatic.SetEvent();
  });
  EXPECT_EQ(TEvent::WaitForAny(both, INFINITE), 0);
  setter.join();
  // The wait above consumed the signal of the auto-reset event.
  EXPECT_FALSE(automatic.WaitFor(0));
  EXPECT_THROW(TEvent::WaitForAny({}, 0), EArgumentException);
}

// ---- the main thread ----

TEST(MainThread, Dispatcher) {
  // No thread is registered as the main one yet, so there is nowhere to queue the call.
  EXPECT_THROW(QueueToMainThread([] {}), EInvalidOperation);
  std::vector<int> order;
  std::atomic<int> wakes{0};
  {
    TMainThreadRegistration main;
    // Only one registration may exist at a time, even on the same thread.
    EXPECT_THROW(TMainThreadRegistration(), EInvalidOperation);
    SetMainThreadWakeUp([&] { ++wakes; });
    EXPECT_TRUE(IsMainThread());
    EXPECT_FALSE(CheckSynchronize());
    QueueToMainThread([&] {
      order.push_back(1);
      QueueToMainThread([&] { order.push_back(3); });  // the next pass
    });
    QueueToMainThread([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());  // queued, also from the main thread
    // A pass runs what was queued when it began. The call that pushes 3 is added during the pass,
    // so it waits for the next one.
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // One wake-up for each of the three queued calls, including the one queued from inside
    // another.
    EXPECT_EQ(wakes.load(), 3);

    // A synchronous call runs on the main thread; its failure reaches the poster.
    std::atomic<bool> on_main{false};
    std::atomic<bool> raised{false};
    std::thread worker([&] {
      EXPECT_FALSE(IsMainThread());
      SynchronizeWithMainThread([&] { on_main = IsMainThread(); });
      try {
        SynchronizeWithMainThread([] { throw EInvalidOperation("on main"); });
      } catch (const EInvalidOperation& e) {
        raised = e.Message() == "on main";
      }
      QueueToMainThread([&] { order.push_back(4); });
    });
    // The worker blocks in each synchronous call until this thread runs it, so the queue has to be
    // pumped before the join. Joining first would deadlock.
    while (!raised.load()) {
      CheckSynchronize();
      std::this_thread::sleep_for(1ms);
    }
    worker.join();
    EXPECT_TRUE(on_main.load());
    std::thread([] { EXPECT_THROW(CheckSynchronize(), EAssertionFailed); }).join();
    // The wake-up callback refers to the local `wakes`, so it is removed before that goes away.
    SetMainThreadWakeUp(nullptr);
  }
  // The registration's end ran what was still queued.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(IsMainThread());
  EXPECT_THROW(SynchronizeWithMainThread([] {}), EInvalidOperation);
}

TEST(MainThread, WaitRunsCallsFromWorkers) {
  TMainThreadRegistration main;
  // Workers that synchronise with the main thread while it waits for them.
  std::atomic<int> ran{0};
  std::vector<std::shared_ptr<ITask<>>> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.push_back(TTask<>::Run([&] {
      // A call on the wrong thread adds 1000 and spoils the sum. Four tasks with five calls each
      // on the main thread give exactly 20.
      for (int k = 0; k < 5; ++k) SynchronizeWithMainThread([&] { ran += IsMainThread() ? 1 : 1000; });
    }));
  }
  // Gathers the four waits in one task, so that the main thread can wait for a single one while it
  // keeps serving the workers' calls.
  auto all = TTask<>::Run([&] {
    for (auto& t : tasks) t->Wait();
  });
  EXPECT_TRUE(WaitOnMainThread(all, 10000));
  EXPECT_EQ(ran.load(), 20);

  Gate gate;
  auto slow = TTask<>::Run([&] { gate.wait(); });
  // The gate is still shut, so the time runs out and the result is false; the task itself goes on.
  EXPECT_FALSE(WaitOnMainThread(slow, 20));
  gate.open = true;
  EXPECT_TRUE(WaitOnMainThread(slow, INFINITE));

  try {
    WaitOnMainThread(nullptr, 1);
    ADD_FAILURE() << "no exception";
  } catch (const EArgumentNilException& e) {
    EXPECT_EQ(e.Message(), "task must not be nil.");
  }
  std::thread([&] {
    try {
      // The task has already ended, yet the call must still fail: the thread is checked whatever
      // the task's state.
      WaitOnMainThread(slow, 1);
      ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), "MainThread");
    }
  }).join();
}

TEST(MainThread, WaitWithProgress) {
  TMainThreadRegistration main;
  std::vector<TCursor> shown;
  TCursor current = TCursor::crDefault;
  // Stands in for the screen: the getter reads `current`, and the setter updates it and records
  // the order of changes.
  BindScreenCursor([&] { return current; },
                   [&](TCursor c) {
                     current = c;
                     shown.push_back(c);
                   });
  struct Case {
    const char* name;
    int body_ms;
    bool progress_expected;
  };
  // The progress delay is 250 ms: a body of 100 ms ends before it and 600 ms goes well past it,
  // which leaves a margin on slow machines.
  const Case cases[] = {
      {"done within the delay", 100, false},
      {"slower than the delay", 600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    int progress_calls = 0;
    const int ms = c.body_ms;
    auto task = TTask<>::Run([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    WaitForTaskWithProgress(
        task, [&](const std::shared_ptr<ITask<>>& t) {
          ++progress_calls;
          // The callback must be handed the task being waited for, not another object.
          EXPECT_EQ(t, task);
        },
        250);
    EXPECT_TRUE(task->GetIsCompleted());
    EXPECT_EQ(progress_calls, c.progress_expected ? 1 : 0);
    // The hourglass is set once and the old cursor put back once, whether or not progress was
    // shown.
    EXPECT_EQ(shown, (std::vector<TCursor>{TCursor::crHourGlass, TCursor::crDefault}));
    EXPECT_EQ(current, TCursor::crDefault);
  }
  // An exception passing through restores the cursor too.
  Gate gate;
  auto task = TTask<>::Run([&] { gate.wait(); });
  // The gate is shut, so the 1 ms delay must run out and the callback gets to throw.
  EXPECT_THROW(WaitForTaskWithProgress(task, [](const std::shared_ptr<ITask<>>&) { throw EInvalidOperation("x"); }, 1),
               EInvalidOperation);
  EXPECT_EQ(current, TCursor::crDefault);
  gate.open = true;
  task->Wait();
  // The bound functions refer to locals of this test, so they must be unbound before it returns.
  BindScreenCursor(nullptr, nullptr);
}

TEST(Exceptions, BecomeErrorsAtTheBoundary) {
  struct Case {
    const char* name;
    std::exception_ptr e;
    std::vector<std::string> chain;
    bool canceled;
  };
  // The expected chain lists the outer message first, then the inner ones in their order. An
  // aggregate with two inner exceptions becomes one flat list of three, and a thrown int, which
  // has no message, gets a fixed text.
  const Case cases[] = {
      {"a cancelled task's failure",
       std::make_exception_ptr(EAggregateException({std::make_exception_ptr(ETaskCanceledException())})),
       {"Task error.", "Task Canceled"}, true},
      {"an inner exception",
       std::make_exception_ptr(EInOutError("outer", std::make_exception_ptr(EOSError(2, "inner")))),
       {"outer", "inner"}, false},
      {"two inner exceptions",
       std::make_exception_ptr(EAggregateException(
           {std::make_exception_ptr(std::runtime_error("a")), std::make_exception_ptr(EInvalidOperation("b"))})),
       {"Task error.", "a", "b"}, false},
      {"not one of ours", std::make_exception_ptr(7), {"Unknown exception"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const support::Error error = ToError(c.e);
    EXPECT_EQ(error.chain(), c.chain);
    // The cancelled kind must be found even though the outermost exception is an aggregate.
    EXPECT_EQ(error.has_kind(support::ErrorKind::Canceled), c.canceled);
  }
}

}  // namespace threading_test
