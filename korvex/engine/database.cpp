/*
 * Lets one writing handle and its snapshots share a single state and storage. Snapshots are
 * counted under one lock; a write asks running queries to cancel, waits for the count to reach
 * zero and opens the new revision before letting go of that lock. A freeze refuses writes until a
 * thaw, which also waits for the snapshots but lets their queries finish.
 */
#include "korvex/engine/database.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::engine {

struct Database::Shared {
  // Guards only the hand-over between dropped snapshots and a waiting writer.
  std::mutex lock;
  std::condition_variable condvar;
  // Counts moved snapshots too, so it can exceed the number of entries in snapshot_owners.
  size_t live_snapshots = 0;
  std::vector<std::thread::id> snapshot_owners;  // one entry per owned snapshot
  SharedState state;
  DatabaseStorage storage;

  // The caller holds the lock. Only one entry goes: a thread with two snapshots has two equal
  // entries, and dropping one snapshot must leave the other counted.
  void forget_owner(std::thread::id owner) {
    auto it = std::find(snapshot_owners.begin(), snapshot_owners.end(), owner);
    if (it != snapshot_owners.end()) snapshot_owners.erase(it);
  }
};

// The null test reads the member, as the parameter has been moved from by then; shared_ must
// therefore be declared before storage_.
Database::Database(std::shared_ptr<Shared> shared, Runtime runtime, bool snapshot, std::thread::id owner)
    : shared_(std::move(shared)),
      storage_(shared_ ? &shared_->storage : nullptr),
      runtime_(std::move(runtime)),
      snapshot_(snapshot),
      owner_(owner) {}

Database Database::open_database() {
  auto shared = std::make_shared<Shared>();
  Runtime rt(shared->state, RuntimeId{0});
  return Database(std::move(shared), std::move(rt), false, std::thread::id());
}

// The live count stays as it is: the source loses shared_, so its destructor returns early and the
// snapshot is counted down once, by the new handle.
Database::Database(Database&& other) noexcept
    : shared_(std::move(other.shared_)),
      storage_(std::exchange(other.storage_, nullptr)),
      runtime_(std::move(other.runtime_)),
      snapshot_(other.snapshot_),
      owner_(std::exchange(other.owner_, std::thread::id())) {
  // A moved snapshot may now live on any thread: it no longer counts as the
  // taking thread's.
  if (shared_ && snapshot_ && owner_ != std::thread::id()) {
    std::lock_guard lock(shared_->lock);
    shared_->forget_owner(owner_);
    owner_ = std::thread::id();
  }
}

Database::~Database() {
  if (!shared_ || !snapshot_) return;
  // The guard is a local, so it unlocks before the member shared_ is released, and even the last
  // handle unlocks a mutex that still exists.
  std::lock_guard lock(shared_->lock);
  --shared_->live_snapshots;
  if (owner_ != std::thread::id()) shared_->forget_owner(owner_);
  // Under the lock, so a writer between its count test and its wait cannot
  // miss the wake-up.
  shared_->condvar.notify_all();
}

Database Database::snapshot() {
  if (!shared_) support::panic("the database holds no storage");
  Runtime rt = runtime_.take_snapshot();
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard lock(shared_->lock);
  ++shared_->live_snapshots;
  shared_->snapshot_owners.push_back(me);
  // Built directly in the caller's object, so the move constructor does not run and the owner
  // entry just added stays.
  return Database(shared_, std::move(rt), true, me);
}

// The caller holds `lock`; each sleep releases it so that snapshots can be dropped, and it is held
// again on return, with the count at zero.
void Database::wait_for_snapshots(std::unique_lock<std::mutex>& lock, std::string_view what, bool cancel) {
  const auto mine = std::count(shared_->snapshot_owners.begin(), shared_->snapshot_owners.end(),
                               std::this_thread::get_id());
  // This thread could not drop its own snapshot while sleeping here. A snapshot that was moved has
  // no owner entry and does not trip the test.
  if (mine > 0) {
    support::panic(fmt::format("{} would wait for ever: this thread holds {} snapshot(s) of the database", what, mine));
  }
  for (;;) {
    // Asked again on every pass, not just once, so the request still stands after each wake-up or
    // timeout.
    if (cancel) runtime_.request_cancellation();
    if (shared_->live_snapshots == 0) break;
    // A wake-up, even a spurious one, only leads to another test of the count; a full slice
    // without one logs a warning and the wait goes on.
    if (shared_->condvar.wait_for(lock, kWriteWaitSlice) == std::cv_status::timeout &&
        shared_->live_snapshots > 0) {
      support::log::warn("korvex_engine::runtime", "{} still waits for {} snapshot(s)", what,
                         shared_->live_snapshots);
    }
  }
}

WriteAccess Database::cancel_and_wait_for_snapshots() {
  if (!shared_) support::panic("the database holds no storage");
  if (snapshot_) support::panic("write access through a snapshot would wait for itself");
  std::unique_lock lock(shared_->lock);
  // Tested before the wait, so a refused write cancels no running query.
  if (runtime_.frozen()) {
    support::panic(
        "write refused: the database is frozen for reading, and what was read since the freeze would not see the "
        "change");
  }
  wait_for_snapshots(lock, "write access", true);
  // Still under the lock: no snapshot can appear before the revision opens.
  Revision r = runtime_.new_revision();
  // No snapshot is live at this point, so none can still be reading a record that is freed here.
  size_t freed = shared_->storage.reset_for_new_revision(runtime_.shared_state().take_abandoned());
  support::log::debug("korvex_engine::runtime", "new revision {}, {} displaced record(s) freed", r, freed);
  return WriteAccess{shared_->storage, runtime_};
}

void Database::freeze() {
  if (!shared_) support::panic("the database holds no storage");
  if (snapshot_) support::panic("only the writer's handle freezes the database");
  std::lock_guard lock(shared_->lock);
  // Freezes do not nest: a second one changes nothing, and a single thaw ends them.
  if (runtime_.frozen()) return;
  shared_->state.frozen.store(true, std::memory_order_relaxed);
  support::log::debug("korvex_engine::runtime", "frozen for reading in revision {}", runtime_.current_revision());
}

void Database::thaw() {
  if (!shared_) support::panic("the database holds no storage");
  if (snapshot_) support::panic("only the writer's handle thaws the database");
  // The wait below covers only snapshots, so a query running on this handle itself has to be
  // refused here.
  if (runtime_.local_state().query_in_progress()) support::panic("the database cannot be thawed inside a query");
  std::unique_lock lock(shared_->lock);
  if (!runtime_.frozen()) return;
  // A query still running on a snapshot may have read without recording
  // since the freeze; it must finish while the freeze still marks its value.
  wait_for_snapshots(lock, "thawing", false);
  shared_->state.frozen.store(false, std::memory_order_relaxed);
  support::log::debug("korvex_engine::runtime", "thawed in revision {}", runtime_.current_revision());
}

FrozenDatabase::~FrozenDatabase() {
  // A destructor is noexcept by default, so a panic from thaw, for instance because this thread
  // still holds a snapshot, could not leave it. Logging first keeps the message before the process
  // ends.
  try {
    db_->thaw();
  } catch (const support::Panic& p) {
    support::log::error("korvex_engine::runtime", "thawing the database failed: {}", p.message);
    std::abort();
  }
}

void Database::refuse_no_storage() { support::panic("the database holds no storage"); }

// The count can be out of date as soon as the lock is released; a moved-from handle reports 0.
size_t Database::live_snapshots() const {
  if (!shared_) return 0;
  std::lock_guard lock(shared_->lock);
  return shared_->live_snapshots;
}

}  // namespace korvex::engine
