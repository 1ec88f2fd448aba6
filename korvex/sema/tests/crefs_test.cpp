#include "korvex/sema/crefs.h"

#include <gtest/gtest.h>

#include "korvex/sema/tests/driver.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/xmldoc/cref.h"

namespace korvex::sema::testing {
namespace {

namespace td = types::ty_data;

// Main documents; it uses Used and Vcl.Controls. Math and
// Generics.Collections are units of the package that Main does not use,
// Other a unit of another project of the group.
struct CrefWorld {
  World w;
  types::Unit main = w.units.add_unit("Main");
  types::Unit used = w.units.add_unit("Used");
  types::Unit math = w.units.add_unit("Math");
  types::Unit controls = w.units.add_unit("Vcl.Controls");
  types::Unit generics = w.units.add_unit("Generics.Collections");
  types::Unit other = w.units.add_group_unit("Other");

  Ty tfoo = w.object(main, "TFoo");
  Sym tfoo_sym = types::ty::declaring_sym(w.db, tfoo);
  Sym bar = w.member(tfoo, "Bar", types::sym_kind::Method{});
  Sym member_baz = w.member(tfoo, "Baz");
  Sym unit_baz = w.global(main, "Baz");
  Sym proc = w.global(main, "Proc", types::sym_kind::Method{});
  Sym ov_old = w.member(tfoo, "Ov", types::sym_kind::Method{});
  Sym ov_new = w.member(tfoo, "Ov", types::sym_kind::Method{types::MethodKind::Procedure, ov_old});
  Sym qux = w.global(used, "Qux");
  Sym max = w.global(math, "Max", types::sym_kind::Method{});
  Ty tbase = w.object(controls, "TBase");
  Sym left = w.member(tbase, "Left");
  Ty tcontrol = w.object(controls, "TControl", types::ObjectKind::Class, tbase);
  Sym top = w.member(tcontrol, "Top");
  Sym tlist = w.global(generics, "TList", types::sym_kind::Type{}, Ty(), 1);
  Ty other_foo = w.object(other, "TFoo");
  Sym tcolor = w.global(main, "TColor", types::sym_kind::Type{});
  Sym red;
  Sym param;

  CrefWorld() {
    types::EnumDefData ed;
    red = w.sym("Red", types::sym_kind::Constant{utils::ConstValue::integer(0)}, Ty(), tcolor);
    ed.members.insert(types::NameKey{wisp::WispText("Red"), 0}, red);
    td::Ordinal o;
    o.kind = types::OrdinalKind::Enumeration;
    o.detail = 1;
    o.enumeration = types::enum_def::create(w.db, std::move(ed));
    types::sym::set_ty(w.db, tcolor, types::ty::create(w.db, tcolor, o, w.units.unit_ty(main)));
    param = w.sym("AValue", types::sym_kind::Param{}, Ty(), bar);
    Sema s = w.sema_for(main);
    s.use_unit_by_name("Used");
    s.use_unit_by_name("Vcl.Controls");
  }
  Sym unit_sym(types::Unit u) { return w.units.unit_decl(u); }
  Sym member_of(Ty t, const std::string& name) {
    return w.db.object_def_data(types::ty::object_def(w.db, t)).members.lookup(name, 0);
  }
};

xmldoc::Cref parsed_cref(std::string_view text) {
  auto c = xmldoc::parse_cref_text(text);
  if (!c) ADD_FAILURE() << text << ": " << c.error().message();
  return c ? *c : xmldoc::Cref{};
}

TEST(Crefs, BothResolversInOrder) {
  CrefWorld x;
  const Sym none;
  struct Case {
    Sym documented;
    std::string text;
    Sym scoped;  // what resolve_cref finds
    Sym want;    // after resolve_cref_unit
  };
  const Case cases[] = {
      // The sibling member, before the unit-level name.
      {x.bar, "Baz", x.member_baz, x.member_baz},
      {x.tfoo_sym, "Baz", x.member_baz, x.member_baz},
      {x.proc, "Baz", x.unit_baz, x.unit_baz},
      {x.unit_sym(x.main), "Baz", x.unit_baz, x.unit_baz},
      // Names of a used unit; the enumeration's own scope.
      {x.bar, "Qux", x.qux, x.qux},
      {x.red, "Red", x.red, x.red},
      {x.tcolor, "Red", x.red, x.red},
      {x.bar, "TFoo.Bar", x.bar, x.bar},
      {x.bar, "Main.TFoo.Bar", none, x.bar},
      // A symbol whose parent is neither a type nor a unit sees no scope.
      {x.param, "Baz", none, none},
      // Math is not used: found as a unit, then Max in its table.
      {x.bar, "Math.Max", none, x.max},
      {x.bar, "Math", none, x.unit_sym(x.math)},
      {x.bar, "Main", none, x.unit_sym(x.main)},
      // Vcl.Controls is used: the namespaces reach the unit, and the member
      // search of TControl includes its ancestor.
      {x.bar, "Vcl.Controls.TControl.Left", x.left, x.left},
      {x.bar, "Vcl.Controls.TControl.Top", x.top, x.top},
      {x.bar, "TControl.Left", x.left, x.left},
      // A namespace naming another unit resolves through the unit search.
      {x.bar, "Vcl.Controls", none, x.unit_sym(x.controls)},
      {x.bar, "Vcl.Controls.TNothing", none, none},
      // Arity must match.
      {x.bar, "Generics.Collections.TList{T}", none, x.tlist},
      {x.bar, "Generics.Collections.TList<T>", none, x.tlist},
      {x.bar, "Generics.Collections.TList", none, none},
      // Unit qualifiers: the documenting unit, another project's unit.
      {x.bar, "Main|Baz", x.unit_baz, x.unit_baz},
      {x.bar, "main|TFoo.Baz", x.member_baz, x.member_baz},
      {x.bar, "Other|TFoo", types::ty::declaring_sym(x.w.db, x.other_foo),
       types::ty::declaring_sym(x.w.db, x.other_foo)},
      {x.bar, "Math|Max", x.max, x.max},
      {x.bar, "Nowhere|TFoo", none, none},
      {x.bar, "Other.TFoo", none, types::ty::declaring_sym(x.w.db, x.other_foo)},
      {x.bar, "Nowhere.TFoo", none, none},
      // A signature takes no part: the table's symbol, the overload declared last.
      {x.bar, "TFoo.Ov(Integer)", x.ov_new, x.ov_new},
      {x.bar, "TFoo.Ov(string)", x.ov_new, x.ov_new},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    xmldoc::Cref parsed = parsed_cref(c.text);
    EXPECT_EQ(resolve_cref(x.w.db, x.w.units, x.main, c.documented, parsed), c.scoped);
    EXPECT_EQ(resolve_doc_cref(x.w.db, x.w.units, c.documented, parsed), c.want);
  }
}

TEST(Crefs, UnitSearchReadsMemberTablesOnly) {
  CrefWorld x;
  // Through the unit search, Left (declared in TControl's ancestor) is not
  // a member of TControl's own table.
  auto& db = x.w.db;
  EXPECT_FALSE(resolve_cref_unit(db, x.w.units, Package(1), parsed_cref("Vcl.Controls.TControl.Left")));
  EXPECT_EQ(resolve_cref_unit(db, x.w.units, Package(1), parsed_cref("Vcl.Controls.TControl.Top")), x.top);
  // A qualifier leaves the unit search out.
  EXPECT_FALSE(resolve_cref_unit(db, x.w.units, Package(1), parsed_cref("Math|Max")));
  // A segment that is no type stops the walk.
  EXPECT_FALSE(resolve_cref_unit(db, x.w.units, Package(1), parsed_cref("Math.Max.Foo")));
  // Generic segments end the unit name.
  EXPECT_FALSE(resolve_cref_unit(db, x.w.units, Package(1), parsed_cref("Generics{T}.Collections")));
}

// Each prefix asked for is kept as a unit reference: a long dotted cref
// asks only for those a unit's name can be, however many names it has.
TEST(Crefs, UnitSearchAsksOnlyForPrefixesAUnitNameCanBe) {
  World w;
  std::string long_name = "Abcdefghi";
  while (long_name.size() + 10 <= kMaxUnitNameBytes) long_name += ".Abcdefghi";
  types::Unit long_unit = w.units.add_unit(long_name);
  Sym thing = w.global(long_unit, "Thing");
  types::Unit main = w.units.add_unit("Main");
  Sym documented = w.global(main, "Documented");
  std::string dotted;
  for (int i = 0; i < 4000; ++i) dotted += "A.";
  struct Case {
    std::string text;
    Sym want;
  };
  const Case cases[] = {
      {dotted + "B", Sym()},
      {long_name + ".Thing", thing},
      {long_name, w.units.unit_decl(long_unit)},
      {dotted + long_name + ".Thing", Sym()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    w.units.resolved_bytes = 0;
    EXPECT_EQ(resolve_doc_cref(w.db, w.units, documented, parsed_cref(c.text)), c.want);
    EXPECT_LE(w.units.resolved_bytes, kMaxUnitNameBytes * kMaxUnitNameBytes / 2);
  }
}

TEST(Crefs, NamespaceOfTheDocumentingUnit) {
  World w;
  types::Unit core = w.units.add_unit("Acme.Core");
  Sym thing = w.global(core, "Thing");
  Sema s = w.sema_for(core);
  // The unit's own dotted name as the parser records it for the heading.
  s.resolve_uses_clause("Acme.Core", w.units.unit_ref(core));
  EXPECT_EQ(resolve_cref(w.db, w.units, core, thing, parsed_cref("Acme.Core")), w.units.unit_decl(core));
  // A namespace that names no unit leaves the cref to the unit search.
  ASSERT_TRUE(w.units.uses_table(core).lookup("Acme", 0));
  EXPECT_FALSE(resolve_cref(w.db, w.units, core, thing, parsed_cref("Acme")));
  EXPECT_FALSE(resolve_doc_cref(w.db, w.units, thing, parsed_cref("Acme")));
  EXPECT_EQ(resolve_doc_cref(w.db, w.units, thing, parsed_cref("Acme.Core.Thing")), thing);
}

TEST(Crefs, SymbolsOutsideUnitsResolveToNothing) {
  CrefWorld x;
  Sym orphan = x.w.sym("Orphan", types::sym_kind::Var{});
  EXPECT_FALSE(resolve_doc_cref(x.w.db, x.w.units, orphan, parsed_cref("Baz")));
  EXPECT_FALSE(resolve_doc_cref(x.w.db, x.w.units, Sym(), parsed_cref("Baz")));
  xmldoc::Cref empty;
  EXPECT_FALSE(resolve_doc_cref(x.w.db, x.w.units, x.bar, empty));
}

}  // namespace
}  // namespace korvex::sema::testing
