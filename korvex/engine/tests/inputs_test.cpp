// The keyed input and the singleton inputs: every write opens a revision and
// stamps the value with it; reads report their dependency.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "korvex/engine/input_ops.h"
#include "query_harness.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::panic_message;
using testing::TestDb;

struct ProjectFields {
  std::string name;
  int configuration = 0;
};

// Counts the objects alive at the moment. A move adds one as well, since the moved-from object
// still counts until it is destroyed, so the number settles only once all temporaries are gone.
struct Tracer {
  static inline std::atomic<int> live{0};
  int value;
  explicit Tracer(int v) : value(v) { ++live; }
  Tracer(const Tracer& o) : value(o.value) { ++live; }
  Tracer(Tracer&& o) noexcept : value(o.value) { ++live; }
  ~Tracer() { --live; }
};

DependencyIndex dep(IngredientIndex ingredient, uint32_t key) { return DependencyIndex{ingredient, Id(key)}; }

// Each singleton with a value type of its own.
template <class T>
void check_singleton(TestDb& db, Singleton s, T first, T second) {
  Database& h = db.engine_handle();
  const IngredientIndex index = ingredient_index(s);
  SCOPED_TRACE(fmt::format("{}", IngredientKind::decode(index)));
  // Read on entry instead of assumed, because one database is passed through several of these
  // checks and each leaves its own writes behind.
  const Revision start = db.runtime().current_revision();
  EXPECT_EQ(panic_message([&] { singleton_value<T>(h, s); }), "Singleton not found");
  EXPECT_EQ(db.storage().singleton(s).value(), nullptr);
  EXPECT_FALSE(db.maybe_changed_after(dep(index, 1), Revision{1}));
  EXPECT_EQ(db.runtime().current_revision(), start);  // a refused read opens nothing

  set_singleton(h, s, first);
  const Revision set_at = db.runtime().current_revision();
  EXPECT_EQ(set_at.value, start.value + 1);
  EXPECT_TRUE(singleton_value<T>(h, s) == first);
  EXPECT_EQ(db.storage().singleton(s).value()->changed_at, set_at);

  // An equal value is still a write: a new revision, stamped anew.
  set_singleton(h, s, first);
  const Revision again = db.runtime().current_revision();
  EXPECT_EQ(again.value, set_at.value + 1);
  EXPECT_EQ(db.storage().singleton(s).value()->changed_at, again);
  // The comparison is strict: a value stamped with a revision has changed after an earlier one,
  // but not after that revision itself.
  EXPECT_TRUE(db.maybe_changed_after(dep(index, 1), set_at));
  EXPECT_FALSE(db.maybe_changed_after(dep(index, 1), again));

  set_singleton(h, s, second);
  EXPECT_TRUE(singleton_value<T>(h, s) == second);
  // No caller uses Tracer as T, so this read always names the wrong type. It has to panic instead
  // of reinterpreting the stored value.
  EXPECT_EQ(panic_message([&] { singleton_value<Tracer>(h, s); }),
            fmt::format("{} is read with a value type other than its own", IngredientKind::decode(index)));
}

TEST(Singletons, ReadBeforeSetThenEveryWriteStampsANewRevision) {
  TestDb db;
  struct Env {
    std::string toolchain;
    bool operator==(const Env&) const = default;
  };
  check_singleton<Env>(db, Singleton::EnvOptions, Env{"23.0"}, Env{"22.0"});
  check_singleton<std::vector<uint32_t>>(db, Singleton::ProjectGroup, {1, 2}, {2});
  // The second value is an empty set, which is still a value: reading it returns it and does not
  // panic as it would before the first write.
  check_singleton<std::set<uint32_t>>(db, Singleton::OpenFiles, {7}, {});
}

TEST(Singletons, AReadInsideAQueryIsADependencyAndTheOldRecordIsFreedByTheWrite) {
  TestDb db;
  Database& h = db.engine_handle();
  // The counter is shared by the whole process, so the checks below use the difference from this
  // starting point.
  const int before = Tracer::live;
  set_singleton(h, Singleton::OpenFiles, Tracer(1));
  EXPECT_EQ(Tracer::live - before, 1);
  const Revision set_at = db.runtime().current_revision();
  {
    // The open frame stands in for a running query, and popping it hands back what was recorded,
    // so dependencies can be checked without defining a query.
    auto frame = db.runtime().local_state().push_query(testing::key_of(Query::unit, 1));
    EXPECT_EQ(singleton_value<Tracer>(h, Singleton::OpenFiles).value, 1);
    ActiveQuery q = frame.pop();
    // The edge names the singleton's ingredient and key 1, the same key the change checks above
    // use for singletons.
    EXPECT_EQ(q.input_outputs.edges(), (std::vector<Edge>{{EdgeKind::Input, 0x20002, 1}}));
    EXPECT_EQ(q.durability, Durability::Low);
    EXPECT_EQ(q.changed_at, set_at);
  }
  set_singleton(h, Singleton::OpenFiles, Tracer(2));
  EXPECT_EQ(Tracer::live - before, 1);  // the first record went with the write

  // A write that cannot happen releases the value it was given.
  TestDb snap = db.snapshot();
  // The Tracer is already built when the write is refused. It must be destroyed while the panic
  // unwinds, or the count below would stay above 1.
  EXPECT_EQ(panic_message([&] { set_singleton(snap.engine_handle(), Singleton::OpenFiles, Tracer(3)); }),
            "write access through a snapshot would wait for itself");
  EXPECT_EQ(panic_message([&] { new_input(snap.engine_handle(), Input::Project, Tracer(4)); }),
            "write access through a snapshot would wait for itself");
  EXPECT_EQ(Tracer::live - before, 1);
  // Neither refused write left a trace: the snapshot still reads the value of the last write that
  // succeeded.
  EXPECT_EQ(singleton_value<Tracer>(snap.engine_handle(), Singleton::OpenFiles).value, 2);
}

TEST(Projects, NewProjectsGetIdsInOrderEachInItsOwnRevision) {
  TestDb db;
  Database& h = db.engine_handle();
  const Id a = new_input(h, Input::Project, ProjectFields{"a", 0});
  EXPECT_EQ(a.value, 1u);
  // A new database starts at R1, so the first input lands in R2 and the second in R3.
  EXPECT_EQ(db.runtime().current_revision(), Revision{2});
  const Id b = new_input(h, Input::Project, ProjectFields{"b", 0});
  EXPECT_EQ(b.value, 2u);
  EXPECT_EQ(db.runtime().current_revision(), Revision{3});

  auto frame = db.runtime().local_state().push_query(testing::key_of(Query::Project_package, 2));
  const InputEntry<ProjectFields>& entry = input_fields<ProjectFields>(h, Input::Project, b);
  EXPECT_EQ(entry.fields.name, "b");
  EXPECT_EQ(entry.changed_at, Revision{3});
  EXPECT_EQ(entry.durability, Durability::Low);
  ActiveQuery q = frame.pop();
  // The edge carries the id of the project that was read, so a query depends on that one entry and
  // not on all projects.
  EXPECT_EQ(q.input_outputs.edges(), (std::vector<Edge>{{EdgeKind::Input, 0x10000, 2}}));
  EXPECT_EQ(q.changed_at, Revision{3});
  EXPECT_EQ(q.durability, Durability::Low);
}

TEST(Projects, TheSetterStampsTheEntryAndRefusesUnknownIds) {
  TestDb db;
  Database& h = db.engine_handle();
  const Id a = new_input(h, Input::Project, ProjectFields{"a", 0});
  const Id b = new_input(h, Input::Project, ProjectFields{"b", 0});  // R3

  InputSetter setter = input_setter(h, Input::Project, a);  // R4
  EXPECT_EQ(setter.id(), a);
  // The callback edits the stored fields in place, so the name it does not touch stays "a".
  setter.set<ProjectFields>([](ProjectFields& f) { f.configuration = 2; });
  EXPECT_EQ(input_fields<ProjectFields>(h, Input::Project, a).fields.configuration, 2);
  EXPECT_EQ(input_fields<ProjectFields>(h, Input::Project, a).fields.name, "a");
  EXPECT_EQ(input_fields<ProjectFields>(h, Input::Project, a).changed_at, Revision{4});
  EXPECT_TRUE(db.maybe_changed_after(dep(IngredientIndex{0x10000}, a.value), Revision{3}));
  EXPECT_FALSE(db.maybe_changed_after(dep(IngredientIndex{0x10000}, a.value), Revision{4}));
  // Stamps belong to single entries. The write to the first project in R4 leaves the second at R3,
  // and queries that read only that one stay valid.
  EXPECT_FALSE(db.maybe_changed_after(dep(IngredientIndex{0x10000}, b.value), Revision{3}));

  // Unknown ids and other value types are refused; nothing is written.
  EXPECT_EQ(panic_message([&] { input_setter(h, Input::Project, Id(3)); }),
            "Id { value: 3 } was never handed out by Input(Project)");
  EXPECT_EQ(panic_message([&] { input_fields<ProjectFields>(h, Input::Project, Id()); }),
            "Id { value: 0 } was never handed out by Input(Project)");
  EXPECT_EQ(panic_message([&] { input_fields<int>(h, Input::Project, a); }),
            "Input(Project) is read with a value type other than its own");
  // The id is valid here, so the setter is handed out, and the type mismatch shows only in the set
  // call. The entry keeps its R3 stamp, as the next check confirms.
  EXPECT_EQ(panic_message([&] { input_setter(h, Input::Project, b).set<int>([](int& v) { v = 1; }); }),
            "Input(Project) is read with a value type other than its own");
  EXPECT_EQ(input_fields<ProjectFields>(h, Input::Project, b).changed_at, Revision{3});
  // The refused ids took no slot: still just the two projects created above.
  EXPECT_EQ(db.storage().input(Input::Project).entries().slots_handed_out(), 2u);
}

// Inputs written at medium durability: a memo that read only them stays
// valid across low writes without verifying, and a write of either input
// (reported at the durability of the value it replaces) makes it run again.
TEST(Durability, AMediumInputWriteReachesTheMemosThatReadIt) {
  TestDb db;
  Database& h = db.engine_handle();
  set_singleton(h, Singleton::EnvOptions, 1, Durability::Medium);
  const Id project = new_input(h, Input::Project, ProjectFields{"P", 10}, Durability::Medium);
  // The project is read as Id(1), the id the first input of a new database gets. The first result
  // is 1 + 10 = 11.
  db.define(Query::unit, [](TestDb& t, Id) {
    return singleton_value<int>(t.engine_handle(), Singleton::EnvOptions) +
           input_fields<ProjectFields>(t.engine_handle(), Input::Project, Id(1)).fields.configuration;
  });
  EXPECT_EQ(db.fetch(Query::unit, 1), 11);
  const Revision medium = db.runtime().last_changed(Durability::Medium);

  // This opens a new revision but leaves the medium mark where it was, so the memo is reused and
  // the run count stays at 1.
  set_singleton(h, Singleton::OpenFiles, 0);  // low, read by nobody
  EXPECT_EQ(db.runtime().last_changed(Durability::Medium), medium);
  EXPECT_EQ(db.fetch(Query::unit, 1), 11);
  EXPECT_EQ(db.runs(Query::unit), 1);

  struct Case {
    const char* what;
    std::function<void()> write;
    int expected;
  };
  // The cases run in order on one database, and each result builds on the writes before it: 2 +
  // 10, 2 + 20, 3 + 20, 4 + 20. The third replaces a medium value with a low one. Were it reported
  // as low, the medium memo would be kept and give 22 instead of 23. After that run the memo has
  // read a low value, so the last low write reaches it as well.
  const Case cases[] = {
      {"the singleton", [&] { set_singleton(h, Singleton::EnvOptions, 2, Durability::Medium); }, 12},
      {"the input entry",
       [&] {
         InputSetter setter = input_setter(h, Input::Project, project);
         setter.with_durability(Durability::Medium).set<ProjectFields>([](ProjectFields& f) { f.configuration = 20; });
       },
       22},
      {"the singleton, now low", [&] { set_singleton(h, Singleton::EnvOptions, 3); }, 23},
      {"the singleton again, after a low value", [&] { set_singleton(h, Singleton::EnvOptions, 4); }, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.write();
    // Fetching after every write matters: it stores a memo with the durability of the values just
    // read, and the next case depends on that.
    EXPECT_EQ(db.fetch(Query::unit, 1), c.expected);
  }
}

}  // namespace
}  // namespace korvex::engine
