#pragma once
// The extension's main thread and the calls other threads post to it. A host
// registers its main thread once and runs CheckSynchronize from its event
// loop (a Qt host when the wake-up hook fires; tests by hand). Worker
// threads queue calls (fire and forget) or synchronise (run on the main
// thread and wait for the end). Nothing here runs a call on its own: only
// CheckSynchronize does, on the main thread.

#include <functional>

namespace extension::base {

// While it lives, the thread that made it is the main thread. At its end the
// calls still queued run (on that thread), and later calls to
// QueueToMainThread or SynchronizeWithMainThread raise EInvalidOperation.
class TMainThreadRegistration {
 public:
  TMainThreadRegistration();
  ~TMainThreadRegistration();
  TMainThreadRegistration(const TMainThreadRegistration&) = delete;
  TMainThreadRegistration& operator=(const TMainThreadRegistration&) = delete;
};

// Whether the calling thread is the registered main thread.
bool IsMainThread();

// Posts `call` to run later on the main thread, also when posted from the
// main thread itself (it then runs at the next CheckSynchronize). Raises
// EInvalidOperation "No main thread is registered" without a main thread.
void QueueToMainThread(std::function<void()> call);

// Runs `call` on the main thread and waits for its end; an exception it
// raises is raised again here. On the main thread it runs at once.
void SynchronizeWithMainThread(std::function<void()> call);

// Main thread only: runs the calls queued before this call, in order, and
// returns whether there were any. Calls they queue in turn wait for the
// next pass. An exception of a queued call is passed to the caller after
// the rest have run (the first one, when several fail).
bool CheckSynchronize();

// Called (on the posting thread) after each call is posted, so that a host
// can wake its event loop. Empty by default.
void SetMainThreadWakeUp(std::function<void()> wake_up);

// The screen cursor the main-thread waits show while they wait. A host binds
// it to its windows; by default it is only remembered.
enum class TCursor : int16_t { crDefault = 0, crHourGlass = -11 };
TCursor GetScreenCursor();
void SetScreenCursor(TCursor cursor);
// Replaces where the cursor is read and set (both empty: remembered only).
void BindScreenCursor(std::function<TCursor()> get, std::function<void(TCursor)> set);

}  // namespace extension::base
