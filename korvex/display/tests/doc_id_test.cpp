#include "korvex/display/doc_id.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "korvex/display/display_format.h"
#include "korvex/display/sym_key_map.h"
#include "korvex/display/tests/world.h"
#include "support/error/panic.h"

namespace korvex::display {
namespace {

using namespace korvex::types;
using testing::World;

// A symbol and the text expected of it.
struct SymText {
  Sym sym;
  const char* text;
};

TEST(DocumentationId, PrefixesPathsAndArity) {
  World w;
  Db& db = w.m.db;
  const SymText cases[] = {
      {w.m.sym_of(w.tlist), "T:Generics.Collections.TList`1"},
      {w.m.sym_of(w.tenumerator), "T:Generics.Collections.TList`1.TEnumerator"},
      {w.tlist_add, "M:Generics.Collections.TList`1.Add"},
      {sym::type_params(db, w.m.sym_of(w.tlist))[0], "T:Generics.Collections.TList`1.T"},
      {w.map, "M:U1.TFoo.Map``1"},
      // Overloads carry their parameter types: no modifiers, no names, no units.
      {w.add1, "M:U1.TFoo.Add(TBar)"},
      {w.add2, "M:U1.TFoo.Add(TBar,TBaz)"},
      {w.add3, "M:U1.TFoo.Add(Void)"},
      // Not overloaded: no list even with parameters; overloaded without any: none either.
      {w.process, "M:U1.TFoo.Process"},
      {w.clear, "M:U1.TFoo.Clear"},
      {w.implicit, "M:U1.TFoo.&op_Implicit(TBar)~TFoo"},
      {w.addition, "M:U1.TFoo.&op_Addition(TFoo,TFoo)"},
      {w.class_ctor, "M:U1.TFoo.Create@"},
      {w.items, "P:U1.TFoo.Items"},
      {w.count, "P:U1.TFoo.Count"},
      {w.fcount, "F:U1.TFoo.FCount"},
      {w.box_add2, "M:U1.TBox`1.Add(TList<Integer>)"},
      {w.box_add1, "M:U1.TBox`1.Add(T)"},
      {w.m.sym_of(w.tcolor), "T:U1.TColor"},
      {ty::members(db, w.tcolor)[1].value, "F:U1.TColor.Green"},
      {w.max_count, "F:U1.MaxCount"},
      {w.var_x, "F:U1.X"},
      {w.tvar, "F:U1.TV"},
      {w.rstr, "F:U1.SHello"},
      {w.u1.sym, "N:U1"},
      {w.gc.sym, "N:Generics.Collections"},
      {w.ns, "N:Vcl"},
      // Kinds without a prefix.
      {w.param(w.process, 0), "U1.TFoo.Process.A"},
      {w.label, "U1.L1"},
      {w.error, "U1.Bad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(documentation_id(db, c.sym), c.text);
    EXPECT_EQ(fmt::format("{}", documentation_id_of(db, c.sym)), c.text);
    // The element id is the path without the prefix.
    std::string_view id = c.text;
    id.remove_prefix(documentation_id_prefix(db, c.sym).size());
    EXPECT_EQ(element_id(db, c.sym), id);
  }
}

TEST(DocumentationId, PartsWriteSeparately) {
  World w;
  Db& db = w.m.db;
  std::string parents, name, params;
  write_documentation_id_parents(db, w.add2, parents);
  write_documentation_id_name(db, w.add2, name);
  write_documentation_id_params(db, w.add2, params);
  EXPECT_EQ(parents, "U1.TFoo.");
  EXPECT_EQ(name, "Add");
  EXPECT_EQ(params, "(TBar,TBaz)");
  // A symbol whose type is not procedural has no parameter list.
  params.clear();
  write_documentation_id_params(db, w.count, params);
  EXPECT_EQ(params, "");
}

TEST(UniqueKey, UnitBarBracesAndOverloads) {
  World w;
  Db& db = w.m.db;
  const SymText cases[] = {
      {w.u1.sym, "U1"},
      {w.m.sym_of(w.tfoo), "U1|TFoo"},
      {w.m.sym_of(w.tenumerator), "Generics.Collections|TList{T}.TEnumerator"},
      {w.map, "U1|TFoo.Map{U}"},
      // Only a method with a next overload carries its parameter list; the
      // earliest declaration of a chain has none.
      {w.add1, "U1|TFoo.Add"},
      {w.add2, "U1|TFoo.Add(TBar,TBaz)"},
      {w.add3, "U1|TFoo.Add(Void)"},
      {w.box_add1, "U1|TBox{T}.Add"},
      {w.box_add2, "U1|TBox{T}.Add(TList{Integer})"},
      {w.implicit, "U1|TFoo.&op_Implicit"},
      {w.dup2, "U1|TFoo.Dup(TBar)"},
      {w.param(w.process, 0), "U1|TFoo.Process.A"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_key(db, c.sym), c.text);
  // Before the replacement the parameter types keep their angle brackets.
  std::string raw;
  write_sym_unique_key(db, w.box_add2, raw);
  EXPECT_EQ(raw, "U1|TBox{T}.Add(TList<Integer>)");
}

TEST(SignatureKey, NameArityAndParameters) {
  World w;
  Db& db = w.m.db;
  const SymText cases[] = {
      {w.map, "Map-1(TBar)"},
      // Written for every routine with parameters, overloaded or not.
      {w.process, "Process(TBar)"},
      {w.clear, "Clear"},
      {w.implicit, "Implicit(TBar)~TFoo"},
      {w.class_ctor, "Create"},
      {w.m.sym_of(w.tlist), "TList-1"},
      {w.items, "Items(Integer)"},
  };
  for (const auto& c : cases) {
    std::string out;
    display_sym_signature_key(db, c.sym, out);
    EXPECT_EQ(out, c.text);
  }
}

// Every symbol of the fixture units: documentation id, unique key and
// signature key, in key-map order, against the golden file.
TEST(DocumentationId, GoldenListing) {
  World w;
  Db& db = w.m.db;
  std::string listing;
  for (const auto& u : {w.gc, w.u1}) {
    std::vector<Sym> order;
    std::function<void(Sym)> walk = [&](Sym s) {
      order.push_back(s);
      Ty t = sym::declared_type(db, s);
      if (t && ty::declaring_sym(db, t) == s)
        for (const auto& e : ty::members(db, t)) {
          std::vector<Sym> chain;
          for (Sym o : OverloadChain(with_db(db, e.value))) chain.insert(chain.begin(), o);
          for (Sym o : chain) walk(o);
        }
    };
    order.push_back(u.sym);
    for (const auto& e : db.unit_symtable(u.unit)) walk(e.value);
    for (Sym s : order) {
      std::string sig;
      display_sym_signature_key(db, s, sig);
      listing += fmt::format("{}\t{}\t{}\n", documentation_id(db, s), unique_key(db, s), sig);
    }
  }
  const std::string path = LUMENAR_TESTDATA_DIR "/ids.golden";
  if (std::getenv("LUMENAR_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << listing;
  std::ifstream in(path, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(listing, expected.str()) << "golden file " << path;
}

TEST(SymKeyMap, RoundTripOverAUnit) {
  World w;
  Db& db = w.m.db;
  for (const auto& u : {w.gc, w.u1}) {
    SymKeyMap map = unit_sym_key_map_body(db, u.sym, Unit());
    ASSERT_FALSE(map.empty());
    // Every entry is filed under its own element id.
    for (const auto& [key, s] : map) EXPECT_EQ(sym_key::text(db, key).view(), element_id(db, s));
    auto find = [&](std::string_view text) {
      auto it = map.find(sym_key::create(db, text));
      return it == map.end() ? Sym() : it->second;
    };
    EXPECT_EQ(find(element_id(db, u.sym)), u.sym);
    if (u.unit == w.u1.unit) {
      EXPECT_EQ(find("U1.TFoo"), w.m.sym_of(w.tfoo));
      // The whole overload chain is entered, not only the head in the table.
      EXPECT_EQ(find("U1.TFoo.Add(TBar)"), w.add1);
      EXPECT_EQ(find("U1.TFoo.Add(TBar,TBaz)"), w.add2);
      EXPECT_EQ(find("U1.TFoo.Add(Void)"), w.add3);
      EXPECT_EQ(find("U1.TFoo.&op_Implicit(TBar)~TFoo"), w.implicit);
      EXPECT_EQ(find("U1.TColor.Blue"), ty::members(db, w.tcolor)[2].value);
      EXPECT_EQ(find("U1.TBox`1.Add(TList<Integer>)"), w.box_add2);
      // Two same-named methods without the overload directive share an id:
      // the later declaration is kept.
      EXPECT_EQ(element_id(db, w.dup1), element_id(db, w.dup2));
      EXPECT_EQ(find("U1.TFoo.Dup"), w.dup2);
      // Parameters and locals are not entered.
      EXPECT_EQ(find("U1.TFoo.Process.A"), Sym());
    } else {
      EXPECT_EQ(find("Generics.Collections.TList`1.TEnumerator"), w.m.sym_of(w.tenumerator));
      EXPECT_EQ(find("Generics.Collections.TList`1.Add"), w.tlist_add);
    }
  }
}

TEST(SymKeyMap, InterfaceUnitFirstThenOwnTable) {
  testing::Model m;
  auto intf = m.unit("U2");
  auto impl = m.unit("U2");
  Sym a = m.add(intf.sym, "A", sym_kind::Var{});
  Sym b = m.add(impl.sym, "B", sym_kind::Var{});
  Sym a2 = m.add(impl.sym, "A", sym_kind::Var{});
  SymKeyMap map = unit_sym_key_map_body(m.db, impl.sym, intf.unit);
  EXPECT_EQ(map.size(), 3u);  // U2, U2.A, U2.B
  EXPECT_EQ(map.at(sym_key::create(m.db, "U2.B")), b);
  // The implementation's own declaration comes later and replaces it.
  EXPECT_EQ(map.at(sym_key::create(m.db, "U2.A")), a2);
  EXPECT_NE(a, a2);
}

TEST(SymKeyMap, UnitSymbolInAMemberTablePanics) {
  testing::Model m;
  auto u = m.unit("U3");
  auto other = m.unit("Other");
  m.db.unit_table(u.unit).insert(types::NameKey{wisp::WispText("Other"), 0}, other.sym);
  EXPECT_THROW(unit_sym_key_map_body(m.db, u.sym, Unit()), support::Panic);
}

}  // namespace
}  // namespace korvex::display
