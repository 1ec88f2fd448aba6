// A database frozen for reading: every write is refused instead of being
// missed, reads give what they gave before, and what is computed meanwhile
// is computed once and is not trusted past a later write.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "korvex/engine/input_ops.h"
#include "query_harness.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::panic_message;
using testing::TestDb;

// The tests compare the whole panic text, so a write that fails for some other reason does not
// pass as refused.
constexpr std::string_view kRefused =
    "write refused: the database is frozen for reading, and what was read since the freeze would not see the change";

struct Setting {
  int value;
};

Id add_setting(TestDb& db, int value) { return new_input(db.engine_handle(), Input::Project, Setting{value}); }
int read_setting(TestDb& db, Id id) { return input_fields<Setting>(db.engine_handle(), Input::Project, id).fields.value; }
void write_setting(TestDb& db, Id id, int value) {
  input_setter(db.engine_handle(), Input::Project, id).set<Setting>([&](Setting& f) { f.value = value; });
}

// Looks in the memo map directly instead of fetching, so inspecting a memo neither verifies nor
// recomputes it. A missing memo panics, which lets callers use the reference unchecked.
const MemoBase& stored_memo(TestDb& db, Query q, uint32_t key) {
  const MemoBase* m = db.storage().query(q).memo_map().get(Id(key));
  if (m == nullptr) support::panic("no memo");
  return *m;
}

TEST(Frozen, EveryWriteIsRefusedUntilTheThaw) {
  struct Case {
    const char* name;
    std::function<void(TestDb&, Id)> write;
  };
  const Case cases[] = {
      {"a new input", [](TestDb& db, Id) { add_setting(db, 7); }},
      {"an input's fields", [](TestDb& db, Id id) { write_setting(db, id, 7); }},
      {"a singleton", [](TestDb& db, Id) { set_singleton(db.engine_handle(), Singleton::EnvOptions, 7); }},
      // What setting, evicting or recomputing a query's value takes first.
      {"write access", [](TestDb& db, Id) { db.engine_handle().cancel_and_wait_for_snapshots(); }},
  };
  // Each case gets a database of its own, because its write goes through after the thaw and would
  // change what the next case starts from.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDb db;
    const Id input = add_setting(db, 1);
    db.define(Query::unit, [&](TestDb& d, Id) { return read_setting(d, input); });
    ASSERT_EQ(db.fetch(Query::unit, 1), 1);

    db.engine_handle().freeze();
    EXPECT_TRUE(db.engine_handle().is_frozen());
    // A refusal must come before any side effect: the revision stays where it was and no
    // cancellation is left requested, so the reads below still succeed with the old value.
    const Revision before = db.runtime().current_revision();
    EXPECT_EQ(panic_message([&] { c.write(db, input); }), kRefused);
    EXPECT_EQ(db.runtime().current_revision(), before);
    EXPECT_FALSE(db.runtime().cancellation_requested());
    EXPECT_EQ(read_setting(db, input), 1);
    EXPECT_EQ(db.fetch(Query::unit, 1), 1);

    db.engine_handle().thaw();
    EXPECT_FALSE(db.engine_handle().is_frozen());
    // The same write now goes through and opens a revision, which shows that the freeze alone was
    // the reason for the refusal.
    c.write(db, input);
    EXPECT_GT(db.runtime().current_revision(), before);
  }
}

TEST(Frozen, ReadsGiveTheSameValuesAndWhatIsComputedMeanwhileRunsAgainAfterAWrite) {
  TestDb db;
  const Id a = add_setting(db, 10);
  const Id b = add_setting(db, 20);
  db.define(Query::Unit_ty, [&](TestDb& d, Id k) { return read_setting(d, b) * static_cast<int>(k.value); });
  // With a = 10 and b = 20, key 1 gives 10 + 20 * 1 = 30 and key 2 gives 10 + 20 * 2 = 50. Only
  // the inner query reads b, so a change of b has to reach this one through the nested fetch.
  db.define(Query::unit, [&](TestDb& d, Id k) { return read_setting(d, a) + d.fetch(Query::Unit_ty, k); });
  ASSERT_EQ(db.fetch(Query::unit, 1), 30);

  db.engine_handle().freeze();
  EXPECT_EQ(db.fetch(Query::unit, 1), 30);
  EXPECT_EQ(db.runs(Query::unit), 1);
  {
    // A snapshot reads the same, and takes part in nothing it reads.
    TestDb snap = db.snapshot();
    // With a frame open, a tracked read would leave an edge in it. The frame comes back empty, so
    // neither the fetch nor the input read was recorded.
    auto frame = snap.runtime().local_state().push_query(testing::key_of(Query::unit_module, 1));
    EXPECT_EQ(snap.fetch(Query::unit, 1), 30);
    EXPECT_EQ(read_setting(snap, a), 10);
    EXPECT_TRUE(frame.pop().input_outputs.empty());
  }

  // Not computed before the freeze: computed now, without recording reads.
  EXPECT_EQ(db.fetch(Query::unit, 2), 50);
  // The count covers all keys of the query: one run for key 1 before the freeze and one for key 2
  // now.
  EXPECT_EQ(db.runs(Query::unit), 2);
  for (Query q : {Query::unit, Query::Unit_ty}) {
    const MemoBase& m = stored_memo(db, q, 2);
    // Without edges there is nothing to verify this memo against later, so its origin has to say
    // so. Low durability also keeps it from passing as valid across a low write on durability
    // alone.
    EXPECT_TRUE(std::holds_alternative<DerivedUntracked>(m.revisions.origin));
    EXPECT_TRUE(origin_edges(m.revisions.origin).empty());
    EXPECT_EQ(m.revisions.durability, Durability::Low);
  }
  // The memo from before the freeze keeps its tracked origin, even though it was fetched again
  // while frozen.
  EXPECT_TRUE(std::holds_alternative<Derived>(stored_memo(db, Query::unit, 1).revisions.origin));

  db.engine_handle().thaw();
  EXPECT_EQ(db.fetch(Query::unit, 2), 50);  // nothing changed yet: still valid
  EXPECT_EQ(db.runs(Query::unit), 2);
  // Only b changes, so key 1 becomes 10 + 21 * 1 = 31 and key 2 becomes 10 + 21 * 2 = 52. A stale
  // memo would still give 30 or 50.
  write_setting(db, b, 21);
  EXPECT_EQ(db.fetch(Query::unit, 1), 31);  // through its recorded edges
  EXPECT_EQ(db.fetch(Query::unit, 2), 52);  // computed again: it had none
}

TEST(Frozen, AQueryRunningWhenTheFreezeBeginsIsNotTrustedWithTheReadsItMissed) {
  TestDb db;
  const Id a = add_setting(db, 1);
  const Id b = add_setting(db, 2);
  db.define(Query::unit, [&](TestDb& d, Id) {
    const int first = read_setting(d, a);
    // Freezing in the middle of the run splits the query's reads: the one of a is already
    // recorded, the one of b is not.
    d.engine_handle().freeze();
    return first + read_setting(d, b);  // this read goes unrecorded
  });
  EXPECT_EQ(db.fetch(Query::unit, 1), 3);
  const MemoBase& m = stored_memo(db, Query::unit, 1);
  // One recorded edge is not enough to keep the memo tracked. If it were verified through a alone,
  // the later write to b would go unnoticed and the fetch would return 3.
  EXPECT_TRUE(std::holds_alternative<DerivedUntracked>(m.revisions.origin));
  EXPECT_EQ(origin_edges(m.revisions.origin).size(), 1u);  // only the read of a

  db.engine_handle().thaw();
  // The query is defined anew without the freeze, as running the first version again would freeze
  // the database once more. The expected result is 1 + 5 = 6.
  db.define(Query::unit, [&](TestDb& d, Id) { return read_setting(d, a) + read_setting(d, b); });
  write_setting(db, b, 5);
  EXPECT_EQ(db.fetch(Query::unit, 1), 6);
}

TEST(Frozen, KeysFirstReadByManyThreadsAtOnceAreComputedOnce) {
  constexpr uint32_t kKeys = 1000;  // sixteen pages of the memo map
  constexpr int kThreads = 8;
  TestDb db;
  const Id input = add_setting(db, 5);
  db.define(Query::unit, [&](TestDb& d, Id k) { return read_setting(d, input) + static_cast<int>(k.value); });
  // Neighbouring keys share an inner key: 2 and 3 both fetch unit(2). Threads working on different
  // outer keys can therefore meet in the nested query too.
  db.define(Query::Unit_ty, [&](TestDb& d, Id k) { return 2 * d.fetch(Query::unit, k.value / 2 + 1); });
  ASSERT_EQ(db.fetch(Query::unit, 1), 6);  // one value from before the freeze

  db.engine_handle().freeze();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The snapshot is taken on the main thread while the capture is built, then moved into the new
    // thread, so each reader has a handle of its own.
    threads.emplace_back([&, t, snap = db.snapshot()]() mutable {
      for (uint32_t i = 0; i < kKeys; ++i) {
        // Every thread covers keys 1 to 1000 exactly once from a shifted start: thread 0 begins at
        // key 1, thread 1 at 98, thread 7 at 680.
        const uint32_t key = (i + static_cast<uint32_t>(t) * 97) % kKeys + 1;
        if (snap.fetch(Query::Unit_ty, key) != 2 * (5 + static_cast<int>(key / 2 + 1))) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(db.runs(Query::Unit_ty), static_cast<int>(kKeys));
  std::set<uint32_t> inner;
  for (uint32_t k = 1; k <= kKeys; ++k) inner.insert(k / 2 + 1);
  // Keys 1 to 1000 map to inner keys 1 to 501. The count of 501 runs includes key 1, computed
  // before the freeze and not run again.
  EXPECT_EQ(db.runs(Query::unit), static_cast<int>(inner.size()));
  EXPECT_EQ(db.storage().query(Query::Unit_ty).memo_map().size(), kKeys);
  db.engine_handle().thaw();
}

TEST(Frozen, OnlyTheWriterFreezesAndTheThawWaitsForEverySnapshot) {
  TestDb db;
  {
    // This snapshot has to be gone before the thaw further down: the thaw waits for live
    // snapshots, and on this same thread it would never see this one dropped.
    TestDb snap = db.snapshot();
    EXPECT_EQ(panic_message([&] { snap.engine_handle().freeze(); }), "only the writer's handle freezes the database");
    db.engine_handle().freeze();
    EXPECT_TRUE(snap.engine_handle().is_frozen());
    EXPECT_EQ(panic_message([&] { snap.engine_handle().thaw(); }), "only the writer's handle thaws the database");
    EXPECT_TRUE(db.engine_handle().is_frozen());
  }

  // A snapshot moved to another thread may still be reading: the thaw
  // returns only once it is dropped.
  std::atomic<bool> dropping{false};
  // The optional lets the thread drop its snapshot at a chosen point instead of at its end. The
  // flag is set before the drop, so a thaw that really waited must find it true.
  std::thread reader([&, snap = std::optional<TestDb>(db.snapshot())]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dropping = true;
    snap.reset();
  });
  db.engine_handle().thaw();
  EXPECT_TRUE(dropping);
  EXPECT_EQ(db.engine_handle().live_snapshots(), 0u);
  reader.join();

  {
    // The guard freezes the database when it is constructed and thaws it when the scope ends.
    FrozenDatabase frozen(db.engine_handle());
    EXPECT_TRUE(db.engine_handle().is_frozen());
  }
  EXPECT_FALSE(db.engine_handle().is_frozen());
}

}  // namespace
}  // namespace korvex::engine
