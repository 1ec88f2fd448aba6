/*
 * Pins down the bookkeeping behind memo validation: the three-slot revision table, the stack of
 * active query frames, and the exceptions that unwind it. Opening a revision advances slot 0, and
 * a reported write copies that revision into the slots up to its durability, which
 * check_durability then compares with a memo's verification revision. Inside a query, the reads
 * and outputs reported through the runtime collect in the innermost frame until its guard pops it,
 * and into_revisions turns the popped frame into what a memo stores. Cancellation and cycles
 * surface as exceptions, so several tests check which frames remain afterwards.
 */
#include <gtest/gtest.h>

#include "korvex/engine/database.h"
#include "korvex/engine/memo.h"
#include "support/log/log.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::panic_message;

constexpr DatabaseKeyIndex kQueryA{IngredientIndex{0x40000}, Id(1)};
constexpr DatabaseKeyIndex kQueryB{IngredientIndex{0x40001}, Id(2)};

// Key 0 means no particular key: the cycle test sees such a dependency logged with key_index None.
DependencyIndex runtime_dep(uint32_t ingredient, uint32_t key) { return DependencyIndex{IngredientIndex{ingredient}, Id(key)}; }

// Each test gets a database of its own, so the revision counts below start from R1. The runtime
// reference points into db, which must therefore be declared first.
class RuntimeTest : public ::testing::Test {
 protected:
  Database db = Database::open_database();
  Runtime& rt = db.runtime();
};

TEST_F(RuntimeTest, RevisionTableAndTrackedWrites) {
  SharedState& s = rt.shared_state();
  auto slots = [&] {
    return std::vector<uint64_t>{s.revisions[0].load().value, s.revisions[1].load().value,
                                 s.revisions[2].load().value};
  };
  EXPECT_EQ(slots(), (std::vector<uint64_t>{1, 1, 1}));
  db.cancel_and_wait_for_snapshots();
  EXPECT_EQ(slots(), (std::vector<uint64_t>{2, 1, 1}));
  for (int i = 0; i < 3; ++i) db.cancel_and_wait_for_snapshots();  // R5
  // Slot 0 already moved when the revision opened, so a Low write changes nothing. Medium then
  // lifts slot 1 to 5, and High in R6 lifts slots 1 and 2 to 6.
  rt.report_tracked_write(Durability::Low);
  EXPECT_EQ(slots(), (std::vector<uint64_t>{5, 1, 1}));
  rt.report_tracked_write(Durability::Medium);
  EXPECT_EQ(slots(), (std::vector<uint64_t>{5, 5, 1}));
  db.cancel_and_wait_for_snapshots();
  rt.report_tracked_write(Durability::High);
  EXPECT_EQ(slots(), (std::vector<uint64_t>{6, 6, 6}));
  // Durability indexes the three slots, so 3 is out of range and must panic.
  EXPECT_FALSE(panic_message([&] { rt.report_tracked_write(static_cast<Durability>(3)); }).empty());
}

TEST_F(RuntimeTest, DurabilityShortcut) {
  // A durability-2 memo verified at R3 stays valid at R9 while slot 2 is at most 3.
  for (int i = 0; i < 2; ++i) db.cancel_and_wait_for_snapshots();  // R3
  rt.report_tracked_write(Durability::High);                        // slots 3,3,3
  Memo<int> high(1, QueryRevisions{Derived{}, Revision{3}, Durability::High}, Revision{3});
  Memo<int> low(1, QueryRevisions{Derived{}, Revision{3}, Durability::Low}, Revision{3});
  EXPECT_TRUE(check_durability(high, rt));
  EXPECT_TRUE(check_durability(low, rt));
  for (int i = 0; i < 6; ++i) db.cancel_and_wait_for_snapshots();  // R9
  // The slots are now 9, 3, 3. The High memo compares slot 2 with its verification revision, 3 <=
  // 3, and holds; the Low memo compares slot 0, 9 <= 3, and fails.
  EXPECT_TRUE(check_durability(high, rt));
  EXPECT_FALSE(check_durability(low, rt));
  rt.report_tracked_write(Durability::High);
  EXPECT_FALSE(check_durability(high, rt));

  // The capture has to exist before the call whose log line it checks, hence the repeated check.
  support::log::Capture capture;
  check_durability(high, rt);
  EXPECT_TRUE(capture.contains("check_durability(last_changed=R9 <= verified_at=AtomicRevision { value: R3 }) = false"));
}

TEST_F(RuntimeTest, FramesRecordReadsInFirstOrderWithMinDurabilityAndMaxRevision) {
  LocalState& ls = rt.local_state();
  auto guard = ls.push_query(kQueryA);
  rt.report_tracked_read(runtime_dep(0x10000, 1), Durability::High, Revision{4});
  rt.report_tracked_read(runtime_dep(0x10000, 2), Durability::Low, Revision{9});
  // Reading key 1 again adds no edge and leaves it in first place. The frame keeps the least
  // durability, Low, and the greatest revision, max(4, 9, 7) = 9.
  rt.report_tracked_read(runtime_dep(0x10000, 1), Durability::Medium, Revision{7});
  ActiveQuery q = guard.pop();
  ASSERT_EQ(q.input_outputs.edges().size(), 2u);
  EXPECT_EQ(q.input_outputs.edges()[0].key_index, 1u);
  EXPECT_EQ(q.input_outputs.edges()[1].key_index, 2u);
  EXPECT_EQ(q.durability, Durability::Low);
  EXPECT_EQ(q.changed_at, Revision{9});
  QueryRevisions r = q.into_revisions(rt.shared_state());
  EXPECT_EQ(r.origin.index(), 2u);
  EXPECT_EQ(origin_edges(r.origin).size(), 2u);
}

TEST_F(RuntimeTest, ManyReadsStayDeduplicatedPastTheLinearScan) {
  auto guard = rt.local_state().push_query(kQueryA);
  for (int round = 0; round < 3; ++round)
    for (uint32_t k = 1; k <= 100; ++k) rt.report_tracked_read(runtime_dep(0x10000, k), Durability::High, Revision{1});
  // An edge's identity includes its kind, so key 5 as an output joins the input edge for key 5:
  // 300 reported reads leave 100 edges, and this makes 101.
  rt.local_state().add_output(DatabaseKeyIndex{IngredientIndex{0x10000}, Id(5)});  // same target, other kind
  ActiveQuery q = guard.pop();
  ASSERT_EQ(q.input_outputs.edges().size(), 101u);
  for (uint32_t k = 1; k <= 100; ++k) EXPECT_EQ(q.input_outputs.edges()[k - 1].key_index, k);
  EXPECT_EQ(q.input_outputs.edges()[100].kind, EdgeKind::Output);
}

TEST_F(RuntimeTest, EmptyFrameSharesTheEmptyEdgeList) {
  auto g1 = rt.local_state().push_query(kQueryA);
  QueryRevisions r = g1.pop().into_revisions(rt.shared_state());
  // With no read to lower it, durability stays at High, the neutral value for a minimum.
  EXPECT_EQ(r.durability, Durability::High);
  EXPECT_EQ(r.changed_at, Revision{1});
  ASSERT_TRUE(std::holds_alternative<Derived>(r.origin));
  EXPECT_EQ(std::get<Derived>(r.origin).edges.input_outputs, rt.shared_state().empty_dependencies.input_outputs);
}

TEST_F(RuntimeTest, UntrackedReadPinsDurabilityButLaterReadsRaiseRevision) {
  for (int i = 0; i < 4; ++i) db.cancel_and_wait_for_snapshots();  // R5
  auto guard = rt.local_state().push_query(kQueryA);
  // An untracked read counts as Low and as changed in the current revision, R5. The High read at
  // R2 that follows can change neither: the minimum stays Low and max(5, 2) stays 5.
  rt.report_untracked_read();
  rt.report_tracked_read(runtime_dep(0x10000, 1), Durability::High, Revision{2});
  ActiveQuery q = guard.pop();
  EXPECT_EQ(q.durability, Durability::Low);
  EXPECT_EQ(q.changed_at, Revision{5});
  EXPECT_TRUE(std::holds_alternative<DerivedUntracked>(q.into_revisions(rt.shared_state()).origin));
}

TEST_F(RuntimeTest, OutsideAnyQueryNothingIsRecorded) {
  // Without an active frame, reads and outputs are dropped silently, while disambiguating needs a
  // frame to count in and panics.
  rt.report_tracked_read(runtime_dep(0, 0), Durability::Low, Revision{1});
  rt.report_untracked_read();
  rt.local_state().add_output(kQueryA);
  EXPECT_FALSE(rt.local_state().is_output(kQueryA));
  EXPECT_FALSE(rt.local_state().active_query().has_value());
  EXPECT_EQ(panic_message([&] { rt.disambiguate_entity(IngredientIndex{0x30000}, Revision{1}, 0); }),
            "assertion failed: self.query_in_progress()");
}

TEST_F(RuntimeTest, OutputsCountOnlyInTheInnermostFrame) {
  LocalState& ls = rt.local_state();
  auto outer = ls.push_query(kQueryA);
  ls.add_output(kQueryB);
  EXPECT_TRUE(ls.is_output(kQueryB));
  {
    auto inner = ls.push_query(kQueryB);
    // The inner frame does not inherit the outer one's outputs; once it is popped, the outer
    // frame's output is visible again.
    EXPECT_FALSE(ls.is_output(kQueryB));
    EXPECT_EQ(ls.active_query()->database_key_index, kQueryB);
    inner.pop();
  }
  EXPECT_TRUE(ls.is_output(kQueryB));
  outer.pop();
}

TEST_F(RuntimeTest, DisambiguatorsCountPerHashAndRestartPerExecution) {
  for (int run = 0; run < 2; ++run) {
    auto g = rt.local_state().push_query(kQueryA);
    EXPECT_EQ(rt.disambiguate_entity(IngredientIndex{0x30000}, Revision{1}, 0).second, 0u);
    // The count belongs to the hash alone: another ingredient with hash 0 gets 1, hash 42 starts
    // at 0, and the next hash 0 gets 2. The second run expects the same numbers because a new
    // frame starts counting afresh, which lets a re-executed query meet its earlier structs again.
    EXPECT_EQ(rt.disambiguate_entity(IngredientIndex{0x30003}, Revision{1}, 0).second, 1u);
    EXPECT_EQ(rt.disambiguate_entity(IngredientIndex{0x30000}, Revision{1}, 42).second, 0u);
    auto [key, d] = rt.disambiguate_entity(IngredientIndex{0x30000}, Revision{1}, 0);
    EXPECT_EQ(key, kQueryA);
    EXPECT_EQ(d, 2u);
    g.pop();
  }
}

TEST_F(RuntimeTest, UnwoundFramesArePoppedAndStackErrorsHaveTheirTexts) {
  LocalState& ls = rt.local_state();
  try {
    auto g = ls.push_query(kQueryA);
    auto g2 = ls.push_query(kQueryB);
    rt.request_cancellation();
    rt.unwind_if_cancelled();
    ADD_FAILURE() << "not cancelled";
  } catch (const Cancelled& c) {
    EXPECT_EQ(c.value, Cancelled::PendingWrite);
  }
  // Neither guard was popped by hand; their destructors removed both frames as the exception
  // passed.
  EXPECT_EQ(ls.depth(), 0u);
  db.cancel_and_wait_for_snapshots();  // clears the flag
  EXPECT_FALSE(rt.cancellation_requested());

  auto g = ls.push_query(kQueryA);
  {
    auto g2 = ls.push_query(kQueryB);
    // pop_query takes the depth the caller expects, so frames can only leave in stack order. Here
    // two are active and 1 is passed; the panic leaves the inner frame for its own guard to pop.
    EXPECT_EQ(panic_message([&] { ls.pop_query(1); }), "assertion failed: left == right (left: 2, right: 1)");
    g2.pop();
  }
  // While the stack is lent out, pushing, reporting a read and taking it again all panic. It must
  // be back before g pops its frame.
  std::vector<ActiveQuery> lent = ls.take_query_stack();
  EXPECT_EQ(panic_message([&] { ls.push_query(kQueryB); }), "local stack taken");
  EXPECT_EQ(panic_message([&] { rt.report_tracked_read(runtime_dep(0, 0), Durability::Low, Revision{1}); }),
            "query stack taken");
  EXPECT_EQ(panic_message([&] { ls.take_query_stack(); }), "query stack already taken");
  ls.restore_query_stack(std::move(lent));
  // The refused restore must not replace the stack in place, since g still has a frame on it.
  EXPECT_EQ(panic_message([&] { ls.restore_query_stack({}); }), "query stack not taken");
  g.pop();
}

TEST_F(RuntimeTest, CancellationMarksTheFrameUntracked) {
  auto g = rt.local_state().push_query(kQueryA);
  rt.request_cancellation();
  // The macro catches the exception here, so g stays in scope and its frame can be inspected.
  // Unwinding has already marked that frame as an untracked read, which lowers its durability to
  // Low.
  EXPECT_THROW(rt.unwind_cancelled(), Cancelled);
  EXPECT_TRUE(rt.local_state().active_query().has_value());
  ActiveQuery q = g.pop();
  EXPECT_TRUE(q.untracked_read);
  EXPECT_EQ(q.durability, Durability::Low);
}

TEST_F(RuntimeTest, ARecordedCycleUnwindsAtTheNextRead) {
  support::log::Capture capture;
  auto g = rt.local_state().push_query(kQueryA);
  // Only a frame of a recovering query carries a cycle; give it one by hand.
  std::vector<ActiveQuery> stack = rt.local_state().take_query_stack();
  stack.back().cycle = std::make_shared<const Cycle>(Cycle{{kQueryA}});
  rt.local_state().restore_query_stack(std::move(stack));
  // The read is logged first, and then the cycle found on the active frame is thrown as
  // CycleError.
  EXPECT_THROW(rt.report_tracked_read(runtime_dep(0, 0), Durability::Low, Revision{1}), CycleError);
  EXPECT_TRUE(capture.contains("throwing cycle Cycle { participants: ["));
  EXPECT_TRUE(capture.contains("report_query_read_and_unwind_if_cycle_resulted(input=DependencyIndex { "
                               "ingredient_index: IngredientIndex(0), key_index: None }, "
                               "durability=Durability(0), changed_at=R1)"));
  g.pop();
}

}  // namespace
}  // namespace korvex::engine
