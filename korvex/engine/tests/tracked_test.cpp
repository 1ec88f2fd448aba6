#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "korvex/engine/database.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::panic_message;

struct SymFields {
  std::string name;
  int kind = 0;
  bool operator==(const SymFields&) const = default;
};
struct TyFields {
  uint32_t size = 0;
  bool operator==(const TyFields&) const = default;
};

constexpr DatabaseKeyIndex kUnitQuery{IngredientIndex{0x40000}, Id(7)};

class TrackedTest : public ::testing::Test {
 protected:
  Database db = Database::open_database();
  Runtime& rt = db.runtime();
  TrackedTable& syms = db.storage().tracked(Tracked::Sym);
  TrackedTable& tys = db.storage().tracked(Tracked::Ty);

  Edge output(const TrackedTable& t, Id id) { return Edge{EdgeKind::Output, t.ingredient_index().value, id.value}; }
  Edge table_read(const TrackedTable& t) { return Edge{EdgeKind::Input, t.ingredient_index().value, 0}; }

  // One execution of the "unit" query creating a Sym, a Ty and a Sym.
  std::vector<Id> run_query(const std::string& second_sym, ActiveQuery* frame = nullptr) {
    auto g = rt.local_state().push_query(kUnitQuery);
    std::vector<Id> ids{syms.create_tracked(rt, SymFields{"A", 1}), tys.create_tracked(rt, TyFields{4}),
                        syms.create_tracked(rt, SymFields{second_sym, 2})};
    ActiveQuery q = g.pop();
    if (frame) *frame = std::move(q);
    return ids;
  }
};

TEST_F(TrackedTest, CreationsGetDisambiguatorsOutputEdgesAndOneTableRead) {
  ActiveQuery q(kUnitQuery);
  std::vector<Id> ids = run_query("B", &q);
  EXPECT_EQ(ids[0].value, 1u);  // first struct of each table gets id 1
  EXPECT_EQ(ids[1].value, 1u);
  EXPECT_EQ(ids[2].value, 2u);
  EXPECT_EQ(syms.identity(ids[0]).disambiguator, 0u);
  EXPECT_EQ(tys.identity(ids[1]).disambiguator, 1u);
  EXPECT_EQ(syms.identity(ids[2]).disambiguator, 2u);
  EXPECT_EQ(syms.identity(ids[2]).query_key, kUnitQuery);
  EXPECT_EQ(q.input_outputs.edges(),
            (std::vector<Edge>{table_read(syms), output(syms, ids[0]), table_read(tys), output(tys, ids[1]),
                               output(syms, ids[2])}));
  EXPECT_EQ(q.durability, Durability::High);
  EXPECT_EQ(q.changed_at, Revision{1});
  EXPECT_EQ(syms.fields<SymFields>(rt, ids[2]).name, "B");
  EXPECT_EQ(syms.key(ids[2]), (DatabaseKeyIndex{syms.ingredient_index(), ids[2]}));
}

TEST_F(TrackedTest, ReExecutionKeepsEqualStructsAndGivesChangedOnesFreshIds) {
  std::vector<Id> first = run_query("B");
  db.cancel_and_wait_for_snapshots();
  std::vector<Id> same = run_query("B");
  EXPECT_EQ(same, first);
  EXPECT_EQ(syms.slots_handed_out(), 2u);

  db.cancel_and_wait_for_snapshots();
  std::vector<Id> changed = run_query("C");
  EXPECT_EQ(changed[0], first[0]);
  EXPECT_EQ(changed[1], first[1]);
  EXPECT_NE(changed[2], first[2]);  // readers of the old id never see it change under them
  EXPECT_EQ(syms.fields<SymFields>(rt, first[2]).name, "B");
  EXPECT_EQ(syms.fields<SymFields>(rt, changed[2]).name, "C");

  // The identity now leads to the newest record.
  db.cancel_and_wait_for_snapshots();
  EXPECT_EQ(run_query("C"), changed);
  EXPECT_EQ(syms.slots_handed_out(), 3u);
}

TEST_F(TrackedTest, CreationOutsideAQueryIsRefusedAndChangesNothing) {
  EXPECT_EQ(panic_message([&] { syms.create_tracked(rt, SymFields{"A", 1}); }),
            "assertion failed: self.query_in_progress()");
  EXPECT_EQ(syms.slots_handed_out(), 0u);
  EXPECT_EQ(panic_message([&] { syms.fields<SymFields>(rt, Id(1)); }),
            "Id { value: 1 } was never handed out by Tracked(Sym)");
}

TEST_F(TrackedTest, ThreadsCreateStructsConcurrently) {
  constexpr int kThreads = 4, kPerQuery = 2000;
  std::vector<std::vector<Id>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Database snap = db.snapshot();
      TrackedTable& table = snap.storage().tracked(Tracked::Sym);
      auto g = snap.runtime().local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(t + 1)});
      for (int i = 0; i < kPerQuery; ++i) ids[t].push_back(table.create_tracked(snap.runtime(), SymFields{"s", i}));
      g.pop();
    });
  }
  for (auto& th : threads) th.join();
  std::vector<bool> seen(kThreads * kPerQuery + 1);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerQuery; ++i) {
      Id id = ids[t][i];
      ASSERT_FALSE(seen[id.value]);
      seen[id.value] = true;
      EXPECT_EQ(syms.fields<SymFields>(rt, id).kind, i);
      EXPECT_EQ(syms.identity(id).disambiguator, static_cast<uint32_t>(i));
    }
  }
}

TEST_F(TrackedTest, OnlyTheCreatingExecutionModifiesAndAMetAgainStructIsCopiedFirst) {
  Id a;
  {
    auto g = rt.local_state().push_query(kUnitQuery);
    a = syms.create_tracked(rt, SymFields{"A", 1});
    // Fresh in this execution: changed in place.
    const SymFields* before = &syms.fields<SymFields>(rt, a);
    syms.modify_tracked<SymFields>(rt, a).kind = 5;
    EXPECT_EQ(&syms.fields<SymFields>(rt, a), before);
    {
      // A nested query did not create it.
      auto inner = rt.local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40001}, Id(1)});
      EXPECT_NE(panic_message([&] { syms.modify_tracked<SymFields>(rt, a); }).find("may only be modified by the query that created it"),
                std::string::npos);
    }
    g.pop();
  }
  // No query runs.
  EXPECT_NE(panic_message([&] { syms.modify_tracked<SymFields>(rt, a); }).find("Id { value: 1 } of Tracked(Sym)"),
            std::string::npos);
  EXPECT_EQ(syms.fields<SymFields>(rt, a).kind, 5);

  db.cancel_and_wait_for_snapshots();
  auto g = rt.local_state().push_query(kUnitQuery);
  ASSERT_EQ(syms.create_tracked(rt, SymFields{"A", 5}), a);  // met again, equal: same id
  const SymFields& old = syms.fields<SymFields>(rt, a);
  syms.modify_tracked<SymFields>(rt, a).kind = 6;
  // Whoever read the old record still sees it whole until the next write.
  EXPECT_EQ(old.kind, 5);
  EXPECT_EQ(syms.fields<SymFields>(rt, a).kind, 6);
  EXPECT_EQ(syms.identity(a).query_key, kUnitQuery);
  // Changed again in the same execution: the copy itself, in place.
  SymFields* copy = &syms.modify_tracked<SymFields>(rt, a);
  EXPECT_EQ(&syms.modify_tracked<SymFields>(rt, a), copy);
  EXPECT_EQ(&syms.fields<SymFields>(rt, a), copy);
  g.pop();
  EXPECT_EQ(syms.release_removed(), 1u);
}

TEST_F(TrackedTest, AStructMetAgainAfterAFreshCreationIsStillCopied) {
  std::vector<Id> first = run_query("B");
  db.cancel_and_wait_for_snapshots();
  auto g = rt.local_state().push_query(kUnitQuery);
  // The first creation changed: a fresh slot, past the old ones.
  const Id changed = syms.create_tracked(rt, SymFields{"Z", 1});
  ASSERT_NE(changed, first[0]);
  ASSERT_EQ(tys.create_tracked(rt, TyFields{4}), first[1]);
  ASSERT_EQ(syms.create_tracked(rt, SymFields{"B", 2}), first[2]);
  const SymFields* fresh = &syms.fields<SymFields>(rt, changed);
  EXPECT_EQ(&syms.modify_tracked<SymFields>(rt, changed), fresh);
  const SymFields& old = syms.fields<SymFields>(rt, first[2]);
  syms.modify_tracked<SymFields>(rt, first[2]).kind = 9;
  EXPECT_EQ(old.kind, 2);
  const TyFields& old_ty = tys.fields<TyFields>(rt, first[1]);
  tys.modify_tracked<TyFields>(rt, first[1]).size = 8;
  EXPECT_EQ(old_ty.size, 4u);
  g.pop();
  EXPECT_EQ(syms.release_removed() + tys.release_removed(), 2u);
}

// Records live in per-table slabs: a freed one gives its block to the next
// creation, its id stays refused, and the table frees the rest when it goes.
TEST(TrackedSlab, FreedRecordsAreReusedAndTheirIdsRefused) {
  const int names_before = testing::Name::live;
  {
    Database db = Database::open_database();
    Runtime& rt = db.runtime();
    TrackedTable& names = db.storage().tracked(Tracked::Sym);
    constexpr int kCount = 3000;  // several chunks in each shard it lands in
    auto create = [&](uint32_t query, const std::string& prefix) {
      auto g = rt.local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(query)});
      std::vector<Id> ids;
      for (int i = 0; i < kCount; ++i) ids.push_back(names.create_tracked(rt, testing::Name(prefix + std::to_string(i))));
      g.pop();
      return ids;
    };
    const std::vector<Id> dropped = create(1, "a");
    const std::vector<Id> kept = create(2, "k");
    EXPECT_EQ(testing::Name::live - names_before, 2 * kCount);
    const size_t reserved = names.reserved_bytes();
    EXPECT_GT(reserved, 0u);

    for (Id id : dropped) ASSERT_TRUE(names.remove(id));
    EXPECT_FALSE(names.remove(dropped[0]));  // once only
    // Removed but not freed: readers of this revision may still hold them.
    EXPECT_EQ(names.fields<testing::Name>(rt, dropped[5]).text, "a5");
    EXPECT_EQ(names.creator(dropped[5]), std::nullopt);
    {
      WriteAccess w = db.cancel_and_wait_for_snapshots();
      (void)w;
    }
    EXPECT_EQ(testing::Name::live - names_before, kCount);
    EXPECT_EQ(names.live_records(), static_cast<size_t>(kCount));
    EXPECT_NE(panic_message([&] { names.fields<testing::Name>(rt, dropped[5]); }).find("was never handed out"),
              std::string::npos);

    // Query 1 lands in the same shard again: every new record takes a freed
    // block, nothing more is reserved, and ids keep counting up.
    const std::vector<Id> reused = create(1, "r");
    EXPECT_EQ(names.reserved_bytes(), reserved);
    EXPECT_GT(reused.front().value, kept.back().value);
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(names.fields<testing::Name>(rt, reused[i]).text, "r" + std::to_string(i));
      ASSERT_EQ(names.fields<testing::Name>(rt, kept[i]).text, "k" + std::to_string(i));
    }
    EXPECT_EQ(testing::Name::live - names_before, 2 * kCount);
  }
  EXPECT_EQ(testing::Name::live, names_before);  // the table destroyed the records in its slabs
}

// A unit edited in its head gets a new record each time, and the query
// keyed by that record creates the unit's structs again under a new key, so
// in another shard's slab each time. What earlier runs freed serves the
// next wherever it lands, and the id slots of the structs that are gone are
// given back: over a long session the memory levels off.
TEST(TrackedSlab, AQueryWhoseKeyKeepsChangingLeavesNoMemoryBehind) {
  Database db = Database::open_database();
  Runtime& rt = db.runtime();
  TrackedTable& syms = db.storage().tracked(Tracked::Sym);
  constexpr int kStructs = 2000;
  std::vector<Id> previous;
  size_t reserved = 0, pages = 0;
  for (uint32_t round = 1; round <= 80; ++round) {
    auto g = rt.local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40001}, Id(round)});
    std::vector<Id> ids;
    for (int i = 0; i < kStructs; ++i) ids.push_back(syms.create_tracked(rt, SymFields{"s", i}));
    g.pop();
    for (Id id : previous) ASSERT_TRUE(syms.remove(id));  // its query stopped creating them
    {
      WriteAccess w = db.cancel_and_wait_for_snapshots();
      (void)w;
    }
    previous = std::move(ids);
    if (round == 8) {
      reserved = syms.reserved_bytes();
      pages = syms.slot_pages();
    }
  }
  EXPECT_EQ(syms.live_records(), static_cast<size_t>(kStructs));
  EXPECT_EQ(syms.slots_handed_out(), 80u * kStructs);
  EXPECT_LE(syms.reserved_bytes(), reserved);
  EXPECT_LE(syms.slot_pages(), pages);
  EXPECT_LE(syms.slot_pages(), 2 * kStructs / 512 + 2);
  for (int i = 0; i < kStructs; ++i) ASSERT_EQ(syms.fields<SymFields>(rt, previous[i]).kind, i);
}

// Snapshots create records in one table while others read records created
// before; under ThreadSanitizer this checks the slabs' publication.
TEST(TrackedSlab, ConcurrentCreatorsAndReaders) {
  Database db = Database::open_database();
  TrackedTable& syms = db.storage().tracked(Tracked::Sym);
  constexpr int kPrefilled = 2000, kThreads = 4, kPerThread = 3000;
  std::vector<Id> prefilled;
  {
    auto g = db.runtime().local_state().push_query(kUnitQuery);
    for (int i = 0; i < kPrefilled; ++i) prefilled.push_back(syms.create_tracked(db.runtime(), SymFields{"p", i}));
    g.pop();
  }
  std::vector<std::vector<Id>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t, snap = db.snapshot()]() mutable {
      Runtime& rt = snap.runtime();
      TrackedTable& table = snap.storage().tracked(Tracked::Sym);
      if (t % 2 == 0) {
        auto g = rt.local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(100 + t)});
        for (int i = 0; i < kPerThread; ++i) {
          const Id id = table.create_tracked(rt, SymFields{"c" + std::to_string(t), i});
          made[t].push_back(id);
          table.modify_tracked<SymFields>(rt, id).kind = i + 1;  // fresh: in place
        }
        g.pop();
      } else {
        for (int round = 0; round < 3; ++round)
          for (int i = 0; i < kPrefilled; ++i) {
            const SymFields& f = table.fields<SymFields>(rt, prefilled[i]);
            ASSERT_EQ(f.kind, i);
            ASSERT_EQ(f.name, "p");
          }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t += 2)
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(syms.fields<SymFields>(db.runtime(), made[t][i]).kind, i + 1);
  EXPECT_EQ(syms.live_records(), static_cast<size_t>(kPrefilled + kThreads / 2 * kPerThread));
}

}  // namespace
}  // namespace korvex::engine
