// The engine's operations that dispatch on an ingredient index alone, the
// per-query facts they rely on, and the refusing specify entry.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "korvex/engine/input_ops.h"
#include "korvex/engine/query_info.h"
#include "query_harness.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::key_of;
using testing::panic_message;
using testing::TestDb;

// Pins down how engine calls behave when all they get is a numeric ingredient index and a key. An
// index holds the kind in its upper 16 bits and the position within that kind in the lower 16, so
// 0x4001b is kind 4 (queries), entry 27, Sym_doc. The first two tests check the registry tables,
// and the later ones pass such raw numbers to a TestDb, which starts at revision 1 and moves on
// with each write. Expected answers therefore depend on the order of the writes, and refused calls
// are matched by their exact panic message.
DependencyIndex dispatch_dep(uint32_t ingredient, uint32_t key) { return DependencyIndex{IngredientIndex{ingredient}, Id(key)}; }

// The position of a name within its kind is its local index, so inserting or reordering an entry
// shifts the hex literals used by the tests below. For example, open_index_type is the tenth query
// and so 0x40009.
TEST(Dispatch, EveryIngredientPrintsItsNameInRegistryOrder) {
  const std::vector<std::string> expected = {
      "Interned(SymName)", "Interned(SourceFile)", "Interned(NameEntry)", "Interned(UnitRef)",
      "Interned(UnitInfo)", "Interned(TypeArgs)", "Interned(SymKey)", "Interned(DirPath)",
      "Interned(GenericInstance)", "Input(Project)", "Singleton(EnvOptions)", "Singleton(ProjectGroup)",
      "Singleton(OpenFiles)", "Singleton(Cursor)", "Tracked(Package)", "Tracked(Unit)", "Tracked(UnitModule)", "Tracked(Sym)",
      "Tracked(Ty)", "Tracked(ObjectDef)", "Tracked(ProcDef)", "Tracked(EnumDef)", "Query(unit)",
      "Query(unit_module)", "Query(Unit_ty)", "Query(Unit_intf)", "Query(Unit_source_map)", "Query(package_deps)",
      "Query(package_units)", "Query(SourceFile_text)", "Query(SourceFile_line_map)", "Query(open_index_type)",
      "Query(Unit_builtin_types)", "Query(Unit_special_types)", "Query(package_main_source)",
      "Query(ProjectGroup_package_projects)", "Query(ProjectGroup_project_names)", "Query(Project_package)",
      "Query(Project_compiler_options)", "Query(package_source_project)", "Query(Project_contained_source_files)",
      "Query(new_error_package)", "Query(parse_state)", "Query(syntax_tree)", "Query(package_resolve_unit)",
      "Query(package_resolve_file)", "Query(package_options)", "Query(sym_type_params)", "Query(Sym_attrs)",
      "Query(Sym_doc)", "Query(package_dep_graph)", "Query(unit_symbol_index)", "Query(Unit_sym_key_map)",
      "Query(ObjectDef_inherited_members)", "Query(unit_type_relations)", "Query(package_type_relations)",
      "Query(directory_unit_map)", "Query(package_unit_search_paths)", "Query(GenericInstance_resolve)",
      "Query(unit_parse_mode)", "Query(parse_project_info)", "Query(unit_member_relations)",
      "Query(package_member_relations)", "Query(cursor_parse)", "Query(SourceFile_head_text)"};
  std::vector<std::string> printed;
  // Walks kinds in numeric order and each kind's locals from 0, which gives 9 interned, 1 input, 4
  // singleton, 8 tracked and 43 query entries.
  for (uint16_t kind = 0; kind < kKindCount; ++kind) {
    for (uint16_t local = 0; local < ingredient_count(static_cast<Kind>(kind)); ++local) {
      printed.push_back(fmt::format("{}", IngredientKind::decode(IngredientIndex::make(static_cast<Kind>(kind), local))));
    }
  }
  EXPECT_EQ(printed, expected);
  // Ties the separate total to the per-kind counts: 9 + 1 + 4 + 8 + 43 = 65.
  EXPECT_EQ(printed.size(), size_t{kIngredientCount});
}

// Each query falls under one specify kind, so the three tallies must add up to the number of
// queries: 13 + 11 + 19 = 43. A new query has to raise one of them.
TEST(Dispatch, QueryKeysAndSpecifyEntries) {
  int own = 0, refused = 0, absent = 0;
  std::set<std::string> keyless;
  for (uint16_t i = 0; i < kQueryCount; ++i) {
    const QueryInfo info = query_info(static_cast<Query>(i));
    own += info.specify == SpecifyKind::Own;
    refused += info.specify == SpecifyKind::Refused;
    absent += info.specify == SpecifyKind::Absent;
    // Both key-less shapes are gathered together, though they treat a dependency's key
    // differently: further down, ProjectGroup_project_names accepts key 5 while package_dep_graph
    // refuses key 2.
    if (info.key == KeyShape::Keyless || info.key == KeyShape::KeylessChecked) {
      keyless.insert(std::string(IngredientKind::decode(ingredient_index(static_cast<Query>(i))).name()));
    }
  }
  EXPECT_EQ(own, 13);
  EXPECT_EQ(refused, 11);
  EXPECT_EQ(absent, 19);
  EXPECT_EQ(keyless, (std::set<std::string>{"ProjectGroup_package_projects", "ProjectGroup_project_names",
                                            "package_dep_graph"}));
  EXPECT_EQ(query_info(Query::unit_module).specify, SpecifyKind::Refused);
  EXPECT_EQ(query_info(Query::syntax_tree).specify, SpecifyKind::Own);
  EXPECT_EQ(query_info(Query::ProjectGroup_project_names).specify, SpecifyKind::Absent);
  EXPECT_EQ(query_info(Query::open_index_type).key, KeyShape::OrdRepr);
}

// Counts its living instances, so a value that is leaked or destroyed twice leaves the count off
// its starting point.
struct DispatchCounted {
  static inline std::atomic<int> live{0};
  std::vector<int> items{1, 2, 3};
  DispatchCounted() { ++live; }
  DispatchCounted(const DispatchCounted& o) : items(o.items) { ++live; }
  // A moved-from object still runs its destructor, so a move has to count as a new instance or the
  // total would fall too low.
  DispatchCounted(DispatchCounted&& o) noexcept : items(std::move(o.items)) { ++live; }
  ~DispatchCounted() { --live; }
};

TEST(Dispatch, ARefusedSpecifyReleasesItsValueAndChangesNothing) {
  TestDb db;
  db.define(Query::package_deps, [](TestDb&, Id key) { return static_cast<int>(key.value) * 10; });
  // Taken before the call and compared afterwards, so the check does not rely on the count being
  // zero.
  const int before = DispatchCounted::live;
  const Revision revision = db.runtime().current_revision();
  EXPECT_EQ(panic_message([] { specify_not_implemented(DispatchCounted()); }), "specify not implemented");
  EXPECT_EQ(DispatchCounted::live, before);
  EXPECT_EQ(panic_message([] { specify_not_implemented(Id(4)); }), "specify not implemented");
  // Uses the same key as the refused value, so a memo left behind by the call would show up here
  // and would also replace the 40 expected from the fetch below.
  EXPECT_EQ(db.storage().query(Query::package_deps).get_memo<int>(Id(4)), nullptr);
  EXPECT_EQ(db.runtime().current_revision(), revision);
  // The query's own body computes the value as if nothing had happened.
  EXPECT_EQ(db.fetch(Query::package_deps, 4), 40);
}

// The answer is true when the dependency changed strictly later than the given revision.
// EnvOptions was set in R3, so asking after R2 gives true and after R3 gives false.
TEST(Dispatch, MaybeChangedAfterByIngredientKind) {
  TestDb db;
  db.define(Query::unit, [](TestDb& t, Id) { return singleton_value<int>(t.engine_handle(), Singleton::EnvOptions); });
  Database& h = db.engine_handle();
  // R2: the first project; R3: EnvOptions set; R4: the project's field
  // written through its setter.
  const Id project = new_input(h, Input::Project, std::string("a.dproj"));
  set_singleton(h, Singleton::EnvOptions, 7);
  input_setter(h, Input::Project, project).set<std::string>([](std::string& path) { path = "b.dproj"; });
  ASSERT_EQ(db.runtime().current_revision(), Revision{4});

  struct Case {
    DependencyIndex dep;
    uint64_t after;
    bool changed;
  };
  const Case cases[] = {
      {dispatch_dep(0x0, 0), 1, false},      // interned data never changes
      {dispatch_dep(0x8, 0), 1, false},      //
      {dispatch_dep(0x30003, 0), 1, false},  // nor do tracked tables
      {dispatch_dep(0x30003, 5), 1, false},
      {dispatch_dep(0x20000, 1), 2, true},  // EnvOptions, set in R3
      {dispatch_dep(0x20000, 1), 3, false},
      {dispatch_dep(0x20000, 0), 2, true},   // a singleton's key is ignored
      {dispatch_dep(0x20001, 1), 1, false},  // never set
      {dispatch_dep(0x10000, project.value), 3, true},  // the project, written in R4
      {dispatch_dep(0x10000, project.value), 4, false},
      {dispatch_dep(0x40009, 8), 1, true},   // no memo yet: may have changed
      {dispatch_dep(0x4000e, 5), 1, true},   // key-less: any key names it
      {dispatch_dep(0x4001c, 1), 1, true},
  };
  // These cases run before the first fetch, while no query has a memo, so the rows for queries
  // expect true.
  for (const Case& c : cases) {
    EXPECT_EQ(db.maybe_changed_after(c.dep, Revision{c.after}), c.changed) << fmt::format("{} after R{}", c.dep, c.after);
  }

  // A fetched query answers from its memo: its value dates from R3, when
  // the singleton it read was set.
  EXPECT_EQ(db.fetch(Query::unit, 1), 7);
  // The memo is made in R4 but takes its change revision from the singleton it read, R3. Hence 3 >
  // 3 is false here and 3 > 2 is true on the next line.
  EXPECT_FALSE(db.maybe_changed_after(dispatch_dep(0x40000, 1), Revision{3}));
  EXPECT_TRUE(db.maybe_changed_after(dispatch_dep(0x40000, 1), Revision{2}));

  struct Refusal {
    DependencyIndex dep;
    std::string message;
  };
  // Key 0 stands for no key. The 43 queries are numbered 0 to 42, which makes 0x2b (43) the first
  // invalid one. Key 8 of open_index_type was accepted above, so 9 is the first past its range.
  // The checked key-less query compares key minus one with 0, so key 2 reports left: 1.
  const Refusal refusals[] = {
      {dispatch_dep(0x50000, 1), "Invalid ingredient kind 5"},
      {dispatch_dep(0x4002b, 1), "Invalid Query ingredient 43"},
      {dispatch_dep(0x40000, 0), "a dependency on Query(unit) names no key"},
      {dispatch_dep(0x4000e, 0), "a dependency on Query(ProjectGroup_project_names) names no key"},
      {dispatch_dep(0x10000, 0), "a dependency on Input(Project) names no key"},
      {dispatch_dep(0x10000, 9), "Id { value: 9 } was never handed out by Input(Project)"},
      {dispatch_dep(0x40009, 9), "Invalid OrdRepr id"},
      {dispatch_dep(0x4001c, 2), "assertion failed: left == right (left: 1, right: 0)"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(panic_message([&] { db.maybe_changed_after(r.dep, Revision{1}); }), r.message);
  }
  EXPECT_EQ(db.runtime().current_revision(), Revision{4});
}

// A query and an interned table give the same answer, but the kind is still decoded first, so an
// index of kind 5 panics instead of getting a default.
TEST(Dispatch, CycleRecoveryIsNeverPossible) {
  TestDb db;
  EXPECT_EQ(db.cycle_recovery_strategy(IngredientIndex{0x40028}), CycleRecoveryStrategy::NoRecovery);
  EXPECT_EQ(db.cycle_recovery_strategy(IngredientIndex{0}), CycleRecoveryStrategy::NoRecovery);
  EXPECT_EQ(panic_message([&] { db.cycle_recovery_strategy(IngredientIndex{0x50000}); }), "Invalid ingredient kind 5");
}

TEST(Dispatch, MarkValidatedOutputByOutputKind) {
  TestDb db;
  // Installing gives the table its storage operations. The last check of this test shows the panic
  // for a query that lacks them.
  db.install(Query::Sym_doc);
  const DatabaseKeyIndex executor = key_of(Query::unit, 1), other = key_of(Query::unit, 2);
  // Moves to R2 so that memos verified in R1 are out of date; otherwise marking one as validated
  // would change nothing visible.
  db.engine_handle().cancel_and_wait_for_snapshots();  // R2
  QueryTable& docs = db.storage().query(Query::Sym_doc);
  // Builds a memo assigned by the given query, with value 1, and both changed and verified in R1.
  auto assigned = [&](DatabaseKeyIndex by) {
    return std::make_unique<Memo<int>>(1, QueryRevisions{Assigned{by}, Revision{1}, Durability::Low}, Revision{1});
  };
  docs.store_memo<int>(Id(3), assigned(executor));
  docs.store_memo<int>(Id(4), assigned(other));

  db.mark_validated_output(executor, dispatch_dep(0x4001b, 3));  // assigned by the executor: verified now
  EXPECT_EQ(docs.get_memo<int>(Id(3))->verified_at.load(), Revision{2});
  db.mark_validated_output(executor, dispatch_dep(0x30003, 8));  // a created struct: nothing to do

  // The key is checked before the kind is acted on: EnvOptions with key 0 is refused for naming no
  // key, and with key 1 for being a kind that cannot be an output. Key 3 of package_dep_graph
  // reports left: 2, again key minus one.
  const std::pair<DependencyIndex, std::string> refusals[] = {
      {dispatch_dep(0x4001b, 4), fmt::format("assertion failed: left == right (left: {}, right: {})", other, executor)},
      {dispatch_dep(0x20000, 1), "internal error: entered unreachable code: mark_validated_output: Singleton(EnvOptions)"},
      {dispatch_dep(0x00007, 1), "internal error: entered unreachable code: mark_validated_output: Interned(DirPath)"},
      {dispatch_dep(0x10000, 1), "internal error: entered unreachable code: mark_validated_output: Input(Project)"},
      {dispatch_dep(0x20000, 0), "a dependency on Singleton(EnvOptions) names no key"},
      {dispatch_dep(0x60000, 1), "Invalid ingredient kind 6"},
      {dispatch_dep(0x4001c, 3), "assertion failed: left == right (left: 2, right: 0)"},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(panic_message([&] { db.mark_validated_output(executor, refusal.first); }), refusal.second);
  }
  // The refused call for key 4 must fail before it touches the memo, so its verified revision is
  // still R1.
  EXPECT_EQ(docs.get_memo<int>(Id(4))->verified_at.load(), Revision{1});
  // A query whose storage never installed its members was never assigned.
  EXPECT_EQ(panic_message([&] { db.mark_validated_output(executor, dispatch_dep(0x40004, 1)); }),
            "Query(Unit_source_map) was assigned without storage operations");
}

TEST(Dispatch, RuntimeAccessAndCancellation) {
  TestDb db;
  // Compares addresses, since both paths must reach the same Runtime object and not a copy.
  EXPECT_EQ(&db.runtime(), &db.engine_handle().runtime());
  Runtime& rt = db.runtime_mut();  // asking for it opens a revision
  EXPECT_EQ(&rt, &db.runtime());
  EXPECT_EQ(rt.current_revision(), Revision{2});
  // With no cancellation requested this returns normally. The same call throws once the request is
  // made.
  db.unwind_if_cancelled();
  rt.request_cancellation();
  EXPECT_THROW(db.unwind_if_cancelled(), Cancelled);
}

}  // namespace
}  // namespace korvex::engine
