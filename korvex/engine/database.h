#pragma once
// The engine handle. One handle is the writer's; every request works on a
// snapshot, a second handle on the same storage with a runtime of its own.
// A write first raises the cancellation flag, then waits until every
// snapshot is dropped, then opens a new revision and frees what the last
// revision displaced.
//
// A snapshot belongs to the thread that took it until the handle is moved;
// a write from a thread that still owns a live snapshot could never finish
// and panics at once instead.

#include <chrono>
#include <memory>
#include <thread>

#include "korvex/engine/runtime.h"
#include "korvex/engine/storage.h"

namespace korvex::engine {

struct WriteAccess {
  DatabaseStorage& storage;
  Runtime& runtime;
};

// How long a writer waits between warnings about live snapshots.
inline constexpr std::chrono::milliseconds kWriteWaitSlice{1000};

class Database {
 public:
  // The writer's handle on a fresh storage, in revision 1.
  static Database open_database();

  Database(Database&& other) noexcept;
  Database& operator=(Database&&) = delete;
  ~Database();

  // A snapshot handle (refused inside a query).
  Database snapshot();

  // Exclusive write access (writer's handle only).
  WriteAccess cancel_and_wait_for_snapshots();

  DatabaseStorage& storage() const;
  Runtime& runtime() { return runtime_; }
  const Runtime& runtime() const { return runtime_; }
  bool is_snapshot() const { return snapshot_; }
  size_t live_snapshots() const;

  void unwind_if_cancelled() { runtime_.unwind_if_cancelled(); }

 private:
  struct Shared;
  Database(std::shared_ptr<Shared> shared, Runtime runtime, bool snapshot, std::thread::id owner);

  std::shared_ptr<Shared> shared_;
  Runtime runtime_;
  bool snapshot_;
  std::thread::id owner_;  // the taking thread while the handle was never moved
};

}  // namespace korvex::engine
