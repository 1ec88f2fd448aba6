// Claims across snapshot threads: one runtime computes a key while others
// wait for it, waits that would close a cycle are reported, and a failing
// owner hands its waiters PropagatedPanic. After every path the claim maps,
// the wait graph and the query stacks are as before.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvex/engine/dependency_graph.h"
#include "query_harness.h"
#include "support/log/log.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::key_of;
using testing::panic_message;
using testing::TestDb;
using testing::wait_until;
using testing::waiting_for;

std::vector<ActiveQuery> frames(std::initializer_list<DatabaseKeyIndex> keys) {
  std::vector<ActiveQuery> stack;
  for (DatabaseKeyIndex k : keys) stack.emplace_back(k);
  return stack;
}

TEST(WaitGraph, ChainsAndWakeOrder) {
  DependencyGraph g;
  const RuntimeId r1{1}, r2{2}, r3{3}, r4{4}, r5{5};
  const DatabaseKeyIndex k = key_of(Query::unit, 1), other = key_of(Query::unit, 2);
  EXPECT_TRUE(g.depends_on(r1, r1));  // claiming a key one already owns
  EXPECT_FALSE(g.depends_on(r1, r2));

  // r2, r3, r4 wait for k (owned by r1), in that order; r5 waits for r2.
  g.add_edge(r2, k, r1, frames({key_of(Query::Sym_doc, 2)}));
  g.add_edge(r3, k, r1, frames({key_of(Query::Sym_doc, 3)}));
  g.add_edge(r4, k, r1, frames({key_of(Query::Sym_doc, 4)}));
  g.add_edge(r5, other, r2, {});
  EXPECT_TRUE(g.depends_on(r5, r1));
  EXPECT_TRUE(g.depends_on(r5, r2));
  EXPECT_FALSE(g.depends_on(r1, r5));
  EXPECT_FALSE(g.depends_on(r3, r2));
  EXPECT_EQ(g.waiting_for(k), 3u);

  EXPECT_EQ(g.unblock_runtimes_blocked_on(k, WaitResult::Completed), (RuntimeIds{r2, r3, r4}));
  EXPECT_EQ(g.waiting_for(k), 0u);
  for (RuntimeId r : {r4, r2, r3}) {
    auto result = g.take_wait_result(r);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->second, WaitResult::Completed);
    ASSERT_EQ(result->first.size(), 1u);  // each gets its own stack back
    EXPECT_EQ(result->first[0].database_key_index, key_of(Query::Sym_doc, static_cast<uint32_t>(r.counter)));
    EXPECT_FALSE(g.take_wait_result(r).has_value());
  }
  EXPECT_FALSE(g.depends_on(r5, r1));  // the chain ends at the woken r2 now
  EXPECT_TRUE(g.unblock_runtimes_blocked_on(k, WaitResult::Completed).empty());
  EXPECT_EQ(panic_message([&] { g.unblock_runtime(r2, WaitResult::Panicked); }), "not blocked");

  g.unblock_runtime(r5, WaitResult::Panicked);
  EXPECT_EQ(g.take_wait_result(r5)->second, WaitResult::Panicked);
  // r5 was also listed as waiting for `other`; waking by key skips nothing
  // but an edge already gone is a broken invariant.
  EXPECT_EQ(panic_message([&] { g.unblock_runtimes_blocked_on(other, WaitResult::Completed); }), "not blocked");
  EXPECT_TRUE(g.empty());
}

TEST(WaitGraph, CycleParticipantsRunFromEachAwaitedKeyOn) {
  // R runs P1 P2 P3 and wants S2, owned by O; O runs S1 S2 S3 and waits for
  // T1, owned by T; T runs T1 T2 and waits for P2, owned by R.
  const DatabaseKeyIndex p1 = key_of(Query::unit, 1), p2 = key_of(Query::unit, 2), p3 = key_of(Query::unit, 3);
  const DatabaseKeyIndex s1 = key_of(Query::Sym_doc, 1), s2 = key_of(Query::Sym_doc, 2),
                         s3 = key_of(Query::Sym_doc, 3);
  const DatabaseKeyIndex t1 = key_of(Query::Unit_ty, 1), t2 = key_of(Query::Unit_ty, 2);
  const RuntimeId r{1}, o{2}, t{3};
  DependencyGraph g;
  g.add_edge(o, t1, t, frames({s1, s2, s3}));
  g.add_edge(t, p2, r, frames({t1, t2}));
  ASSERT_TRUE(g.depends_on(o, r));
  EXPECT_EQ(g.collect_cycle_participants(r, frames({p1, p2, p3}), o, s2),
            (std::vector<DatabaseKeyIndex>{s2, s3, t1, t2, p2, p3}));
  // A runtime that wants a key it owns: its frames from that key on.
  EXPECT_EQ(g.collect_cycle_participants(r, frames({p1, p2, p3}), r, p2), (std::vector<DatabaseKeyIndex>{p2, p3}));
  // The chain must lead back to the asker.
  EXPECT_FALSE(panic_message([&] { g.collect_cycle_participants(RuntimeId{9}, {}, t, p1); }).empty());
}

TEST(Claims, TheOwnerRunsTheBodyOnceAndWaitersAreWokenInWaitOrder) {
  support::log::Capture capture;
  TestDb db;
  const DatabaseKeyIndex k = key_of(Query::unit, 1);
  std::atomic<bool> owner_started{false};
  db.define(Query::unit, [&](TestDb& t, Id) {
    owner_started = true;
    wait_until("three runtimes wait for the key", [&] { return waiting_for(t.runtime(), k) == 3; });
    return 42;
  });

  constexpr int kThreads = 4;  // the owner, then three waiters
  std::vector<int> values(kThreads, 0);
  std::vector<const int*> refs(kThreads, nullptr);
  std::vector<uint64_t> ids(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i, snap = db.snapshot()]() mutable {
      ids[i] = snap.runtime().id().counter;
      const int& v = snap.fetch(Query::unit, 1);
      values[i] = v;
      refs[i] = &v;
      EXPECT_EQ(snap.runtime().local_state().depth(), 0u);
    });
    if (i == 0) wait_until("the owner runs the body", [&] { return owner_started.load(); });
    // The owner itself waits for the last one, then wakes everybody.
    if (i > 0 && i + 1 < kThreads) {
      wait_until("the new waiter blocks", [&, i] { return waiting_for(db.runtime(), k) == size_t(i); });
    }
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(db.runs(Query::unit), 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(values[i], 42);
    EXPECT_EQ(refs[i], refs[0]) << "one memo for everyone";
  }
  EXPECT_TRUE(capture.contains(fmt::format("{} released (Completed), woke runtimes [{}, {}, {}]", k, ids[1], ids[2],
                                           ids[3])));
  EXPECT_EQ(db.storage().query(Query::unit).sync_map().size(), 0u);
  EXPECT_TRUE(testing::graph_empty(db.runtime()));
}

TEST(Claims, ACycleAcrossTwoThreadsGoesToTheThreadThatClosesIt) {
  support::log::Capture capture;
  TestDb db;
  // B's ingredient sorts before A's, so the cycle starts at B whichever key
  // the walk met first.
  const DatabaseKeyIndex a = key_of(Query::package_deps, 1), b = key_of(Query::Unit_ty, 7);
  std::atomic<bool> b_started{false}, across_threads{true};
  db.define(Query::package_deps, [&](TestDb& t, Id) {
    wait_until("B is claimed", [&] { return b_started.load(); });
    return t.fetch(Query::Unit_ty, 7) + 1;
  });
  db.define(Query::Unit_ty, [&](TestDb& t, Id) {
    b_started = true;
    if (across_threads) wait_until("thread 1 waits for B", [&] { return waiting_for(t.runtime(), b) == 1; });
    return t.fetch(Query::package_deps, 1) + 1;
  });

  std::optional<Cancelled::Reason> thread1;
  std::shared_ptr<const Cycle> thread2;
  std::vector<size_t> depths(2, 99);
  std::thread t2([&, snap = db.snapshot()]() mutable {
    try {
      snap.fetch(Query::Unit_ty, 7);
    } catch (const CycleError& e) {
      thread2 = e.cycle;
    }
    depths[1] = snap.runtime().local_state().depth();
  });
  std::thread t1([&, snap = db.snapshot()]() mutable {
    try {
      snap.fetch(Query::package_deps, 1);
    } catch (const Cancelled& c) {
      thread1 = c.value;
    }
    depths[0] = snap.runtime().local_state().depth();
  });
  t1.join();
  t2.join();

  ASSERT_NE(thread2, nullptr);
  EXPECT_EQ(thread2->participants, (std::vector<DatabaseKeyIndex>{b, a}));
  ASSERT_TRUE(thread1.has_value());
  EXPECT_EQ(*thread1, Cancelled::PropagatedPanic);
  EXPECT_EQ(depths, (std::vector<size_t>{0, 0}));
  EXPECT_TRUE(capture.contains(fmt::format("throwing cycle {}", Cycle{{b, a}})));
  EXPECT_TRUE(capture.contains(fmt::format("{} released (Panicked), woke runtimes [", b)));
  for (Query q : {Query::package_deps, Query::Unit_ty}) {
    EXPECT_EQ(db.storage().query(q).sync_map().size(), 0u);
    EXPECT_EQ(db.storage().query(q).get_memo<int>(q == Query::Unit_ty ? Id(7) : Id(1)), nullptr);
  }
  EXPECT_TRUE(testing::graph_empty(db.runtime()));

  // The same two queries on one thread: the cycle is found on the thread's
  // own stack, and reads the same.
  across_threads = false;
  try {
    db.fetch(Query::package_deps, 1);
    ADD_FAILURE() << "no cycle";
  } catch (const CycleError& e) {
    EXPECT_EQ(e.cycle->participants, (std::vector<DatabaseKeyIndex>{b, a}));
  }
  EXPECT_EQ(db.runtime().local_state().depth(), 0u);
}

TEST(Claims, ACycleThroughThreeThreadsUnwindsTheOthersOneAfterTheOther) {
  // Thread i holds keys[i] and asks for keys[i + 1]; the last thread asks
  // for keys[0] and closes the ring.
  TestDb db;
  const std::vector<DatabaseKeyIndex> keys = {key_of(Query::Sym_doc, 1), key_of(Query::unit, 2),
                                              key_of(Query::Unit_ty, 3)};
  const size_t n = keys.size();
  auto query = [](DatabaseKeyIndex k) { return static_cast<Query>(k.ingredient_index.local()); };
  std::vector<std::atomic<bool>> started(n);
  for (size_t i = 0; i < n; ++i) {
    db.define(query(keys[i]), [&, i](TestDb& t, Id) {
      started[i] = true;
      if (i > 0) wait_until("the previous thread waits", [&] { return waiting_for(t.runtime(), keys[i]) == 1; });
      if (i + 1 < n) wait_until("the next key is claimed", [&] { return started[i + 1].load(); });
      const DatabaseKeyIndex next = keys[(i + 1) % n];
      return t.fetch(query(next), next.key_index);
    });
  }
  std::vector<std::string> outcomes(n);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < n; ++i) {
    threads.emplace_back([&, i, snap = db.snapshot()]() mutable {
      try {
        snap.fetch(query(keys[i]), keys[i].key_index);
      } catch (const CycleError& e) {
        outcomes[i] = fmt::format("{}", *e.cycle);
      } catch (const Cancelled& c) {
        outcomes[i] = c.value == Cancelled::PropagatedPanic ? "PropagatedPanic" : "PendingWrite";
      }
      if (snap.runtime().local_state().depth() != 0) outcomes[i] += " with frames left";
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"PropagatedPanic", "PropagatedPanic",
                                                fmt::format("{}", Cycle{{keys[1], keys[2], keys[0]}})}));
  for (const DatabaseKeyIndex& k : keys) EXPECT_EQ(db.storage().query(query(k)).sync_map().size(), 0u);
  EXPECT_TRUE(testing::graph_empty(db.runtime()));
}

TEST(Claims, CyclesOnOneThread) {
  struct Case {
    const char* name;
    std::vector<DatabaseKeyIndex> chain;  // each fetches the next
    DatabaseKeyIndex again;               // what the last one fetches
    std::vector<DatabaseKeyIndex> participants;
  };
  // unit sorts before Sym_attrs, which sorts before Sym_doc.
  const DatabaseKeyIndex x = key_of(Query::Sym_doc, 3), y = key_of(Query::unit, 9), z = key_of(Query::Sym_attrs, 1);
  const Case cases[] = {
      {"a query that needs its own value", {x}, x, {x}},
      {"through two queries, rotated to the smallest", {x, y}, x, {y, x}},
      {"entered from outside the cycle", {y, x, z}, x, {z, x}},
  };
  auto query = [](DatabaseKeyIndex k) { return static_cast<Query>(k.ingredient_index.local()); };
  for (const Case& c : cases) {
    TestDb db;
    for (size_t i = 0; i < c.chain.size(); ++i) {
      const DatabaseKeyIndex target = i + 1 < c.chain.size() ? c.chain[i + 1] : c.again;
      db.define(query(c.chain[i]),
                [&, target](TestDb& t, Id) { return t.fetch(query(target), target.key_index) + 1; });
    }
    try {
      db.fetch(query(c.chain[0]), c.chain[0].key_index);
      ADD_FAILURE() << c.name << ": no cycle";
    } catch (const CycleError& e) {
      EXPECT_EQ(e.cycle->participants, c.participants) << c.name;
    }
    EXPECT_EQ(db.runtime().local_state().depth(), 0u) << c.name;
    for (const DatabaseKeyIndex& k : c.chain) {
      EXPECT_EQ(db.storage().query(query(k)).sync_map().size(), 0u) << c.name;
      EXPECT_EQ(db.storage().query(query(k)).get_memo<int>(k.key_index), nullptr) << c.name;
    }
  }
}

TEST(Claims, AFailingOwnerSendsItsWaiterPropagatedPanicAndLeavesNothingBehind) {
  enum class Failure { BodyPanics, PendingWrite, Cycle };
  for (Failure failure : {Failure::BodyPanics, Failure::PendingWrite, Failure::Cycle}) {
    SCOPED_TRACE(static_cast<int>(failure));
    TestDb db;
    const DatabaseKeyIndex k = key_of(Query::unit, 1);
    std::atomic<bool> fail{true}, owner_started{false};
    db.define(Query::unit, [&](TestDb& t, Id) {
      if (!fail) return 5;
      owner_started = true;
      wait_until("the waiter blocks", [&] { return waiting_for(t.runtime(), k) == 1; });
      switch (failure) {
        case Failure::BodyPanics: support::panic("body failed");
        case Failure::PendingWrite:
          for (;;) {
            t.unwind_if_cancelled();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        case Failure::Cycle: return t.fetch(Query::unit, 1);
      }
      return 0;
    });

    std::string owner_saw;
    std::optional<Cancelled::Reason> waiter_saw;
    std::vector<size_t> depths(2, 99);
    std::thread owner([&, snap = db.snapshot()]() mutable {
      try {
        snap.fetch(Query::unit, 1);
      } catch (const support::Panic& p) {
        owner_saw = p.message;
      } catch (const Cancelled& c) {
        owner_saw = c.value == Cancelled::PendingWrite ? "PendingWrite" : "PropagatedPanic";
      } catch (const CycleError& e) {
        owner_saw = fmt::format("{}", *e.cycle);
      }
      depths[0] = snap.runtime().local_state().depth();
    });
    wait_until("the owner runs", [&] { return owner_started.load(); });
    std::thread waiter([&, snap = db.snapshot()]() mutable {
      try {
        snap.fetch(Query::unit, 1);
      } catch (const Cancelled& c) {
        waiter_saw = c.value;
      }
      depths[1] = snap.runtime().local_state().depth();
    });
    if (failure == Failure::PendingWrite) {
      wait_until("the waiter blocks", [&] { return waiting_for(db.runtime(), k) == 1; });
      db.engine_handle().cancel_and_wait_for_snapshots();  // returns once both threads let go
    }
    owner.join();
    waiter.join();

    const std::string expected[] = {"body failed", "PendingWrite", fmt::format("{}", Cycle{{k}})};
    EXPECT_EQ(owner_saw, expected[static_cast<int>(failure)]);
    ASSERT_TRUE(waiter_saw.has_value());
    EXPECT_EQ(*waiter_saw, Cancelled::PropagatedPanic);
    EXPECT_EQ(depths, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(db.storage().query(Query::unit).sync_map().size(), 0u);
    EXPECT_TRUE(testing::graph_empty(db.runtime()));
    // No claim was leaked: the key can be computed again.
    fail = false;
    EXPECT_EQ(db.fetch(Query::unit, 1), 5);
  }
}

TEST(Claims, AYieldingRuntimeLetsItsWaitersComputeWhatItHeld) {
  // O computes unit 1. Y, which yields rather than wait for a unit, holds
  // Unit_ty 2 (whose body needs unit 1) while W waits for it. Y yields; W
  // wakes as after a completion, not a failure, computes Unit_ty 2 itself
  // and waits for O as usual.
  TestDb db;
  const DatabaseKeyIndex head = key_of(Query::unit, 1), ty = key_of(Query::Unit_ty, 2);
  std::atomic<bool> o_started{false}, y_in_body{false}, release_o{false};
  db.define(Query::unit, [&](TestDb&, Id) {
    o_started = true;
    wait_until("the owner is let go", [&] { return release_o.load(); });
    return 7;
  });
  db.define(Query::Unit_ty, [&](TestDb& t, Id) {
    if (!y_in_body.exchange(true)) wait_until("W waits for Unit_ty 2", [&] { return waiting_for(t.runtime(), ty) == 1; });
    return t.fetch(Query::unit, 1) + 1;
  });
  std::thread o([&, snap = db.snapshot()]() mutable { EXPECT_EQ(snap.fetch(Query::unit, 1), 7); });
  wait_until("O runs", [&] { return o_started.load(); });

  std::optional<DatabaseKeyIndex> yielded_on;
  bool y_unwinding_after = true;
  size_t y_depth = 99;
  std::thread y([&, snap = db.snapshot()]() mutable {
    snap.runtime().defer_waits_on({ingredient_index(Query::unit)});
    try {
      snap.fetch(Query::Unit_ty, 2);
    } catch (const Yielded& e) {
      Yielded::caught();
      yielded_on = e.key;
    }
    y_unwinding_after = Yielded::unwinding();
    y_depth = snap.runtime().local_state().depth();
  });
  wait_until("Y is in Unit_ty's body", [&] { return y_in_body.load(); });
  int w_value = 0;
  std::thread w([&, snap = db.snapshot()]() mutable { w_value = snap.fetch(Query::Unit_ty, 2); });
  y.join();
  wait_until("W waits for unit 1", [&] { return waiting_for(db.runtime(), head) == 1; });
  release_o = true;
  o.join();
  w.join();

  EXPECT_EQ(yielded_on, head);
  EXPECT_FALSE(y_unwinding_after);
  EXPECT_EQ(y_depth, 0u);
  EXPECT_EQ(w_value, 8);
  EXPECT_EQ(db.runs(Query::Unit_ty), 2);  // Y's run, given up, and W's
  EXPECT_EQ(db.runs(Query::unit), 1);
  for (Query q : {Query::unit, Query::Unit_ty}) EXPECT_EQ(db.storage().query(q).sync_map().size(), 0u);
  EXPECT_TRUE(testing::graph_empty(db.runtime()));
  EXPECT_EQ(db.fetch(Query::Unit_ty, 2), 8);  // W's value is the memo
}

TEST(Claims, AReleaseWithNoWaiterNeverTakesTheGraphLock) {
  TestDb db;
  db.define(Query::unit, [](TestDb&, Id key) { return static_cast<int>(key.value); });
  SharedState& shared = db.runtime().shared_state();
  std::unique_lock graph(shared.dependency_graph_lock);
  std::atomic<bool> done{false};
  std::thread t([&, snap = db.snapshot()]() mutable {
    EXPECT_EQ(snap.fetch(Query::unit, 3), 3);  // claims and releases key 3
    done = true;
  });
  wait_until("a claim and release with the graph lock held elsewhere", [&] { return done.load(); });
  graph.unlock();
  t.join();
}

TEST(Claims, ManyThreadsOnFewKeysComputeEachKeyOnce) {
  TestDb db;
  constexpr int kThreads = 4, kKeys = 8;
  // Every key's body fetches the key below it, so claims nest and overlap.
  db.define(Query::unit, [](TestDb& t, Id key) {
    std::this_thread::yield();
    return key.value == 1 ? 1 : t.fetch(Query::unit, key.value - 1) + 1;
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i, snap = db.snapshot()]() mutable {
      for (int n = 0; n < kKeys; ++n) {
        const uint32_t key = static_cast<uint32_t>((n + i * 3) % kKeys + 1);
        EXPECT_EQ(snap.fetch(Query::unit, key), static_cast<int>(key));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(db.runs(Query::unit), kKeys);
  EXPECT_EQ(db.storage().query(Query::unit).sync_map().size(), 0u);
  EXPECT_TRUE(testing::graph_empty(db.runtime()));
}

}  // namespace
}  // namespace korvex::engine
