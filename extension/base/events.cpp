#include "extension/base/events.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "extension/base/exceptions.h"

namespace extension::base {

namespace {

// One lock for the state of every event: a thread waiting for several
// events must see them change under one lock. Events change rarely (per
// request, per cancellation), so it is never hot.
std::mutex& events_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

struct TEvent::Waiter {
  std::condition_variable cv;
};

TEvent::TEvent(bool manual_reset, bool initial_state) : manual_reset_(manual_reset), signalled_(initial_state) {}

TEvent::~TEvent() = default;

void TEvent::SetEvent() {
  std::lock_guard lock(events_lock());
  signalled_ = true;
  // Every waiter re-examines its events; an auto-reset event goes to the
  // first that takes it.
  for (Waiter* w : waiters_) w->cv.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(events_lock());
  signalled_ = false;
}

bool TEvent::WaitFor(uint32_t milliseconds) {
  TEvent* self = this;
  return WaitForAny(std::span<TEvent* const>(&self, 1), milliseconds) == 0;
}

int TEvent::WaitForAny(std::span<TEvent* const> events, uint32_t milliseconds) {
  if (events.empty()) throw EArgumentException("events must not be empty");
  std::unique_lock lock(events_lock());
  auto take = [&]() -> int {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]->signalled_) {
        if (!events[i]->manual_reset_) events[i]->signalled_ = false;
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  int index = take();
  if (index >= 0 || milliseconds == 0) return index;
  Waiter waiter;
  for (TEvent* e : events) e->waiters_.push_back(&waiter);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while ((index = take()) < 0) {
    if (milliseconds == INFINITE) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      index = take();
      break;
    }
  }
  for (TEvent* e : events) {
    auto& ws = e->waiters_;
    ws.erase(std::find(ws.begin(), ws.end(), &waiter));
  }
  return index;
}

}  // namespace extension::base
