// Erroneous code can declare inheritance cycles; every walk along
// ancestors, containers or generic definitions must still end.

#include <gtest/gtest.h>

#include "korvex/types/relations.h"
#include "korvex/types/tests/builder.h"

namespace korvex::types {
namespace {

using testing::Builder;

class Cycles : public testing::StoreTest {
 protected:
  // TSelf = class(TSelf)
  Ty self_cycle() {
    Ty t = b.cls("TSelf");
    b.db.modify_object_def(ty::object_def(b.db, t)).ancestor = t;
    return t;
  }
  // TA = class(TB) with TB still a forward name; TB = class(TA).
  std::pair<Ty, Ty> forward_cycle() {
    Ty forward_b = b.gen_inst("TB", {});
    Ty ta = b.cls("TA", forward_b);
    Ty tb = b.cls("TB", ta);
    return {ta, tb};
  }
  Builder b;
};
INSTANTIATE_TEST_SUITE_P(Stores, Cycles, ::testing::ValuesIn(testing::store_kinds()),
                         [](const auto& info) { return info.param.name; });

TEST_P(Cycles, AncestorWalksEnd) {
  Ty self = self_cycle();
  auto [ta, tb] = forward_cycle();
  Ty other = b.cls("TOther");
  Ty ifoo = b.intf("IFoo");
  Sym i_run = b.method(ifoo, "Run", {});
  for (Ty t : {self, ta, tb}) {
    auto& db = b.db;
    EXPECT_FALSE(ty::inherits_from(db, t, other));
    EXPECT_FALSE(ty::inherits_from(db, t, ifoo));
    EXPECT_EQ(ty_compatibility(db, other, t), TypeCompat::Incompatible);
    Sym over = b.method(t, "Run", {}, Ty(), sym_flag::kOverride);
    // The walk never comes back to the overriding class itself; in the
    // two-class cycle it may find the other class's method.
    Sym found = sym::overridden_member(db, over);
    EXPECT_NE(found, over);
    if (found) {
      EXPECT_EQ(sym::name_text(db, found), "Run");
    }
    EXPECT_EQ(find_corresponding_member(db, ty::object_def(db, t), i_run), over);
    Sym p = b.property(t, "Prop", b.integer(), sym_flag::kOverride);
    (void)sym::overridden_member(db, p);
    (void)db.object_def_inherited_members(ty::object_def(db, t));
    EXPECT_TRUE(collect_type_ancestors(db, t).empty());
    EXPECT_EQ(ty::type_class(db, t), TypeClass::Instance);
  }
  // The cycle through the forward name: TB descends from TA and back.
  EXPECT_TRUE(ty::inherits_from(b.db, tb, ta));
}

// Long cycles: the walks remember more classes than they keep inline.
TEST_P(Cycles, LongCycleEnds) {
  Ty first = b.cls("C0");
  Ty cur = first;
  for (int i = 1; i < 40; ++i) cur = b.cls("C" + std::to_string(i), cur);
  b.db.modify_object_def(ty::object_def(b.db, first)).ancestor = cur;
  Ty other = b.cls("TOther");
  EXPECT_FALSE(ty::inherits_from(b.db, cur, other));
  EXPECT_TRUE(ty::inherits_from(b.db, cur, first));
  Sym f = b.field(first, "F", b.integer());
  const auto& inherited = b.db.object_def_inherited_members(ty::object_def(b.db, cur));
  EXPECT_EQ(inherited, (std::vector<Sym>{f}));
}

TEST_P(Cycles, InheritedMembersOfACycle) {
  auto [ta, tb] = forward_cycle();
  Sym a_field = b.field(ta, "FA", b.integer());
  Sym b_field = b.field(tb, "FB", b.integer());
  EXPECT_EQ(b.db.object_def_inherited_members(ty::object_def(b.db, tb)), (std::vector<Sym>{a_field}));
  EXPECT_EQ(b.db.object_def_inherited_members(ty::object_def(b.db, ta)), (std::vector<Sym>{b_field}));
}

TEST_P(Cycles, InterfaceCyclesGiveNoAncestors) {
  Ty iself = b.intf("ISelf");
  b.db.modify_object_def(ty::object_def(b.db, iself)).ancestor = iself;
  Ty cls = b.cls("TImpl", Ty(), {iself});
  EXPECT_TRUE(collect_type_ancestors(b.db, cls).empty());

  Ty forward_ib = b.gen_inst("IB", {});
  Ty ia = b.intf("IA", forward_ib);
  b.intf("IB", ia);
  Ty cls2 = b.cls("TImpl2", Ty(), {ia});
  EXPECT_TRUE(collect_type_ancestors(b.db, cls2).empty());
  EXPECT_FALSE(ty::inherits_from(b.db, cls2, b.intf("IOther")));
}

TEST_P(Cycles, GenericResolutionEnds) {
  // A name whose definition is the instance itself.
  Ty self = b.gen_inst("TLoop", {});
  b.declare_type("TLoop", self);
  EXPECT_EQ(ty::resolve_generic_instance(b.db, self), self);
  EXPECT_EQ(ty::resolve_generic_instance_deep(b.db, self), Ty());
  EXPECT_EQ(ty::type_class(b.db, self), TypeClass::Void);

  // Two names that define each other.
  Ty x = b.gen_inst("TX", {});
  Ty y = b.gen_inst("TY", {});
  b.declare_type("TX", y);
  b.declare_type("TY", x);
  EXPECT_EQ(ty::resolve_generic_instance_deep(b.db, x), Ty());
  EXPECT_EQ(ty::type_class(b.db, x), TypeClass::Void);

  // A type whose container chain runs in a circle finds no unit.
  Ty c1 = ty::create(b.db, Sym(), ty_data::GenInst{b.name("TC"), TypeArgs(), std::nullopt}, Ty());
  Ty c2 = ty::create(b.db, Sym(), ty_data::Text{}, c1);
  b.db.modify_ty(c1).container = c2;
  EXPECT_EQ(find_generic_definition(b.db, c1), Sym());
}

TEST_P(Cycles, OverloadChainPointingForwardEnds) {
  Ty cls = b.cls("TC");
  Sym first = b.method(cls, "Run", {{b.integer()}}, Ty(), sym_flag::kOverload);
  Sym second = b.method(cls, "Run", {{b.real()}}, Ty(), sym_flag::kOverload);
  // Corrupt the chain into a circle: first -> second -> first.
  sym::set_next_overload(b.db, first, second);
  std::vector<Sym> chain;
  for (Sym s : OverloadChain(with_db(b.db, second))) chain.push_back(s);
  EXPECT_EQ(chain, (std::vector<Sym>{second, first}));
  // A chain may point to a newer symbol (a re-analysis can keep an old id
  // for the later declaration and give the earlier one a new id).
  Sym third = b.method(cls, "Walk", {}, Ty(), sym_flag::kOverload);
  Sym newer = sym::create(b.db, b.name("Walk"), sym_kind::Method{MethodKind::Procedure, Sym()}, Visibility::Public,
                          sym_flag::kOverload, Ty(), Sym());
  sym::set_next_overload(b.db, third, newer);
  chain.clear();
  for (Sym s : OverloadChain(with_db(b.db, third))) chain.push_back(s);
  EXPECT_EQ(chain, (std::vector<Sym>{third, newer}));
  ProcDef nothing = b.signature(MethodKind::Procedure, {{b.string()}});
  EXPECT_EQ(find_overload_with_signature(b.db, nothing, second), second);
}

}  // namespace
}  // namespace korvex::types
