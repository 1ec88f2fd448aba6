// Memo validation by durability, re-validation of assigned outputs, and the
// body runner that turns an escaping cycle into a result.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvex/engine/input_ops.h"
#include "korvex/engine/run_body.h"
#include "query_harness.h"
#include "support/log/log.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::key_of;
using testing::panic_message;
using testing::TestDb;

TEST(Validation, DurabilityShortcutAgainstTheRevisionTable) {
  struct Case {
    Durability durability;
    uint64_t verified_at;
    std::array<uint64_t, 3> table;
    bool valid;
  };
  const Case cases[] = {
      {Durability::High, 3, {9, 9, 3}, true},
      {Durability::High, 3, {10, 10, 10}, false},  // a durability-2 write after it was verified
      {Durability::Low, 8, {9, 1, 1}, false},      // slot 0 is always the current revision
      {Durability::Low, 9, {9, 1, 1}, true},
      {Durability::Medium, 5, {7, 5, 1}, true},  // equal passes
      {Durability::Medium, 5, {7, 6, 1}, false},
  };
  TestDb db;
  Runtime& rt = db.runtime();
  for (const Case& c : cases) {
    for (size_t i = 0; i < 3; ++i) rt.shared_state().revisions[i].store(Revision{c.table[i]});
    Memo<int> memo(std::nullopt, QueryRevisions{BaseInput{}, Revision{1}, c.durability}, Revision{c.verified_at});
    EXPECT_EQ(check_durability(memo, rt), c.valid)
        << fmt::format("{} verified at R{} against R{}, R{}, R{}", c.durability, c.verified_at, c.table[0],
                       c.table[1], c.table[2]);
  }
}

TEST(Validation, MarkAsVerifiedPassesItsOutputsOnInOrder) {
  TestDb db;
  db.install(Query::Sym_doc);
  const DatabaseKeyIndex executor = key_of(Query::unit, 1);
  QueryTable& docs = db.storage().query(Query::Sym_doc);
  auto assigned_by = [](DatabaseKeyIndex by) {
    return std::make_unique<Memo<int>>(1, QueryRevisions{Assigned{by}, Revision{1}, Durability::Low}, Revision{1});
  };
  // B and D are values the executor assigned; A and C are plain reads. D
  // claims another assigner, so passing it on fails, after B.
  docs.store_memo<int>(Id(2), assigned_by(executor));
  docs.store_memo<int>(Id(4), assigned_by(key_of(Query::unit, 9)));
  auto edges = std::make_shared<const std::vector<Edge>>(std::vector<Edge>{{EdgeKind::Input, 0x4001b, 1},
                                                                           {EdgeKind::Output, 0x4001b, 2},
                                                                           {EdgeKind::Input, 0x4001b, 3},
                                                                           {EdgeKind::Output, 0x4001b, 4}});
  // Evicted memos are validated like any other.
  Memo<int> memo(std::nullopt, QueryRevisions{Derived{QueryEdges{edges}}, Revision{1}, Durability::Low}, Revision{1});
  db.engine_handle().cancel_and_wait_for_snapshots();  // R2
  EXPECT_FALSE(panic_message([&] { mark_as_verified(memo, db, db.runtime(), executor); }).empty());
  EXPECT_EQ(memo.verified_at.load(), Revision{2});
  EXPECT_EQ(docs.get_memo<int>(Id(2))->verified_at.load(), Revision{2});
  EXPECT_EQ(docs.get_memo<int>(Id(4))->verified_at.load(), Revision{1});

  // Assigned and BaseInput memos have no edges: only their own revision moves.
  for (QueryOrigin origin : {QueryOrigin(Assigned{executor}), QueryOrigin(BaseInput{})}) {
    Memo<int> plain(1, QueryRevisions{origin, Revision{1}, Durability::Low}, Revision{1});
    mark_as_verified(plain, db, db.runtime(), executor);
    EXPECT_EQ(plain.verified_at.load(), Revision{2});
  }
}

// A memo valid by durability is marked verified in one store, without a
// walk over what its query assigned (a unit's parse assigns a value per
// symbol, and a cursor write, which only the cursor's readers depend on,
// would otherwise cost that walk for every unit a package-wide query
// reads). An assigned value answers by its own durability, which is at
// least its assigner's; after a write it depends on, through its assigner.
TEST(Validation, AMemoValidByDurabilityLeavesWhatItAssignedToItself) {
  TestDb db;
  db.define(Query::Sym_doc, [](TestDb&, Id) -> int { support::panic("the default body ran"); });
  db.define(Query::unit, [](TestDb& t, Id) {
    const int v = singleton_value<int>(t.engine_handle(), Singleton::EnvOptions);
    const Id record = t.storage().tracked(Tracked::Unit).create_tracked(t.runtime(), 1);
    testing::IntQuery<Query::Sym_doc>::specify(t.storage().query(Query::Sym_doc), t, record, v * 2);
    return v;
  });
  const Memo<int>* (*memo)(TestDb&, Query) = [](TestDb& t, Query q) { return t.storage().query(q).get_memo<int>(Id(1)); };
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 5, Durability::Medium);  // R2
  EXPECT_EQ(db.fetch(Query::unit, 1), 5);
  EXPECT_EQ(memo(db, Query::Sym_doc)->revisions.durability, Durability::Medium);

  set_singleton(db.engine_handle(), Singleton::OpenFiles, 1);  // R3, a cursor-like write
  EXPECT_EQ(db.fetch(Query::unit, 1), 5);
  EXPECT_EQ(memo(db, Query::unit)->verified_at.load(), Revision{3});
  EXPECT_EQ(memo(db, Query::Sym_doc)->verified_at.load(), Revision{2}) << "not walked over";
  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 10);
  EXPECT_EQ(memo(db, Query::Sym_doc)->verified_at.load(), Revision{3});
  EXPECT_EQ(db.runs(Query::unit), 1);

  set_singleton(db.engine_handle(), Singleton::OpenFiles, 2);  // R4
  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 10) << "valid by its own durability before its assigner is asked";
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 6, Durability::Medium);  // R5
  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 12);
  EXPECT_EQ(db.runs(Query::unit), 2);
  EXPECT_EQ(db.runs(Query::Sym_doc), 0);
}

// Three queries over an input: `low` reads the EnvOptions singleton, `high`
// only interned data, `top` adds them up.
class DurabilityScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    set_singleton(db.engine_handle(), Singleton::EnvOptions, 5);
    db.define(Query::SourceFile_text,
              [](TestDb& t, Id) { return singleton_value<int>(t.engine_handle(), Singleton::EnvOptions) % 2; });
    db.define(Query::unit, [](TestDb& t, Id) {
      t.storage().interned(Interned::SymName).intern(t.runtime(), testing::Name("kept"));
      return 10;
    });
    db.define(Query::Project_package,
              [](TestDb& t, Id) { return t.fetch(Query::SourceFile_text, 1) + t.fetch(Query::unit, 1); });
  }
  std::vector<int> runs() {
    return {db.runs(Query::Project_package), db.runs(Query::SourceFile_text), db.runs(Query::unit)};
  }
  const Memo<int>& memo(Query q) { return *db.storage().query(q).get_memo<int>(Id(1)); }

  TestDb db;
};

TEST_F(DurabilityScenario, MemosAreReusedByDurabilityAndByUnchangedInputs) {
  EXPECT_EQ(db.fetch(Query::Project_package, 1), 11);
  EXPECT_EQ(runs(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(memo(Query::unit).revisions.durability, Durability::High);
  EXPECT_EQ(memo(Query::Project_package).revisions.durability, Durability::Low);

  // Same revision: everything is handed out as it is.
  EXPECT_EQ(db.fetch(Query::Project_package, 1), 11);
  EXPECT_EQ(runs(), (std::vector<int>{1, 1, 1}));

  // The input is written with an equal value: `low` runs again, finds the
  // same value and keeps its revision, so `top` is verified without running;
  // `high` passes by durability alone.
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 7);  // R3
  EXPECT_EQ(db.fetch(Query::Project_package, 1), 11);
  EXPECT_EQ(runs(), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(memo(Query::Project_package).verified_at.load(), Revision{3});
  EXPECT_EQ(memo(Query::unit).verified_at.load(), Revision{3});
  EXPECT_EQ(memo(Query::SourceFile_text).revisions.changed_at, Revision{2});

  // A real change runs `low` and `top`, never `high`.
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 6);  // R4
  EXPECT_EQ(db.fetch(Query::Project_package, 1), 10);
  EXPECT_EQ(runs(), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(memo(Query::Project_package).revisions.changed_at, Revision{4});
}

TEST(RunBody, ValuesReturnCyclesComeBackAndEverythingElsePassesThrough) {
  support::log::Capture capture;
  auto cycle = std::make_shared<const Cycle>(Cycle{{key_of(Query::unit, 2)}});

  BodyResult<int> value = run_body([](int a, int b) { return a + b; }, 2, 3);
  ASSERT_FALSE(value.is_cycle());
  EXPECT_EQ(value.value(), 5);
  EXPECT_FALSE(capture.contains("throwing cycle"));

  BodyResult<std::string> caught = run_body([&]() -> std::string { throw_cycle(cycle); });
  ASSERT_TRUE(caught.is_cycle());
  EXPECT_EQ(caught.cycle(), cycle);  // the same shared cycle, not a copy
  EXPECT_TRUE(capture.contains(fmt::format("throwing cycle {}", *cycle)));

  EXPECT_EQ(panic_message([] { run_body([]() -> int { support::panic("Expect ty for unit 3"); }); }),
            "Expect ty for unit 3");
  try {
    run_body([]() -> int { Cancelled::raise(Cancelled::PendingWrite); });
    ADD_FAILURE() << "not cancelled";
  } catch (const Cancelled& c) {
    EXPECT_EQ(c.value, Cancelled::PendingWrite);
  }
}

TEST(RunBody, AFailingBodyPopsItsFrameAndReleasesItsClaim) {
  TestDb db;
  db.define(Query::Unit_ty, [](TestDb&, Id key) -> int { support::panic(fmt::format("Expect ty for unit {}", key.value)); });
  EXPECT_EQ(panic_message([&] { db.fetch(Query::Unit_ty, 3); }), "Expect ty for unit 3");
  EXPECT_EQ(db.runtime().local_state().depth(), 0u);
  EXPECT_EQ(db.storage().query(Query::Unit_ty).sync_map().size(), 0u);
  EXPECT_EQ(db.storage().query(Query::Unit_ty).get_memo<int>(Id(3)), nullptr);
}

}  // namespace
}  // namespace korvex::engine
