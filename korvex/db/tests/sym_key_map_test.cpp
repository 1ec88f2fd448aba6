/*
 * Builds small units by hand in a real RootDatabase and checks the map from symbol key to symbol
 * that fetch_Unit_sym_key_map returns for them. make_unit creates a unit while a query frame is
 * pushed, and the map is fetched only after that frame is popped. Lookups then go from a symbol to
 * its element id, to the interned key, to the map entry. The same path is used for a unit with an
 * interface part, for that part alone, and for a malformed member table that must panic.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/db/queries.h"
#include "korvex/db/records.h"
#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::db {
namespace {

using types::Sym;
using types::Ty;
using wisp::WispText;

engine::DatabaseKeyIndex query_key(engine::Query q, uint32_t key) {
  return engine::DatabaseKeyIndex::make(engine::Id(key), engine::ingredient_index(q));
}

struct Members {
  std::vector<std::string> vars;
  bool stray_unit = false;  // a Unit symbol inside the member table
};

// A unit "name" whose member table holds the given variables; `intf` is
// its interface part (none for a plain unit).
struct Made {
  Unit unit;
  Sym decl;
  std::vector<Sym> vars;
};

// Symbol, unit and type refer to each other, so the order matters: the declaring symbol is created
// first with an empty type, the unit takes that symbol, the type takes the unit, and only then is
// the symbol given its type. Each variable has the unit's symbol as parent and is filed in the
// member table under its own name.
Made make_unit(RootDatabase& db, TypesDb& t, std::string_view name, const Members& m, Unit intf) {
  Made out;
  const Sym decl = t.create_sym(types::SymData{types::sym_kind::Unit{}, t.intern_sym_name(WispText(name)),
                                               types::Visibility::Public, 1, Ty(), Sym()});
  UnitData data;
  data.decl_id = decl;
  data.info = unit_info::intern(db, UnitOrigin{}, WispText(name), Package(), false);
  for (const std::string& v : m.vars) {
    const Sym s = t.create_sym(types::SymData{types::sym_kind::Var{}, t.intern_sym_name(WispText(v)),
                                              types::Visibility::Public, 0, Ty(), decl});
    data.symtable.insert(types::NameKey{WispText(v), 0}, s);
    out.vars.push_back(s);
  }
  // Files the unit's own declaring symbol as if it were a member, which the map must refuse.
  if (m.stray_unit) data.symtable.insert(types::NameKey{WispText("Stray"), 0}, decl);
  const Unit u = unit::create(db, std::move(data));
  const Ty ty = t.create_ty(types::TyRecord{types::ty_data::Unit{u}, decl, Ty()});
  t.modify_sym(decl).ty = ty;
  t.specify_unit_ty(u, ty);
  unit::specify_intf(db, u, intf);
  out.unit = u;
  out.decl = decl;
  return out;
}

// Looks up the key made from the element id of `expected_key_of`; a default Sym means that the map
// has no such key.
Sym find(RootDatabase& db, TypesDb& t, const IdMap& map, Sym expected_key_of) {
  const auto key = db.intern_sym_key(WispText(display::element_id(t, expected_key_of)));
  auto it = map.find(key.value);
  return it == map.end() ? Sym() : Sym(it->second);
}

TEST(UnitSymKeyMap, HoldsTheUnitItsInterfacePartAndItsOwnMembers) {
  RootDatabase db = RootDatabase::create();
  TypesDb t(db);
  Made intf, impl;
  {
    auto frame = db.runtime().local_state().push_query(query_key(engine::Query::unit, 1));
    intf = make_unit(db, t, "Shapes", Members{{"Count", "Origin"}}, Unit());
    impl = make_unit(db, t, "Shapes", Members{{"Cache"}}, intf.unit);
    frame.pop();
  }
  const IdMap& map = fetch_Unit_sym_key_map(db, impl.unit);
  // The four are the implementation's unit symbol, Count, Origin and Cache. The interface part's
  // own unit symbol, also named Shapes, adds no fifth entry.
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(find(db, t, map, impl.decl), impl.decl);
  for (Sym s : {intf.vars[0], intf.vars[1], impl.vars[0]}) EXPECT_EQ(find(db, t, map, s), s);
  // Every entry is filed under its symbol's own element id.
  for (const auto& [key, sym] : map)
    EXPECT_EQ(t.sym_key_text(types::SymKey(key)).view(), display::element_id(t, Sym(sym)));

  // The interface part alone holds only its own members.
  const IdMap& head = fetch_Unit_sym_key_map(db, intf.unit);
  // One unit symbol plus Count and Origin; Cache belongs to the implementation and must not be
  // found here.
  EXPECT_EQ(head.size(), 3u);
  EXPECT_EQ(find(db, t, head, impl.vars[0]), Sym());
}

TEST(UnitSymKeyMap, AUnitSymbolAmongTheMembersIsABrokenInvariant) {
  RootDatabase db = RootDatabase::create();
  TypesDb t(db);
  Made u;
  {
    auto frame = db.runtime().local_state().push_query(query_key(engine::Query::unit, 1));
    u = make_unit(db, t, "Broken", Members{{"X"}, true}, Unit());
    frame.pop();
  }
  EXPECT_THROW((void)fetch_Unit_sym_key_map(db, u.unit), support::Panic);
}

}  // namespace
}  // namespace korvex::db
