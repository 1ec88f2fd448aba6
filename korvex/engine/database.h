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
//
// A database that will not change for a while (a documentation build reads
// a loaded workspace to the end) may be frozen: reads then record no
// dependencies, and a write is refused with a panic instead of waiting,
// since the readers could no longer see the change. Queries not computed
// yet are still computed once, under their claims.

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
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

  // Exclusive write access (writer's handle only); refused while frozen.
  WriteAccess cancel_and_wait_for_snapshots();

  // Freezes the database for reading (writer's handle only; freezing a
  // frozen one does nothing).
  void freeze();
  // Ends the freeze once every snapshot is dropped (writer's handle only,
  // outside any query). The values computed while frozen are computed again
  // after the next write.
  void thaw();
  bool is_frozen() const { return runtime_.frozen(); }

  // Inline: every record read passes here.
  DatabaseStorage& storage() const {
    if (storage_ == nullptr) refuse_no_storage();
    return *storage_;
  }
  Runtime& runtime() { return runtime_; }
  const Runtime& runtime() const { return runtime_; }
  bool is_snapshot() const { return snapshot_; }
  size_t live_snapshots() const;

  void unwind_if_cancelled() { runtime_.unwind_if_cancelled(); }

 private:
  struct Shared;
  Database(std::shared_ptr<Shared> shared, Runtime runtime, bool snapshot, std::thread::id owner);
  // Under `lock`: waits until no snapshot is live, in slices with a warning
  // naming `what`; raises the cancellation flag first when `cancel`.
  void wait_for_snapshots(std::unique_lock<std::mutex>& lock, std::string_view what, bool cancel);

  [[noreturn]] static void refuse_no_storage();

  std::shared_ptr<Shared> shared_;
  DatabaseStorage* storage_;  // shared_'s, none once moved from
  Runtime runtime_;
  bool snapshot_;
  std::thread::id owner_;  // the taking thread while the handle was never moved
};

}  // namespace korvex::engine

namespace korvex::engine {

// Keeps a database frozen for its own life (see Database::freeze).
class FrozenDatabase {
 public:
  explicit FrozenDatabase(Database& db) : db_(&db) { db.freeze(); }
  FrozenDatabase(const FrozenDatabase&) = delete;
  FrozenDatabase& operator=(const FrozenDatabase&) = delete;
  // Thaws; a thaw that cannot be done (a snapshot of this thread still
  // lives) is logged and ends the process.
  ~FrozenDatabase();

 private:
  Database* db_;
};

}  // namespace korvex::engine
