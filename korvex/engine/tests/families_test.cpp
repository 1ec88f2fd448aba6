// The query families over real tables: backdating, references that outlive
// a replaced memo, the change check, edge verification, set, specify,
// revalidation, eviction, and a differential test against recomputation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvex/engine/derived_query.h"
#include "korvex/engine/input_ops.h"
#include "query_harness.h"
#include "test_util.h"

namespace korvex::engine {

namespace families_values {
// A type-argument list and a generic instance as the analyser interns them:
// the list names types, the instance its generic type and its list.
struct ArgList {
  std::vector<uint32_t> tys;
  void hash_into(WordHasher& h) const {
    for (uint32_t t : tys) h.word(t);
  }
  bool operator==(const ArgList&) const = default;
};
struct Instance {
  uint32_t generic = 0;
  uint32_t args = 0;
  void hash_into(WordHasher& h) const {
    h.word(generic);
    h.word(args);
  }
  bool operator==(const Instance&) const = default;
};
}  // namespace families_values

template <>
struct InternTraits<families_values::ArgList> {
  static void hash(const families_values::ArgList& v, WordHasher& h) { v.hash_into(h); }
  static bool equal(const families_values::ArgList& a, const families_values::ArgList& b) { return a == b; }
  template <class F>
  static void references(const families_values::ArgList& v, F&& f) {
    for (uint32_t t : v.tys) f(DependencyIndex{ingredient_index(Tracked::Ty), Id(t)});
  }
};
template <>
struct InternTraits<families_values::Instance> {
  static void hash(const families_values::Instance& v, WordHasher& h) { v.hash_into(h); }
  static bool equal(const families_values::Instance& a, const families_values::Instance& b) { return a == b; }
  template <class F>
  static void references(const families_values::Instance& v, F&& f) {
    f(DependencyIndex{ingredient_index(Tracked::Ty), Id(v.generic)});
    f(DependencyIndex{ingredient_index(Interned::TypeArgs), Id(v.args)});
  }
};

namespace {

using families_values::ArgList;
using families_values::Instance;
using testing::IntQuery;
using testing::key_of;
using testing::panic_message;
using testing::TestDb;

Revision write(TestDb& db) { return db.engine_handle().cancel_and_wait_for_snapshots().runtime.current_revision(); }

const Memo<int>* memo_of(TestDb& db, Query q, uint32_t key) { return db.storage().query(q).get_memo<int>(Id(key)); }

QueryRevisions revisions(QueryOrigin origin, Revision changed_at, Durability d) {
  return QueryRevisions{std::move(origin), changed_at, d};
}

QueryEdges edges(std::vector<Edge> list) { return QueryEdges{std::make_shared<const std::vector<Edge>>(std::move(list))}; }

constexpr uint32_t kEnv = 0x20000;  // the EnvOptions singleton

// `mid` reads the EnvOptions singleton modulo 2; `top` adds 100 to `mid`.
class Backdating : public ::testing::Test {
 protected:
  void SetUp() override {
    set_singleton(db.engine_handle(), Singleton::EnvOptions, 5);
    db.define(Query::SourceFile_text,
              [](TestDb& t, Id) { return singleton_value<int>(t.engine_handle(), Singleton::EnvOptions) % 2; });
    db.define(Query::unit, [](TestDb& t, Id) { return t.fetch(Query::SourceFile_text, 1) + 100; });
  }
  std::pair<int, int> runs() { return {db.runs(Query::SourceFile_text), db.runs(Query::unit)}; }

  TestDb db;
};

TEST_F(Backdating, AnEqualValueStopsAtItsQueryAndAnEvictedOneIsNeverBackdated) {
  EXPECT_EQ(db.fetch(Query::unit, 1), 101);
  const Revision first = memo_of(db, Query::SourceFile_text, 1)->revisions.changed_at;

  set_singleton(db.engine_handle(), Singleton::EnvOptions, 7);
  const Revision written = db.runtime().current_revision();
  EXPECT_EQ(db.fetch(Query::unit, 1), 101);
  EXPECT_EQ(runs(), std::make_pair(2, 1)) << "the dependent of an equal value does not run";
  EXPECT_EQ(memo_of(db, Query::SourceFile_text, 1)->revisions.changed_at, first);

  const Memo<int>* before = memo_of(db, Query::SourceFile_text, 1);
  const Revision verified = before->verified_at.load();
  const auto shared_edges = std::get<Derived>(before->revisions.origin).edges.input_outputs;
  {
    WriteAccess w = db.engine_handle().cancel_and_wait_for_snapshots();
    IntQuery<Query::SourceFile_text>::evict(w.storage.query(Query::SourceFile_text), Id(1));
  }
  const Memo<int>* evicted = memo_of(db, Query::SourceFile_text, 1);
  EXPECT_FALSE(evicted->has_value());
  EXPECT_EQ(evicted->verified_at.load(), verified);
  EXPECT_EQ(evicted->revisions.changed_at, first);
  EXPECT_EQ(std::get<Derived>(evicted->revisions.origin).edges.input_outputs, shared_edges) << "edges are shared";

  // Recomputed to the same value, but with nothing to compare with it takes
  // its inputs' revision, not the old memo's.
  EXPECT_EQ(db.fetch(Query::SourceFile_text, 1), 1);
  EXPECT_EQ(memo_of(db, Query::SourceFile_text, 1)->revisions.changed_at, written);
  EXPECT_EQ(runs(), std::make_pair(3, 1));
}

TEST(Families, AValueStaysReadableAfterItsMemoIsReplacedUntilTheNextWrite) {
  TestDb db;
  db.define(Query::Sym_doc, [](TestDb&, Id) { return 7; });
  QueryTable& docs = db.storage().query(Query::Sym_doc);
  const int& first = db.fetch(Query::Sym_doc, 1);
  {
    ActiveQueryGuard frame = db.runtime().local_state().push_query(key_of(Query::unit, 1));
    ASSERT_EQ(db.storage().tracked(Tracked::Unit).create_tracked(db.runtime(), 5), Id(1));
    IntQuery<Query::Sym_doc>::specify(docs, db, Id(1), 8);
    frame.pop();
  }
  EXPECT_EQ(first, 7) << "the displaced memo lives on";
  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 8);
  EXPECT_FALSE(docs.deferred_releases().empty());
  write(db);
  EXPECT_TRUE(docs.deferred_releases().empty());
  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 8);
}

TEST(Families, ChangeCheck) {
  TestDb db;
  db.define(Query::Sym_doc, [](TestDb& t, Id) { return singleton_value<int>(t.engine_handle(), Singleton::EnvOptions) * 0 + 5; });
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 1);  // R2
  db.install(Query::Sym_doc);
  QueryTable& t = db.storage().query(Query::Sym_doc);
  auto changed = [&](uint32_t key, uint64_t r) { return db.maybe_changed_after(DependencyIndex{t.ingredient_index(), Id(key)}, Revision{r}); };
  const auto reads_env = edges({{EdgeKind::Input, kEnv, 1}});

  // Never computed: may have changed, and it is not computed.
  EXPECT_TRUE(changed(9, 2));
  EXPECT_EQ(t.get_memo<int>(Id(9)), nullptr);

  // Verified now: strictly later than R.
  t.store_memo<int>(Id(1), std::make_unique<Memo<int>>(5, revisions(Derived{reads_env}, Revision{2}, Durability::Low), Revision{2}));
  EXPECT_FALSE(changed(1, 2));
  EXPECT_TRUE(changed(1, 1));
  // Evicted but verified now: answered from its revisions.
  t.store_memo<int>(Id(2), std::make_unique<Memo<int>>(std::nullopt, revisions(Derived{reads_env}, Revision{2}, Durability::Low), Revision{2}));
  EXPECT_FALSE(changed(2, 2));
  // Evicted and not provable: true, nothing runs, the memo stays.
  t.store_memo<int>(Id(3), std::make_unique<Memo<int>>(std::nullopt, revisions(DerivedUntracked{reads_env}, Revision{1}, Durability::Low), Revision{1}));
  const Memo<int>* kept = t.get_memo<int>(Id(3));
  EXPECT_TRUE(changed(3, 2));
  EXPECT_EQ(t.get_memo<int>(Id(3)), kept);
  EXPECT_EQ(db.runs(Query::Sym_doc), 0);

  // Not provable but re-running gives the same value: backdated.
  t.store_memo<int>(Id(4), std::make_unique<Memo<int>>(5, revisions(DerivedUntracked{reads_env}, Revision{2}, Durability::Low), Revision{2}));
  write(db);  // R3
  EXPECT_FALSE(changed(4, 2));
  EXPECT_EQ(db.runs(Query::Sym_doc), 1);
  EXPECT_TRUE(changed(4, 1));
  EXPECT_EQ(db.runs(Query::Sym_doc), 1) << "verified now: not run again";
  // Proved by its edges: the singleton did not change after R2.
  t.store_memo<int>(Id(5), std::make_unique<Memo<int>>(std::nullopt, revisions(Derived{reads_env}, Revision{2}, Durability::Low), Revision{2}));
  EXPECT_FALSE(changed(5, 2));
  EXPECT_EQ(t.get_memo<int>(Id(5))->verified_at.load(), Revision{3});
  EXPECT_EQ(db.runs(Query::Sym_doc), 1);

  // A pending write: unwinds before touching anything.
  db.runtime().request_cancellation();
  EXPECT_THROW(changed(9, 1), Cancelled);
}

TEST(Families, VerifyEdgesByOrigin) {
  TestDb db;
  db.install(Query::Sym_doc);
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 1);  // R2
  const DatabaseKeyIndex executor = key_of(Query::unit, 1);
  QueryTable& docs = db.storage().query(Query::Sym_doc);
  auto assigned = [&] {
    return std::make_unique<Memo<int>>(1, revisions(Assigned{executor}, Revision{1}, Durability::Low), Revision{1});
  };
  docs.store_memo<int>(Id(2), assigned());
  docs.store_memo<int>(Id(3), assigned());
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 2);  // R3
  const Revision now = db.runtime().current_revision();

  struct Case {
    const char* what;
    QueryOrigin origin;
    bool valid;
    Revision verified_after;
  };
  const auto a_b_c = edges({{EdgeKind::Output, 0x4001b, 2}, {EdgeKind::Input, kEnv, 1}, {EdgeKind::Output, 0x4001b, 3}});
  const Case cases[] = {
      {"assigned", Assigned{executor}, false, Revision{2}},
      {"set from outside", BaseInput{}, true, Revision{2}},
      {"untracked", DerivedUntracked{edges({})}, false, Revision{2}},
      {"no edges", Derived{edges({})}, true, now},
      {"an input changed", Derived{a_b_c}, false, Revision{2}},
  };
  for (const Case& c : cases) {
    Memo<int> memo(0, revisions(c.origin, Revision{1}, Durability::Low), Revision{2});
    EXPECT_EQ(derived::verify_edges(db, memo, executor), c.valid) << c.what;
    EXPECT_EQ(memo.verified_at.load(), c.verified_after) << c.what;
  }
  // The output recorded before the changed input was revalidated, the one after it was not.
  EXPECT_EQ(docs.get_memo<int>(Id(2))->verified_at.load(), now);
  EXPECT_EQ(docs.get_memo<int>(Id(3))->verified_at.load(), Revision{1});
}

// Structs no memo keeps any more (their query stopped creating them, or
// its execution unwound) are freed at the next write; those a memo of
// their query still lists stay. The `unit` query creates |n| structs for
// the EnvOptions value n and unwinds after creating them when n < 0.
TEST(Families, StructsNoMemoKeepsAreFreedAtTheNextWrite) {
  struct Case {
    const char* name;
    std::vector<int> values;  // set in turn, each followed by a fetch
    size_t live;              // structs left after one more write
    uint32_t freed;           // an id freed by then (0: none)
  };
  const Case cases[] = {
      {"the same structs again", {3, 3}, 3, 0},
      {"fewer structs on re-execution", {3, 1}, 1, 3},
      {"none at all on re-execution", {2, 0}, 0, 1},
      {"an unwound execution's structs", {-2}, 0, 1},
      {"unwound, then completed", {-2, 2}, 2, 1},
      {"a completed run's structs that a later unwound run met again", {3, -2}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDb db;
    db.define(Query::unit, [](TestDb& t, Id) {
      const int n = singleton_value<int>(t.engine_handle(), Singleton::EnvOptions);
      for (int i = 0; i < std::abs(n); ++i) t.storage().tracked(Tracked::Sym).create_tracked(t.runtime(), i);
      if (n < 0) throw std::runtime_error("unwound");
      return n;
    });
    TrackedTable& syms = db.storage().tracked(Tracked::Sym);
    for (int v : c.values) {
      set_singleton(db.engine_handle(), Singleton::EnvOptions, v);
      try {
        db.fetch(Query::unit, 1);
      } catch (const std::runtime_error&) {
      }
    }
    set_singleton(db.engine_handle(), Singleton::OpenFiles, 1);
    EXPECT_EQ(syms.live_records(), c.live);
    // A freed struct's id is refused, never read from freed memory.
    if (c.freed != 0) {
      EXPECT_NE(testing::panic_message([&] { (void)syms.fields<int>(db.runtime(), Id(c.freed)); }), "");
    }
  }
}

// The instantiation query, keyed by instances: its memo goes with them.
struct InstanceRow {
  static constexpr Query kQuery = Query::GenericInstance_resolve;
  using Key = Id;
  using Value = int;
  using Database = TestDb;
  static int body(TestDb& db, const Id& key) { return db.run(kQuery, key); }
  static bool equal(const int& a, const int& b) { return a == b; }
  static constexpr bool kAssignable = false;
  static constexpr Tracked kRecord = Tracked::Unit;
  static constexpr std::optional<Interned> kKeyInterned = Interned::GenericInstance;
};

// Interned values that name records go once a record they name is gone for
// good (nothing can intern them again), and so do the values naming those,
// the memos they keyed and what those memos' queries made; the rest stays
// and is found again.
TEST(Families, ValuesNamingRecordsGoWithThem) {
  TestDb db;
  Runtime& rt = db.runtime();
  TrackedTable& tys = db.storage().tracked(Tracked::Ty);
  InternedTable& lists = db.storage().interned(Interned::TypeArgs);
  InternedTable& instances = db.storage().interned(Interned::GenericInstance);
  QueryTable& resolved = db.storage().query(Query::GenericInstance_resolve);
  std::map<uint32_t, Id> made;  // instance -> the type its instantiation made
  db.define(Query::GenericInstance_resolve, [&](TestDb& t, Id key) {
    made[key.value] = t.storage().tracked(Tracked::Ty).create_tracked(t.runtime(), static_cast<int>(key.value) * 10);
    return static_cast<int>(key.value);
  });

  auto g = rt.local_state().push_query(key_of(Query::unit, 1));
  const Id a = tys.create_tracked(rt, 1), b = tys.create_tracked(rt, 2);
  g.pop();
  const Id of_a = lists.intern(rt, ArgList{{a.value}}), of_b = lists.intern(rt, ArgList{{b.value}});
  const Id of_ab = lists.intern(rt, ArgList{{a.value, b.value}});
  const Id inst_a = instances.intern(rt, Instance{b.value, of_a.value});  // names A through its list
  const Id inst_b = instances.intern(rt, Instance{b.value, of_b.value});
  for (Id inst : {inst_a, inst_b}) EXPECT_EQ(DerivedQuery<InstanceRow>::fetch(resolved, db, inst), int(inst.value));

  ASSERT_TRUE(tys.remove(a));  // its query ran again without it
  write(db);                   // A is freed
  for (Id gone : {of_a, of_ab})
    EXPECT_NE(panic_message([&] { (void)lists.lookup<ArgList>(rt, gone); }).find("was never handed out"),
              std::string::npos);
  EXPECT_NE(panic_message([&] { (void)instances.lookup<Instance>(rt, inst_a); }).find("was never handed out"),
            std::string::npos);
  EXPECT_EQ(resolved.memo_map().get(inst_a), nullptr);
  EXPECT_EQ(tys.creator(made[inst_a.value]), std::nullopt);  // dropped with the memo, freed at the next write
  EXPECT_EQ(lists.lookup<ArgList>(rt, of_b).tys, std::vector<uint32_t>{b.value});
  EXPECT_EQ(lists.intern(rt, ArgList{{b.value}}), of_b);
  EXPECT_EQ(instances.intern(rt, Instance{b.value, of_b.value}), inst_b);
  EXPECT_NE(resolved.memo_map().get(inst_b), nullptr);
  EXPECT_EQ(lists.dropped_values() + instances.dropped_values(), 3u);

  write(db);
  EXPECT_EQ(tys.live_records(), 2u);  // B and the type made for B's instance
  EXPECT_EQ(tys.fields<int>(rt, made[inst_b.value]), int(inst_b.value) * 10);
  EXPECT_EQ(DerivedQuery<InstanceRow>::fetch(resolved, db, inst_b), int(inst_b.value));
  EXPECT_EQ(db.runs(Query::GenericInstance_resolve), 2);
}

// An edit loop: each round a unit's types are made again and the values
// naming the last round's go with them. The slots of those values are
// given back, so over a long session the slot pages level off while ids
// keep growing (a live value keeps its id).
TEST(Families, DroppedValuesGiveTheirSlotsBack) {
  TestDb db;
  Runtime& rt = db.runtime();
  TrackedTable& tys = db.storage().tracked(Tracked::Ty);
  InternedTable& lists = db.storage().interned(Interned::TypeArgs);
  constexpr int kValues = 2000, kRounds = 80;
  std::vector<Id> previous;
  std::vector<std::pair<Id, uint32_t>> live;  // a value and the type it names
  size_t pages_early = 0;
  for (uint32_t round = 1; round <= kRounds; ++round) {
    auto g = rt.local_state().push_query(key_of(Query::unit, round));
    std::vector<Id> made;
    for (int i = 0; i < kValues; ++i) made.push_back(tys.create_tracked(rt, i));
    g.pop();
    live.clear();
    for (Id t : made) live.emplace_back(lists.intern(rt, ArgList{{t.value}}), t.value);
    for (Id t : previous) ASSERT_TRUE(tys.remove(t));  // its query stopped making them
    write(db);
    previous = std::move(made);
    if (round == 8) pages_early = lists.slot_pages();
  }
  EXPECT_EQ(lists.dropped_values(), static_cast<size_t>((kRounds - 1) * kValues));
  EXPECT_EQ(lists.slots_handed_out(), static_cast<uint32_t>(kRounds * kValues));
  EXPECT_LE(lists.slot_pages(), pages_early);
  EXPECT_LE(lists.slot_pages(), 2 * kValues / 512 + 2);
  for (const auto& [id, t] : live) ASSERT_EQ(lists.lookup<ArgList>(rt, id).tys, std::vector<uint32_t>{t});
}

TEST(Families, SetStoresABaseInputAndReportsTheOldDurability) {
  TestDb db;
  db.define(Query::Unit_ty, [](TestDb&, Id) -> int { support::panic("Expect ty for unit X"); });
  QueryTable& t = db.storage().query(Query::Unit_ty);
  SharedState& shared = db.runtime().shared_state();
  auto set = [&](uint32_t key, int value, Durability d) {
    WriteAccess w = db.engine_handle().cancel_and_wait_for_snapshots();
    IntQuery<Query::Unit_ty>::set(w.storage.query(Query::Unit_ty), w.runtime, Id(key), value, d);
    return w.runtime.current_revision();
  };
  auto levels = [&] {
    return std::vector<uint64_t>{shared.revisions[1].load().value, shared.revisions[2].load().value};
  };

  const Revision r2 = set(1, 10, Durability::High);  // no old memo: no write reported
  EXPECT_EQ(levels(), (std::vector<uint64_t>{1, 1}));
  const Memo<int>* m = t.get_memo<int>(Id(1));
  EXPECT_TRUE(std::holds_alternative<BaseInput>(m->revisions.origin));
  EXPECT_EQ(m->revisions.changed_at, r2);
  EXPECT_EQ(m->verified_at.load(), r2);

  const Revision r3 = set(1, 10, Durability::Low);  // old memo of durability 2, equal value
  EXPECT_EQ(levels(), (std::vector<uint64_t>{r3.value, r3.value}));
  EXPECT_EQ(t.get_memo<int>(Id(1))->revisions.changed_at, r3) << "never compared with the old value";

  set(1, 11, Durability::High);  // old memo of durability 0
  EXPECT_EQ(levels(), (std::vector<uint64_t>{r3.value, r3.value}));

  // A panicking default body is never reached for a set key.
  EXPECT_EQ(db.fetch(Query::Unit_ty, 1), 11);
  EXPECT_EQ(db.runs(Query::Unit_ty), 0);
  EXPECT_EQ(panic_message([&] { db.fetch(Query::Unit_ty, 2); }), "Expect ty for unit X");
  EXPECT_EQ(t.get_memo<int>(Id(2)), nullptr);
  EXPECT_EQ(t.sync_map().size(), 0u);
}

TEST(Families, SpecifyFromTheQueryThatCreatedTheRecord) {
  TestDb db;
  QueryTable& docs = db.storage().query(Query::Sym_doc);
  auto specify = [&](int value) { IntQuery<Query::Sym_doc>::specify(docs, db, Id(1), value); };
  EXPECT_EQ(panic_message([&] { specify(1); }), "can only use `specify` with an active query");
  const DatabaseKeyIndex assigner = key_of(Query::unit, 1);
  const DependencyIndex output{docs.ingredient_index(), Id(1)};

  // One run of the assigner; `read_env` lowers its durability first.
  auto run = [&](bool read_env, std::vector<int> values) {
    ActiveQueryGuard frame = db.runtime().local_state().push_query(assigner);
    if (read_env) (void)singleton_value<int>(db.engine_handle(), Singleton::EnvOptions);
    EXPECT_EQ(panic_message([&] { specify(0); }), "can only use `specify` on entities created during current query");
    db.storage().tracked(Tracked::Unit).create_tracked(db.runtime(), 1);
    for (int v : values) specify(v);
    ActiveQuery done = frame.pop();
    return std::count(done.input_outputs.edges().begin(), done.input_outputs.edges().end(),
                      Edge{EdgeKind::Output, output.ingredient_index.value, 1});
  };

  set_singleton(db.engine_handle(), Singleton::EnvOptions, 1);  // R2
  EXPECT_EQ(run(false, {3, 4}), 1) << "one output edge however often it is assigned";
  const Memo<int>* m = docs.get_memo<int>(Id(1));
  EXPECT_EQ(*m->value, 4);
  EXPECT_TRUE(std::get<Assigned>(m->revisions.origin).by == assigner);
  EXPECT_EQ(m->revisions.changed_at, Revision{1}) << "the assigner's, as it stood";
  EXPECT_EQ(m->revisions.durability, Durability::High);
  EXPECT_EQ(m->verified_at.load(), Revision{2});

  set_singleton(db.engine_handle(), Singleton::EnvOptions, 2);  // R3
  run(true, {4});
  EXPECT_EQ(docs.get_memo<int>(Id(1))->revisions.changed_at, Revision{3}) << "equal, but less durable";
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 3);  // R4
  run(true, {4});
  EXPECT_EQ(docs.get_memo<int>(Id(1))->revisions.changed_at, Revision{3}) << "equal and as durable: backdated";
  run(true, {5});
  EXPECT_EQ(docs.get_memo<int>(Id(1))->revisions.changed_at, Revision{4});
}

TEST(Families, RevalidatingAnAssignedValue) {
  TestDb db;
  db.install(Query::Sym_doc);
  db.define(Query::Sym_doc, [](TestDb&, Id) { return -1; });
  QueryTable& docs = db.storage().query(Query::Sym_doc);
  const DatabaseKeyIndex executor = key_of(Query::unit, 1), other = key_of(Query::unit, 2);
  docs.store_memo<int>(Id(1), std::make_unique<Memo<int>>(8, revisions(Assigned{executor}, Revision{1}, Durability::Low), Revision{1}));
  docs.store_memo<int>(Id(2), std::make_unique<Memo<int>>(8, revisions(Assigned{other}, Revision{1}, Durability::Low), Revision{1}));
  docs.store_memo<int>(Id(3), std::make_unique<Memo<int>>(8, revisions(BaseInput{}, Revision{1}, Durability::Low), Revision{1}));
  write(db);

  derived::revalidate_assigned(db, docs, executor, Id(9));  // no memo: nothing
  EXPECT_EQ(docs.get_memo<int>(Id(9)), nullptr);
  derived::revalidate_assigned(db, docs, executor, Id(1));
  EXPECT_EQ(docs.get_memo<int>(Id(1))->verified_at.load(), Revision{2});
  EXPECT_EQ(docs.get_memo<int>(Id(1))->revisions.changed_at, Revision{1});
  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 8);
  EXPECT_EQ(db.runs(Query::Sym_doc), 0);

  EXPECT_EQ(panic_message([&] { derived::revalidate_assigned(db, docs, executor, Id(2)); }),
            fmt::format("assertion failed: left == right (left: {}, right: {})", other, executor));
  EXPECT_EQ(panic_message([&] { derived::revalidate_assigned(db, docs, executor, Id(3)); }),
            fmt::format("expected a query assigned by `{}`, not `BaseInput`", executor));
  EXPECT_EQ(docs.get_memo<int>(Id(2))->verified_at.load(), Revision{1});
}

TEST(Families, EvictDropsOnlyComputedValues) {
  TestDb db;
  db.define(Query::ProjectGroup_project_names, [](TestDb&, Id) { return 3; });
  db.define(Query::Sym_doc, [](TestDb&, Id key) { return static_cast<int>(key.value); });
  QueryTable& docs = db.storage().query(Query::Sym_doc);
  auto evict = [&](Query q, uint32_t key) {
    WriteAccess w = db.engine_handle().cancel_and_wait_for_snapshots();
    if (q == Query::Sym_doc) IntQuery<Query::Sym_doc>::evict(w.storage.query(q), Id(key));
    else IntQuery<Query::ProjectGroup_project_names>::evict(w.storage.query(q), Id(key));
  };
  db.install(Query::Sym_doc);
  const QueryOrigin kept[] = {Assigned{key_of(Query::unit, 1)}, BaseInput{}, DerivedUntracked{edges({})}};
  for (uint32_t i = 0; i < 3; ++i)
    docs.store_memo<int>(Id(10 + i), std::make_unique<Memo<int>>(1, revisions(kept[i], Revision{1}, Durability::Low), Revision{1}));
  evict(Query::Sym_doc, 7);  // never computed
  EXPECT_EQ(docs.get_memo<int>(Id(7)), nullptr);
  for (uint32_t i = 0; i < 3; ++i) {
    const Memo<int>* before = docs.get_memo<int>(Id(10 + i));
    evict(Query::Sym_doc, 10 + i);
    EXPECT_EQ(docs.get_memo<int>(Id(10 + i)), before);
    EXPECT_TRUE(before->has_value());
  }

  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 1);
  evict(Query::Sym_doc, 1);
  evict(Query::Sym_doc, 1);  // again: an equal memo without value
  EXPECT_FALSE(docs.get_memo<int>(Id(1))->has_value());
  EXPECT_EQ(db.fetch(Query::Sym_doc, 1), 1);
  EXPECT_EQ(db.runs(Query::Sym_doc), 2);

  EXPECT_EQ(db.fetch(Query::ProjectGroup_project_names, 1), 3);
  evict(Query::ProjectGroup_project_names, 1);
  EXPECT_EQ(db.fetch(Query::ProjectGroup_project_names, 1), 3);
  EXPECT_EQ(db.runs(Query::ProjectGroup_project_names), 2);
}

TEST(Families, KeyConversions) {
  enum class Ord : uint8_t { A, B, C, D, E, F, G, H };
  using K = QueryKey<OrdKey<Ord>>;
  EXPECT_EQ(K::to_id(OrdKey<Ord>{Ord::A}), Id(1));
  EXPECT_EQ(K::to_id(OrdKey<Ord>{Ord::H}), Id(8));
  EXPECT_EQ(K::from_id(Id(8)).value, Ord::H);
  EXPECT_EQ(panic_message([] { K::from_id(Id(9)); }), "Invalid OrdRepr id");
  EXPECT_EQ(QueryKey<NoKey>::to_id(NoKey{}), Id(1));
}

// An assigned value whose cheap test fails is kept when its assigner is
// still up to date, and assigned again when the assigner runs again: the
// query's own (panicking) body never replaces it.
TEST(Families, AnAssignedValueIsBroughtUpToDateThroughItsAssigner) {
  TestDb db;
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 1);
  db.define(Query::Unit_ty, [](TestDb&, Id) -> int { support::panic("Expect ty for unit U"); });
  db.define(Query::Project_package, [](TestDb& t, Id) {
    const int env = singleton_value<int>(t.engine_handle(), Singleton::EnvOptions);
    const Id unit = t.storage().tracked(Tracked::Unit).create_tracked(t.runtime(), 1);
    IntQuery<Query::Unit_ty>::specify(t.storage().query(Query::Unit_ty), t, unit, 40 + env);
    return static_cast<int>(unit.value);
  });
  db.define(Query::unit, [](TestDb& t, Id) { return t.fetch(Query::Unit_ty, 1) * 2; });

  EXPECT_EQ(db.fetch(Query::Project_package, 1), 1);
  EXPECT_EQ(db.fetch(Query::unit, 1), 82);

  set_singleton(db.engine_handle(), Singleton::OpenFiles, 0);  // unrelated write
  EXPECT_EQ(db.fetch(Query::Unit_ty, 1), 41) << "revalidated through its assigner";
  EXPECT_EQ(db.runs(Query::Project_package), 1);

  set_singleton(db.engine_handle(), Singleton::EnvOptions, 2);
  EXPECT_EQ(db.fetch(Query::unit, 1), 84) << "the change check re-runs the assigner, not the default body";
  EXPECT_EQ(db.runs(Query::Project_package), 2);
  EXPECT_EQ(db.runs(Query::Unit_ty), 0);

  set_singleton(db.engine_handle(), Singleton::EnvOptions, 3);
  EXPECT_EQ(db.fetch(Query::Unit_ty, 1), 43);
  EXPECT_EQ(db.runs(Query::Unit_ty), 0);
}

// The assigner reads the key before it assigns it again in a new run: the
// query's own body answers meanwhile, and the run's assignment wins.
TEST(Families, AnAssignerThatReadsItsKeyBeforeAssigningItAgain) {
  TestDb db;
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 1);
  db.define(Query::Unit_intf, [](TestDb&, Id) { return -1; });
  db.define(Query::Project_package, [](TestDb& t, Id) {
    const int env = singleton_value<int>(t.engine_handle(), Singleton::EnvOptions);
    const Id unit = t.storage().tracked(Tracked::Unit).create_tracked(t.runtime(), 1);
    const int before = t.fetch(Query::Unit_intf, unit);
    IntQuery<Query::Unit_intf>::specify(t.storage().query(Query::Unit_intf), t, unit, env);
    return before;
  });
  EXPECT_EQ(db.fetch(Query::Project_package, 1), -1);
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 2);
  EXPECT_EQ(db.fetch(Query::Project_package, 1), -1);
  EXPECT_EQ(db.fetch(Query::Unit_intf, 1), 2);

  // The key is asked for first: bringing its assigner up to date runs the
  // assigner, whose read of the key gets the default answer, not a cycle.
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 3);
  EXPECT_EQ(db.fetch(Query::Unit_intf, 1), 3);
  EXPECT_EQ(db.runs(Query::Project_package), 3);
  EXPECT_EQ(db.fetch(Query::Project_package, 1), -1);

  // The same through the change check of a query that read the key.
  db.define(Query::unit, [](TestDb& t, Id) { return t.fetch(Query::Unit_intf, 1) * 10; });
  EXPECT_EQ(db.fetch(Query::unit, 1), 30);
  set_singleton(db.engine_handle(), Singleton::EnvOptions, 4);
  EXPECT_EQ(db.fetch(Query::unit, 1), 40);
  EXPECT_EQ(db.runs(Query::Project_package), 4);
  EXPECT_EQ(db.fetch(Query::Project_package, 1), -1);
}

// Random small DAGs of queries over keyed inputs, edited at random, give
// the values a plain recursive computation gives.
TEST(Families, RandomGraphsAgreeWithRecomputation) {
  struct Node {
    std::vector<uint32_t> inputs;  // input entry indices
    std::vector<uint32_t> deps;    // lower node numbers
    int modulus;
  };
  std::mt19937 rng(20261216);
  for (int round = 0; round < 12; ++round) {
    const uint32_t n_inputs = 3 + rng() % 3, n_nodes = 4 + rng() % 8;
    std::vector<int> values(n_inputs);
    std::vector<Node> nodes(n_nodes);
    for (uint32_t k = 0; k < n_nodes; ++k) {
      for (uint32_t i = 0; i < n_inputs; ++i)
        if (rng() % 3 == 0) nodes[k].inputs.push_back(i);
      for (uint32_t j = 0; j < k; ++j)
        if (rng() % 3 == 0) nodes[k].deps.push_back(j);
      nodes[k].modulus = 2 + static_cast<int>(rng() % 4);  // small ranges make equal results common
    }
    std::function<int(uint32_t)> reference = [&](uint32_t k) {
      int sum = static_cast<int>(k);
      for (uint32_t i : nodes[k].inputs) sum += values[i];
      for (uint32_t j : nodes[k].deps) sum += reference(j);
      return sum % nodes[k].modulus;
    };

    TestDb db;
    std::vector<Id> ids;
    for (uint32_t i = 0; i < n_inputs; ++i) ids.push_back(new_input(db.engine_handle(), Input::Project, values[i]));
    // Even nodes live in one table, odd ones in another: edges cross tables.
    auto table_of = [](uint32_t k) { return k % 2 == 0 ? Query::Project_package : Query::unit; };
    auto body = [&](TestDb& t, Id key) {
      const uint32_t k = key.value - 1;
      int sum = static_cast<int>(k);
      for (uint32_t i : nodes[k].inputs) sum += input_fields<int>(t.engine_handle(), Input::Project, ids[i]).fields;
      for (uint32_t j : nodes[k].deps) sum += t.fetch(table_of(j), j + 1);
      return sum % nodes[k].modulus;
    };
    db.define(Query::Project_package, body);
    db.define(Query::unit, body);

    for (int step = 0; step < 25; ++step) {
      const uint32_t k = rng() % n_nodes;
      ASSERT_EQ(db.fetch(table_of(k), k + 1), reference(k)) << "round " << round << " step " << step;
      const uint32_t i = rng() % n_inputs;
      values[i] = static_cast<int>(rng() % 3);
      InputSetter setter = input_setter(db.engine_handle(), Input::Project, ids[i]);
      setter.set<int>([&](int& v) { v = values[i]; });
    }
    for (uint32_t k = 0; k < n_nodes; ++k) EXPECT_EQ(db.fetch(table_of(k), k + 1), reference(k)) << "round " << round;
  }
}

}  // namespace
}  // namespace korvex::engine
