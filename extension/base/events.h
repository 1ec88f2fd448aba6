#pragma once
// Unnamed events in the manner of the extension's platform: a manual-reset
// event stays signalled until reset; an auto-reset event lets one waiter
// through and resets itself. A thread may wait for any of several events.

#include <cstdint>
#include <span>
#include <vector>

namespace extension::base {

// A time limit in milliseconds; INFINITE waits without one.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class TEvent {
 public:
  virtual ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // True when the event was signalled within the time (an auto-reset event
  // is then reset again).
  bool WaitFor(uint32_t milliseconds = INFINITE);
  // The position of the first signalled event within the time, or -1. Only
  // that event is taken (an auto-reset one is reset); the others stay as
  // they are. An empty `events` raises EArgumentException.
  static int WaitForAny(std::span<TEvent* const> events, uint32_t milliseconds = INFINITE);

 protected:
  TEvent(bool manual_reset, bool initial_state);

 private:
  struct Waiter;
  bool manual_reset_;
  bool signalled_;
  std::vector<Waiter*> waiters_;  // guarded by the one lock of all events
};

class TManualResetEvent final : public TEvent {
 public:
  explicit TManualResetEvent(bool initial_state = false) : TEvent(true, initial_state) {}
};

class TAutoResetEvent final : public TEvent {
 public:
  explicit TAutoResetEvent(bool initial_state = false) : TEvent(false, initial_state) {}
};

}  // namespace extension::base
