/*
 * Tests the rules TypesDb and the database under it keep: a record is changed only by the query
 * that created it, equal interned values get one id, and reads show up as dependencies. No real
 * query runs here. A test pushes a frame onto the runtime's local state, and whatever is created
 * while that frame is on top belongs to its key. Popping the frame ends the imitated query, and in
 * the dependency test hands back what it recorded.
 */
#include "korvex/db/types_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvex/db/input_ops.h"
#include "korvex/db/records.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::db {

using types::GenericInstance;
using types::Sym;
using types::SymKey;
using types::TypeArgs;
using types::Ty;

namespace {

using wisp::WispText;

// The ingredient says which query and the number says which instance of it, so unit 1 and unit 2
// count as different queries with different rights over a record.
engine::DatabaseKeyIndex types_query_key(engine::Query q, uint32_t key) {
  return engine::DatabaseKeyIndex::make(engine::Id(key), engine::ingredient_index(q));
}

// Catches support::Panic alone, so any other exception escapes and fails the test by itself. If
// nothing is thrown, the failure is recorded and the empty result makes the caller's comparison
// fail too.
template <class F>
std::string panic_message(F&& f) {
  try {
    f();
  } catch (const support::Panic& p) {
    return p.message;
  }
  ADD_FAILURE() << "expected a panic";
  return {};
}

// Interning the name works with or without a running query, so a panic from create_sym on this
// value comes from the creation and not from building the argument.
types::SymData var_named(TypesDb& t, std::string_view name) {
  return types::SymData{types::sym_kind::Var{}, t.intern_sym_name(WispText(name)), types::Visibility::Public, 0,
                        Ty(), Sym()};
}

// Two nested frames show that ownership goes by the query on top of the stack, not by any query
// that is still running further down.
TEST(TypesDb, OnlyTheCreatingQueryModifiesOrAssigns) {
  RootDatabase db = RootDatabase::create();
  TypesDb t(db);
  Sym s;
  Ty ty;
  {
    // Makes unit 1 the creator of `s` and `ty`, which is why the changes and the assignment before
    // the inner frame are accepted.
    auto frame = db.runtime().local_state().push_query(types_query_key(engine::Query::unit, 1));
    s = t.create_sym(var_named(t, "X"));
    ty = t.create_ty(types::TyRecord{types::ty_data::Variant{}, s, Ty()});
    t.modify_sym(s).ty = ty;
    t.modify_sym(s).flags |= types::sym_flag::kDeprecated;
    t.specify_sym_type_params(s, {s});
    {
      // Another query reads the record but may not change or assign it.
      auto other = db.runtime().local_state().push_query(types_query_key(engine::Query::unit, 2));
      // Reading is open to other queries: unit 2 is on top here and still sees the type set by
      // unit 1.
      EXPECT_EQ(t.sym_data(s).ty, ty);
      // The panic has to come from the modify call itself, before it returns a reference, so the
      // assignment in each lambda never happens. The checks after the frame is popped rely on
      // that.
      for (auto [what, change] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
               {"modify_sym", [&] { t.modify_sym(s).flags = 0; }},
               {"modify_ty", [&] { t.modify_ty(ty).container = ty; }}}) {
        EXPECT_NE(panic_message(change).find("may only be modified by the query that created it"), std::string::npos)
            << what;
      }
      EXPECT_EQ(panic_message([&] { t.specify_sym_type_params(s, {}); }),
                "can only use `specify` on entities created during current query");
    }
    // Ends unit 1, so the calls at the end of the test run with no query active.
    frame.pop();
  }
  // Nothing changed through the refused calls.
  EXPECT_EQ(t.sym_data(s).flags, types::sym_flag::kDeprecated);
  // The record was created with a null container, so a null here shows that the refused change did
  // not get through.
  EXPECT_EQ(t.ty_data(ty).container, Ty());
  EXPECT_EQ(t.sym_type_params(s), std::optional<types::TypeParamList>(types::TypeParamList{s}));
  // Outside every query nobody may.
  EXPECT_NE(panic_message([&] { t.modify_sym(s); }).find("Tracked(Sym)"), std::string::npos);
  // The name "Y" is interned without trouble; it is creating the tracked symbol that needs a
  // running query to own it.
  EXPECT_THROW((void)t.create_sym(var_named(t, "Y")), support::Panic);
}

// A unit's type and special types are assigned, not computed, so a read before the assignment
// panics. The failed read does not stop the same query from assigning the value afterwards.
TEST(TypesDb, UnitQueriesPanicUntilAssignedAndNameTheUnit) {
  RootDatabase db = RootDatabase::create();
  TypesDb t(db);
  auto frame = db.runtime().local_state().push_query(types_query_key(engine::Query::unit, 1));
  const UnitInfo info = unit_info::intern(db, UnitOrigin{}, WispText("Classes"), Package(), false);
  UnitData data;
  data.info = info;
  // The unit is created inside the frame because the specify calls below accept just those
  // entities the current query created.
  const Unit u = unit::create(db, std::move(data));
  EXPECT_EQ(panic_message([&] { (void)t.unit_ty(u); }), "Expect ty for unit Classes");
  EXPECT_EQ(panic_message([&] { (void)t.unit_special_types(u); }), "Expect special types for the unit Classes");
  const Ty ty = t.create_ty(types::TyRecord{types::ty_data::Unit{u}, Sym(), Ty()});
  t.specify_unit_ty(u, ty);
  EXPECT_EQ(t.unit_ty(u), ty);
  types::SpecialTypes special{};
  // Setting one slot makes the array differ from an all-null one, so the comparison below cannot
  // pass on a default value.
  special[2] = Sym(7);
  t.specify_unit_special_types(u, special);
  EXPECT_EQ(t.unit_special_types(u), special);
  // A file that was never handed out has no text.
  EXPECT_EQ(t.source_file_text(source::SourceFile()), std::nullopt);
}

// Every kind of interned value, with spellings that must meet one id.
struct Interned {
  std::vector<SymName> names;
  std::vector<SymKey> keys;
  std::vector<TypeArgs> args;
  std::vector<GenericInstance> instances;
  std::vector<DirPath> dirs;
  std::vector<NameEntry> entries;
  // Compares the ids position by position, so two results are equal when each value got the same
  // id in both.
  friend bool operator==(const Interned&, const Interned&) = default;
};

// Interns 40 values of each kind in an order set by `salt` and returns the ids placed by n,
// whatever order they were made in.
Interned intern_all(RootDatabase& db, int salt) {
  Interned out;
  for (int i = 0; i < 40; ++i) {
    // 7 and 40 share no factor, so the 40 steps reach each n from 0 to 39 exactly once. With salt
    // 1 the order is 1, 8, 15, 22, 29, 36, then 43 % 40 = 3.
    const int n = (i * 7 + salt) % 40;  // every thread in another order
    const std::string name = "Name" + std::to_string(n);
    out.names.push_back(db.intern_sym_name(WispText(name)));
    out.keys.push_back(db.intern_sym_key(WispText("T:" + name)));
    out.args.push_back(db.intern_type_args({Ty(n + 1), Ty(2)}));
    out.instances.push_back(db.intern_generic_instance(types::GenericInstanceData{Ty(n + 1), TypeArgs(3)}));
    // Odd and even salts spell the same directory differently, and both spellings must end at one
    // id.
    out.dirs.push_back(db.intern_dir_path(DirPathData{(salt % 2 ? "C:\\Src\\D" : "c:/src/d") + std::to_string(n)}));
    // The file name is the same for each n apart from case, so it is the package that tells the 40
    // entries apart.
    out.entries.push_back(db.intern_name_entry(NameEntryData{WispText(salt % 2 ? "UNIT.pas" : "unit.PAS"), Package(n + 1)}));
  }
  // Back in name order, so the threads' results compare.
  Interned sorted = out;
  // Repeats the formula of the first loop to undo it: with salt 1, the id made at i = 0 belongs to
  // n = 1 and moves to slot 1. Changing one formula means changing both.
  for (int i = 0; i < 40; ++i) {
    const int n = (i * 7 + salt) % 40;
    sorted.names[n] = out.names[i];
    sorted.keys[n] = out.keys[i];
    sorted.args[n] = out.args[i];
    sorted.instances[n] = out.instances[i];
    sorted.dirs[n] = out.dirs[i];
    sorted.entries[n] = out.entries[i];
  }
  return sorted;
}

TEST(Interning, EqualValuesMeetOneIdAcrossThreadsAndRevisions) {
  RootDatabase db = RootDatabase::create();
  std::vector<Interned> results(4);
  {
    // All snapshots are in the vector before the first thread starts, so it does not reallocate
    // under a running thread. The block destroys them before the inputs are set further down.
    std::vector<RootDatabase> snapshots;
    for (size_t i = 0; i < results.size(); ++i) snapshots.push_back(db.snapshot());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
      // `i` is captured by value because the loop goes on changing it. Each thread writes its own
      // element of `results`, so no lock is needed; the salts are 1, 4, 7 and 10, two odd and two
      // even.
      threads.emplace_back([&, i] { results[i] = intern_all(snapshots[i], static_cast<int>(i) * 3 + 1); });
    }
    for (auto& th : threads) th.join();
  }
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "thread " << i;
  // Case and separators fold for directories and file names; symbol
  // names keep their spelling.
  EXPECT_EQ(db.intern_dir_path(DirPathData{"C:\\SRC\\d0"}), results[0].dirs[0]);
  EXPECT_NE(db.intern_sym_name(WispText("NAME0")), results[0].names[0]);
  EXPECT_EQ(db.lookup_type_args(results[0].args[5]), (std::vector<Ty>{Ty(6), Ty(2)}));

  // A new revision after an input change keeps every id and value.
  const engine::Revision before = db.runtime().current_revision();
  open_files::set(db, OpenFileSet{SourceFile(1)});
  project_group::set_projects(db, ProjectList{Project(1)});
  EXPECT_GT(db.runtime().current_revision(), before);
  // Salt 2 asks for the same values in yet another order, and they must be found again rather than
  // added anew.
  EXPECT_EQ(intern_all(db, 2), results[0]);
  EXPECT_EQ(db.lookup_sym_name(results[0].names[9]), "Name9");
  EXPECT_EQ(db.lookup_generic_instance(results[0].instances[9]).generic, Ty(10));
}

TEST(Ingredients, ReadsReportTheirDependencies) {
  RootDatabase db = RootDatabase::create();
  // Interned before the frame is pushed, so the expected edges hold just the later lookup of the
  // name.
  const SymName name = db.intern_sym_name(WispText("A"));
  auto frame = db.runtime().local_state().push_query(types_query_key(engine::Query::unit, 1));
  (void)db.lookup_sym_name(name);
  const Sym s = db.new_sym(types::SymData{types::sym_kind::Var{}, name, types::Visibility::Public, 0, Ty(), Sym()});
  (void)db.project_group();  // never set: still a dependency, so the first set reaches this query
  engine::ActiveQuery q = frame.pop();
  const auto table = [](auto ingredient) { return engine::ingredient_index(ingredient).value; };
  // The edges are compared in the order they were recorded: the name read, the two of the new
  // symbol, then the project group.
  const std::vector<engine::Edge> want{
      {engine::EdgeKind::Input, table(engine::Interned::SymName), 0},
      {engine::EdgeKind::Input, table(engine::Tracked::Sym), 0},
      {engine::EdgeKind::Output, table(engine::Tracked::Sym), s.value},
      {engine::EdgeKind::Input, table(engine::Singleton::ProjectGroup), engine::singleton_id().value}};
  EXPECT_EQ(q.input_outputs.edges(), want);
  EXPECT_EQ(q.durability, engine::Durability::Low);
  EXPECT_EQ(db.sym_key(s), engine::DatabaseKeyIndex::make(engine::as_id(s), engine::ingredient_index(engine::Tracked::Sym)));
  // Unlike the project group, which can be read while unset, the environment options panic until
  // they are set.
  EXPECT_EQ(panic_message([&] { (void)db.env_options(); }), "Singleton not found");
}

}  // namespace
}  // namespace korvex::db
