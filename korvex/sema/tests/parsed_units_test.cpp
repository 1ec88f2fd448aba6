// Fixture units read by the real parser with the analyser behind it.
#include <gtest/gtest.h>

#include <optional>

#include "korvex/sema/tests/parsed_world.h"
#include "support/log/log.h"

namespace korvex::sema::testing {
namespace {

namespace lf = lookup_flag;

// Two units each declare a global Foo, so the symbol a lookup returns shows which unit it reached.
// The units must stay declared above the symbols, because member initialisers run in declaration
// order and global needs the unit to exist.
struct UsesWorld : ParsedWorld {
  types::Unit classes = units.add_unit("System.Classes");
  types::Unit lib = units.add_unit("Lib");
  Sym foo_classes = global(classes, "Foo");
  Sym foo_lib = global(lib, "Foo");
};

TEST(ParsedUnits, UsesClauseOrderDecidesLookup) {
  UsesWorld w;
  types::Unit u = w.units.add_unit("Main");
  auto payload = w.parse_head(u, "Main.pas", "unit Main;\ninterface\nuses System.Classes, Main, Lib;\nimplementation\nend.\n",
                              parser::SourceKind::Unit);
  ASSERT_FALSE(payload);
  // System and SysInit come first although the clause does not name them, and Main's mention of
  // itself is left out.
  EXPECT_EQ(w.used(u), (std::vector<std::string>{"System", "SysInit", "System.Classes", "Lib"}));
  Sema& s = w.sema();
  // Both listed units have a Foo, and the one named last, Lib, wins. The lower-case spelling shows
  // that case is ignored.
  LookupResult r = s.lookup(Ty(), "foo", 0, lf::kUsedUnits);
  EXPECT_EQ(r.sym, w.foo_lib);
  EXPECT_EQ(r.origin, kOriginUsedUnit);
  const size_t queries = w.units.unit_queries;
  EXPECT_EQ(s.lookup(Ty(), "Foo", 0, lf::kUsedUnits).sym, w.foo_lib);
  // The repeated lookup, even in another spelling, must be answered without querying a unit again.
  EXPECT_EQ(w.units.unit_queries, queries);
  // System.Foo-style qualification: the namespace System holds Classes and is the unit System too.
  Sym system = w.units.uses_table(u).lookup("System", 0);
  ASSERT_TRUE(system);
  Ty system_ty = types::sym::ty(w.db, system);
  EXPECT_EQ(w.units.namespace_unit(system_ty), w.units.unit_ref(w.system));
  Sym classes = s.lookup(system_ty, "classes", 0, 0).sym;
  ASSERT_TRUE(classes);
  EXPECT_EQ(s.lookup(types::sym::ty(w.db, classes), "Foo", 0, 0).sym, w.foo_classes);
  // The unit's own name is in its uses table.
  EXPECT_EQ(w.units.namespace_unit(types::sym::ty(w.db, w.units.uses_table(u).lookup("Main", 0))),
            w.units.unit_ref(u));
}

TEST(ParsedUnits, ProgramUsesWithFileNames) {
  UsesWorld w;
  types::Unit prog = w.units.add_unit("Prog");
  auto payload = w.parse_head(prog, "Prog.dpr",
                              "program Prog;\nuses Lib in 'sub\\Lib.pas', Nowhere;\nbegin\nend.\n",
                              parser::SourceKind::Program);
  ASSERT_FALSE(payload);
  // The body is read only after the head has succeeded, and index 0 is the outcome without a
  // failure.
  ASSERT_EQ(w.parse_body(prog, false, parser::SourceKind::Program).index(), 0u);
  const MainUnits& mu = w.sema().main_units();
  ASSERT_NE(mu.find(std::string_view("LIB")), nullptr);
  // The entry is found in any letter case, and the backslash of the source text is stored as a
  // forward slash.
  EXPECT_EQ(mu.find(std::string_view("lib"))->path, "sub/Lib.pas");
  // Nowhere was never added as a unit, but it still keeps its place in the list.
  EXPECT_EQ(w.used(prog), (std::vector<std::string>{"System", "SysInit", "Lib", "Nowhere"}));
  EXPECT_EQ(w.sema().lookup(Ty(), "Foo", 0, lf::kUsedUnits).sym, w.foo_lib);
}

TEST(ParsedUnits, ImplementationUsesComeBeforeTheInterfaces) {
  UsesWorld w;
  types::Unit u = w.units.add_unit("Main");
  ASSERT_FALSE(w.parse_head(u, "Main.pas",
                            "unit Main;\ninterface\nuses Lib;\nimplementation\nuses System.Classes;\nend.\n",
                            parser::SourceKind::Unit));
  types::Unit impl = w.units.add_implementation(u);
  ASSERT_EQ(w.parse_body(impl, true, parser::SourceKind::Unit).index(), 0u);
  // The implementation lists only its own clause; Lib from the interface is not repeated here.
  EXPECT_EQ(w.used(impl), (std::vector<std::string>{"System.Classes"}));
  Sema& s = w.sema();
  EXPECT_EQ(s.lookup(Ty(), "Foo", 0, lf::kUsedUnits).sym, w.foo_classes);
  // Namespaces named in the implementation part carry no interface flag.
  Sym classes_ns = w.units.uses_table(impl).lookup("System", 0);
  ASSERT_TRUE(classes_ns);
  EXPECT_EQ(types::sym::flags(w.db, classes_ns), 0);
}

TEST(ParsedUnits, SyntaxErrorsOnlyReachTheLog) {
  UsesWorld w;
  types::Unit u = w.units.add_unit("Main");
  support::log::Capture cap;
  auto payload =
      w.parse_head(u, "src/Main.pas", "unit Main;\ninterface\nuses ;\nimplementation\nend.\n", parser::SourceKind::Unit);
  // A syntax error does not end the parse with a payload; it is visible only in the captured
  // records.
  ASSERT_FALSE(payload);
  bool seen = false;
  for (const auto& r : cap.records()) {
    if (r.message.rfind("[Error] src/Main.pas:3:", 0) != 0) continue;
    seen = true;
    EXPECT_EQ(r.target, "korvex_sema");
    EXPECT_EQ(r.level, support::log::Level::Info);
  }
  EXPECT_TRUE(seen);
}

TEST(ParsedUnits, ABrokenContractFailsOnlyThatParse) {
  UsesWorld w;
  types::Unit u = w.units.add_unit("Main");
  // A uses table whose entry Lib is no namespace.
  Sym var = w.sym("Lib", types::sym_kind::Var{}, w.integer());
  // Planted before the parse, so the uses clause meets an ordinary variable where it expects a
  // namespace.
  w.units.uses_table(u).insert(types::NameKey{wisp::WispText("Lib"), 0}, var);
  auto payload = w.parse_head(u, "Main.pas", "unit Main;\ninterface\nuses Lib;\nimplementation\nend.\n",
                              parser::SourceKind::Unit);
  ASSERT_TRUE(payload);
  // Index 1 is the Panic alternative. It is asserted first because std::get throws when another
  // alternative is held.
  ASSERT_EQ(payload->value.index(), 1u);
  EXPECT_EQ(std::get<support::Panic>(payload->value).message, "Expect namespace");
  // Another unit parses normally.
  types::Unit other = w.units.add_unit("Other");
  // Uses the same world on purpose: the planted entry sits in Main's uses table, so Lib still
  // resolves for Other.
  EXPECT_FALSE(w.parse_head(other, "Other.pas", "unit Other;\ninterface\nuses Lib;\nimplementation\nend.\n",
                            parser::SourceKind::Unit));
}

}  // namespace
}  // namespace korvex::sema::testing
