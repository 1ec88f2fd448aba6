/*
 * Tests MemoryDb itself: how ids are given out and interned values shared, how a bad read fails,
 * and how a unit is searched for a name. Some tests build types through Builder; others use a bare
 * database and made-up ids such as Sym(9), stored with no record behind them.
 */
#include "korvex/types/memory_db.h"

#include <gtest/gtest.h>

#include "korvex/types/tests/builder.h"
#include "support/error/panic.h"

namespace korvex::types {
namespace {

using testing::Builder;

TEST(MemoryDb, IdsStartAtOneAndInterningShares) {
  MemoryDb db;
  Sym s = sym::create(db, sym_name::create(db, "A"), sym_kind::Var{}, Visibility::Public, 0, Ty(), Sym());
  EXPECT_EQ(s.value, 1u);
  EXPECT_EQ(sym_name::create(db, "A"), sym_name::create(db, "A"));
  // Names are interned as written: case matters here, not in tables.
  EXPECT_NE(sym_name::create(db, "A"), sym_name::create(db, "a"));
  EXPECT_EQ(sym_key::create(db, "U.A"), sym_key::create(db, "U.A"));
  EXPECT_EQ(sym_key::text(db, sym_key::create(db, "U.B")), "U.B");
  std::string long_name(64, 'x');
  EXPECT_EQ(sym_name::text(db, sym_name::create(db, long_name)), long_name);
  Ty t = ty::create(db, Sym(), ty_data::Variant{}, Ty());
  // The type and its arguments form the key together: the same pair gives the same id, and a
  // change of arguments gives another.
  EXPECT_EQ(db.intern_generic_instance({t, TypeArgs(1)}), db.intern_generic_instance({t, TypeArgs(1)}));
  EXPECT_NE(db.intern_generic_instance({t, TypeArgs(1)}), db.intern_generic_instance({t, TypeArgs(2)}));
}

TEST(MemoryDb, ReadsOfUnknownIdsPanic) {
  MemoryDb db;
  // In an empty database, 0 lies below the first id and 5 beyond the last.
  for (uint32_t bad : {0u, 5u}) {
    try {
      (void)db.sym_data(Sym(bad));
      ADD_FAILURE() << bad;
    } catch (const support::Panic& p) {
      EXPECT_EQ(p.message, fmt::format("no Sym with id {}", bad));
    }
  }
}

TEST(MemoryDb, ReferencesStayValidWhileRecordsGrow) {
  Builder b;
  Ty first = b.integer();
  // Holds a reference while 10000 records are added. Storage that moved its records would leave it
  // dangling, which the address comparison below detects.
  const TyRecord& rec = b.db.ty_data(first);
  for (int i = 0; i < 10000; ++i) b.integer();
  EXPECT_EQ(&rec, &b.db.ty_data(first));
}

TEST(MemoryDb, ComputedValuesAreKept) {
  Builder b;
  Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 1);
  TypeArgs a = b.args({b.integer()});
  Ty first = instantiate_generic(b.db, list, a);
  // Counted after the first instantiation, so an unchanged count shows that the second call was
  // answered without running a query.
  size_t runs = b.store.query_runs();
  EXPECT_EQ(instantiate_generic(b.db, list, a), first);
  EXPECT_EQ(b.store.query_runs(), runs);
}

TEST(MemoryDb, UnitQueriesReadBeforeAssignmentPanic) {
  MemoryDb db;
  Unit u = db.create_unit("Classes");
  auto panic_message = [](auto&& read) -> std::string {
    try {
      read();
    } catch (const support::Panic& p) {
      return p.message;
    }
    return "no panic";
  };
  EXPECT_EQ(panic_message([&] { (void)db.unit_ty(u); }), "Expect ty for unit Classes");
  EXPECT_EQ(panic_message([&] { (void)db.unit_special_types(u); }), "Expect special types for the unit Classes");
  db.specify_unit_ty(u, Ty(4));
  EXPECT_EQ(db.unit_ty(u), Ty(4));
  SpecialTypes special{};
  special[4] = Sym(9);  // TObject
  db.specify_unit_special_types(u, special);
  EXPECT_EQ(db.unit_special_types(u)[4], Sym(9));
  EXPECT_EQ(special_type_name(4), "TObject");
}

TEST(MemoryDb, UnitSearchReadsUsesBackwardsThenTheInterface) {
  MemoryDb db;
  Unit sys = db.create_unit("System");
  Unit a = db.create_unit("A");
  Unit b = db.create_unit("B");
  Unit impl = db.create_unit("B.impl");
  db.unit_table(sys).insert(NameKey{wisp::WispText("TObject"), 0}, Sym(1));
  db.unit_table(a).insert(NameKey{wisp::WispText("TObject"), 0}, Sym(2));
  db.unit_table(b).insert(NameKey{wisp::WispText("TOnlyB"), 0}, Sym(3));
  // Read backwards, B has no TObject and A does, so Sym(2) is found before System's Sym(1).
  db.set_unit_uses(b, {sys, a, b});
  db.set_unit_uses(impl, {sys});
  db.set_unit_intf(impl, b);
  EXPECT_EQ(db.unit_find_in_members(b, "tobject", 0), Sym(2));
  // The unit's own uses come before its interface, so System answers here; TOnlyB is found only
  // through the interface.
  EXPECT_EQ(db.unit_find_in_members(impl, "TObject", 0), Sym(1));
  EXPECT_EQ(db.unit_find_in_members(impl, "TOnlyB", 0), Sym(3));
  EXPECT_EQ(db.unit_find_in_members(impl, "TNone", 0), Sym());
}

}  // namespace
}  // namespace korvex::types
