/*
 * Drives one Database through its life: fresh storage, writes, snapshots on other threads, and
 * teardown. A write here means a call to cancel_and_wait_for_snapshots, which raises the
 * cancellation flag, blocks until the snapshots are dropped, then moves to the next revision and
 * frees what earlier stores displaced. The threaded tests therefore hand a snapshot to a worker,
 * wait on an atomic until it runs, and only then write. Results left in plain locals are read
 * after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "korvex/engine/database.h"
#include "support/log/log.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::panic_message;

// Counts how many real values die, not how many objects. A move marks its source with -1 and the
// destructor skips negatives, so a value passed through temporaries is counted once, where it
// finally rests. Values must be zero or more for this to hold.
struct Counted {
  static inline std::atomic<int> destroyed{0};
  int value = 0;
  explicit Counted(int v) : value(v) {}
  Counted(Counted&& o) noexcept : value(o.value) { o.value = -1; }
  ~Counted() {
    if (value >= 0) ++destroyed;
  }
};

// The temporary built here is moved into the memo, so making one adds nothing to the destroyed
// count.
std::unique_ptr<Memo<Counted>> memo(int v) {
  return std::make_unique<Memo<Counted>>(Counted(v), QueryRevisions{BaseInput{}, Revision{1}, Durability::Low},
                                         Revision{1});
}

TEST(Storage, AFreshStorageIsEmpty) {
  Database db = Database::open_database();
  DatabaseStorage& s = db.storage();
  for (uint16_t i = 0; i < kInternedCount; ++i) {
    InternedTable& t = s.interned(static_cast<Interned>(i));
    EXPECT_EQ(t.slots_handed_out(), 0u);
    EXPECT_EQ(t.reset_revision(), Revision{1});
    EXPECT_EQ(t.ingredient_index(), IngredientIndex::make(Kind::Interned, i));
  }
  for (uint16_t i = 0; i < kTrackedCount; ++i) {
    TrackedTable& t = s.tracked(static_cast<Tracked>(i));
    EXPECT_EQ(t.slots_handed_out(), 0u);
    EXPECT_EQ(t.reset_revision(), Revision{1});
    EXPECT_EQ(t.ingredient_index(), IngredientIndex::make(Kind::Tracked, i));
  }
  for (uint16_t i = 0; i < kSingletonCount; ++i) EXPECT_EQ(s.singleton(static_cast<Singleton>(i)).value(), nullptr);
  EXPECT_EQ(s.input(Input::Project).entries().slots_handed_out(), 0u);
  EXPECT_EQ(s.input(Input::Project).ingredient_index().value, 0x10000u);
  EXPECT_EQ(s.query(Query::package_member_relations).ingredient_index().value, 0x40028u);
  // Nothing has been displaced yet, so there is nothing to release.
  EXPECT_EQ(s.reset_for_new_revision(), 0u);
  EXPECT_GE(shard_count(), 4u);
  // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4. Zero would
  // pass as well, which the lower bound above rules out.
  EXPECT_EQ(shard_count() & (shard_count() - 1), 0u);
}

TEST(Database, AWriteWithoutSnapshotsOpensOneRevisionAndDrainsTheDeferredQueues) {
  Database db = Database::open_database();
  Runtime& rt = db.runtime();
  QueryTable& table = db.storage().query(Query::unit);
  // The counter is static and outlives each test, so only differences from this starting value
  // mean anything.
  const int before = Counted::destroyed;

  table.store_memo(Id(1), memo(1));
  const Memo<Counted>* first = table.get_memo<Counted>(Id(1));
  table.store_memo(Id(1), memo(2));  // displaced while readers may hold it
  EXPECT_EQ(first->value->value, 1);  // still readable in this revision
  EXPECT_EQ(table.get_memo<Counted>(Id(1))->value->value, 2);
  EXPECT_EQ(Counted::destroyed - before, 0);

  // A tracked record displaced by a copy (met again, then changed) waits for
  // the write too.
  const int names_before = testing::Name::live;
  TrackedTable& tys = db.storage().tracked(Tracked::Ty);
  const DatabaseKeyIndex creator{ingredient_index(Query::unit), Id(1)};
  Id ty;
  {
    auto g = rt.local_state().push_query(creator);
    ty = tys.create_tracked(rt, testing::Name("t"));
    g.pop();
  }
  {
    // The same creator runs again and makes an equal record, which gets the same id back.
    // Modifying it then puts a copy in its place and leaves the old one queued.
    auto g = rt.local_state().push_query(creator);
    ASSERT_EQ(tys.create_tracked(rt, testing::Name("t")), ty);
    (void)tys.modify_tracked<testing::Name>(rt, ty);
    g.pop();
  }
  // Two names are alive: the current record and the displaced one.
  EXPECT_EQ(testing::Name::live - names_before, 2);

  WriteAccess w = db.cancel_and_wait_for_snapshots();
  EXPECT_EQ(&w.runtime, &rt);
  EXPECT_EQ(rt.current_revision(), Revision{2});
  EXPECT_FALSE(rt.cancellation_requested());
  // Only memo 1 was displaced, so it alone is freed; memo 2 is still in the table.
  EXPECT_EQ(Counted::destroyed - before, 1);
  EXPECT_EQ(testing::Name::live - names_before, 1);
  EXPECT_TRUE(table.deferred_releases().empty());

  // Under exclusive access a replaced memo is handed back and freed at once.
  table.replace_memo_exclusive(Id(1), memo(3)).reset();
  // The second death is memo 2, freed by the reset of the returned pointer without passing through
  // the deferred queue. Memo 3 now sits in the table.
  EXPECT_EQ(Counted::destroyed - before, 2);
  EXPECT_EQ(db.storage().reset_for_new_revision(), 0u);
}

TEST(Database, SnapshotsGetIncreasingRuntimeIdsAndAreRefusedInsideAQuery) {
  Database db = Database::open_database();
  EXPECT_EQ(db.runtime().id().counter, 0u);
  {
    Database s1 = db.snapshot();
    EXPECT_EQ(s1.runtime().id().counter, 1u);
    EXPECT_TRUE(s1.is_snapshot());
    EXPECT_EQ(&s1.storage(), &db.storage());
    Database s11 = s1.snapshot();  // a snapshot of a snapshot shares everything too
    EXPECT_EQ(s11.runtime().id().counter, 2u);
    EXPECT_EQ(db.live_snapshots(), 2u);
  }
  // Ids are not reused: 1 and 2 are gone by now, yet the next is 3. This temporary dies at the end
  // of the statement, so the live count is back to 0 on the next line.
  EXPECT_EQ(db.snapshot().runtime().id().counter, 3u);
  EXPECT_EQ(db.live_snapshots(), 0u);

  auto g = db.runtime().local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(1)});
  EXPECT_EQ(panic_message([&] { db.snapshot(); }),
            "it is not legal to `snapshot` during a query (snapshots are taken outside any query)");
  g.pop();
}

TEST(Database, AWriteCancelsALongQueryOnASnapshotAndThenProceeds) {
  Database db = Database::open_database();
  std::atomic<bool> running{false};
  std::optional<Cancelled::Reason> reason;
  size_t depth_after = 99;
  int fetches = 0;
  // The snapshot is taken in the capture, on the main thread, so it exists before the worker
  // starts and the write below cannot miss it.
  std::thread worker([&, snap = db.snapshot()]() mutable {
    Runtime& rt = snap.runtime();
    try {
      auto g = rt.local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(1)});
      auto g2 = rt.local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40001}, Id(1)});
      for (;;) {  // each pass stands for one fetch
        rt.unwind_if_cancelled();
        ++fetches;
        // Set only after a pass got through the cancellation check, which is why at least one
        // fetch is certain when the write begins.
        running = true;
        std::this_thread::sleep_for(1ms);
      }
    } catch (const Cancelled& c) {
      reason = c.value;
    }
    // Both guards were destroyed while the exception left the try block, so no frame should
    // remain. The initial 99 makes a skipped assignment show up.
    depth_after = rt.local_state().depth();
  });
  while (!running) std::this_thread::sleep_for(1ms);
  db.cancel_and_wait_for_snapshots();
  // The worker still holds its snapshot object until the thread ends, so the
  // write can only have returned after the query unwound and dropped it.
  worker.join();
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, Cancelled::PendingWrite);
  EXPECT_EQ(depth_after, 0u);
  EXPECT_GT(fetches, 0);
  EXPECT_EQ(db.runtime().current_revision(), Revision{2});
  EXPECT_FALSE(db.runtime().cancellation_requested());
}

TEST(Database, AWriterWaitsForAnIdleSnapshotInSlicesAndSaysHowManyAreAlive) {
  Database db = Database::open_database();
  support::log::Capture capture;
  std::atomic<bool> flag_seen{false};
  std::atomic<bool> holding{false};
  std::thread holder([&, snap = db.snapshot()]() mutable {
    holding = true;
    // Idle: no query runs, so nothing notices the flag until we look.
    while (!snap.runtime().cancellation_requested()) std::this_thread::sleep_for(1ms);
    // Any query started now gives up at its first fetch.
    try {
      auto g = snap.runtime().local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(1)});
      snap.runtime().unwind_if_cancelled();
    } catch (const Cancelled&) {
      flag_seen = true;
    }
    // Holding on for longer than one slice after the flag is seen makes the writer's wait time out
    // at least once, and that is when it logs the number of live snapshots.
    std::this_thread::sleep_for(kWriteWaitSlice + 300ms);
    Database gone = std::move(snap);  // dropped here
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  db.cancel_and_wait_for_snapshots();
  holder.join();
  EXPECT_TRUE(flag_seen);
  EXPECT_TRUE(capture.contains("write access still waits for 1 snapshot(s)"));
  EXPECT_EQ(db.runtime().current_revision(), Revision{2});
}

TEST(Database, AWriteFromAThreadThatHoldsASnapshotPanicsAtOnce) {
  Database db = Database::open_database();
  {
    Database mine = db.snapshot();
    EXPECT_EQ(panic_message([&] { db.cancel_and_wait_for_snapshots(); }),
              "write access would wait for ever: this thread holds 1 snapshot(s) of the database");
    // The refusal comes before the flag is raised, so queries on other snapshots would not be
    // disturbed.
    EXPECT_FALSE(db.runtime().cancellation_requested());  // nothing was cancelled
    EXPECT_EQ(panic_message([&] { mine.cancel_and_wait_for_snapshots(); }),
              "write access through a snapshot would wait for itself");
  }
  db.cancel_and_wait_for_snapshots();
  // Revision 2, not 3 or 4: the two refused calls opened no revision.
  EXPECT_EQ(db.runtime().current_revision(), Revision{2});

  // A moved snapshot no longer counts as this thread's: the writer waits for
  // it instead of refusing.
  std::atomic<bool> released{false};
  std::optional<Database> moved;
  moved.emplace(db.snapshot());
  std::thread dropper([&] {
    std::this_thread::sleep_for(50ms);
    // Set before the snapshot is dropped, so a writer that really waited must find it true.
    released = true;
    moved.reset();
  });
  db.cancel_and_wait_for_snapshots();
  EXPECT_TRUE(released);
  dropper.join();
}

TEST(Database, TheStorageOutlivesTheWriterWhileASnapshotHoldsIt) {
  // Held in an optional so that the writer can be destroyed halfway while the snapshot lives on.
  std::optional<Database> db(Database::open_database());
  Id id = db->storage().interned(Interned::SymKey).intern(db->runtime(), testing::Name("kept"));
  std::optional<Database> snap;
  snap.emplace(db->snapshot());
  db.reset();
  EXPECT_EQ(snap->storage().interned(Interned::SymKey).lookup<testing::Name>(snap->runtime(), id).text, "kept");
}

}  // namespace
}  // namespace korvex::engine

namespace korvex::engine {
namespace {

TEST(Database, FramesSurviveAMoveOfTheirHandleAndDeepNesting) {
  Database db = Database::open_database();
  Database snap = db.snapshot();
  std::vector<ActiveQueryGuard> guards;
  constexpr uint32_t kDepth = 20000;  // frames live on the heap, not the thread's stack
  for (uint32_t i = 1; i <= kDepth; ++i)
    guards.push_back(snap.runtime().local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(i)}));
  // The guards were made through the old handle and are popped after the move, so they must not
  // depend on that handle's address.
  Database moved = std::move(snap);
  EXPECT_EQ(moved.runtime().local_state().depth(), kDepth);
  while (!guards.empty()) {
    // Frames come off in reverse order. Ids started at 1, so the top frame's key equals the number
    // of guards left: 20000 first, 1 last.
    EXPECT_EQ(guards.back().pop().database_key_index.key_index.value, guards.size());
    guards.pop_back();
  }
  EXPECT_EQ(moved.runtime().local_state().depth(), 0u);
}

}  // namespace
}  // namespace korvex::engine
