// Fixture units read end to end: the real parser with the production
// analyser binding, over a fake database of System, SysInit and a few units.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvex/sema/tests/parsed_world.h"
#include "support/log/log.h"

namespace korvex::sema::testing {
namespace {

namespace lf = lookup_flag;
using parser::KibitzMode;
using parser::SourceKind;

std::string parent_name(World& w, Sym s) {
  Sym p = s ? types::sym::parent(w.db, s) : Sym();
  return p ? w.name_of(p) : std::string("<none>");
}

// Every case adds a body to the same declarations, so a record field, a class field and a global
// are all called X and compete. The bar in the text marks the cursor where the parse stops.
TEST(AnalyserBinding, NamePrecedenceInARoutineBody) {
  const std::string decls =
      "program P;\n"
      "type\n"
      "  TRec = record X: Integer; end;\n"
      "  TFoo = class\n"
      "    X: Integer;\n"
      "    procedure M;\n"
      "    procedure N;\n"
      "  end;\n"
      "var X: Integer;\n";
  struct Case {
    const char* label;
    std::string body;
    const char* owner;  // the found X's parent
  };
  const std::vector<Case> cases = {
      {"with beats local", "procedure TFoo.M;\nvar X: Integer; R: TRec;\nbegin\n  with R do X|;\nend;\n", "TRec"},
      {"local beats field", "procedure TFoo.M;\nvar X: Integer;\nbegin\n  X|;\nend;\n", "M"},
      {"field beats global", "procedure TFoo.N;\nbegin\n  X|;\nend;\n", "TFoo"},
      {"global outside methods", "procedure G;\nbegin\n  X|;\nend;\n", "P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a fresh world: the cursor symbol is kept once set, so a second parse in the
    // same world could report the first case's X.
    ParsedWorld w;
    types::Unit u = w.units.add_unit("P");
    auto payload = w.parse_program_at_cursor(u, decls + c.body + "begin\nend.\n", KibitzMode::Definition);
    ASSERT_TRUE(payload);
    ASSERT_TRUE(payload->is_kibitz());
    Sym found = w.sema().kibitz_context().sym;
    ASSERT_TRUE(found);
    EXPECT_EQ(w.name_of(found), "X");
    // The name is X whichever declaration wins; only the parent tells them apart. A local's parent
    // is its routine, M, and a global's is the program, P.
    EXPECT_EQ(parent_name(w, found), c.owner);
  }
}

// Both cases declare the same method name on two types, so the parent of the found symbol shows
// which one the search reached first. In the first, the plain search would stop at TDer.Foo; in
// the second, TFoo.Bar is there to be found if the helper is passed over.
TEST(AnalyserBinding, InheritedAndHelperMembers) {
  struct Case {
    const char* label;
    std::string text;
    const char* owner;
  };
  const std::vector<Case> cases = {
      {"inherited skips the class's own method",
       "program P;\ntype\n  TBase = class procedure Foo; end;\n  TDer = class(TBase) procedure Foo; end;\n"
       "procedure TBase.Foo; begin end;\nprocedure TDer.Foo;\nbegin\n  inherited Foo|;\nend;\nbegin\nend.\n",
       "TBase"},
      {"a helper's member comes before the class's own",
       "program P;\ntype\n  TFoo = class procedure Bar; end;\n  TFooHelper = class helper for TFoo procedure Bar; end;\n"
       "var F: TFoo;\nprocedure TFoo.Bar; begin end;\nprocedure TFooHelper.Bar; begin end;\nbegin\n  F.Bar|;\nend.\n",
       "TFooHelper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ParsedWorld w;
    types::Unit u = w.units.add_unit("P");
    auto payload = w.parse_program_at_cursor(u, c.text, KibitzMode::Definition);
    ASSERT_TRUE(payload);
    ASSERT_TRUE(payload->is_kibitz());
    Sym found = w.sema().kibitz_context().sym;
    ASSERT_TRUE(found);
    // The expected name hangs on the label's first letter: "inherited ..." means Foo, any other
    // start means Bar. A new case has to fit this.
    EXPECT_EQ(w.name_of(found), c.label[0] == 'i' ? "Foo" : "Bar");
    EXPECT_EQ(parent_name(w, found), c.owner);
  }
}

TEST(AnalyserBinding, ACompletionStopHandsOutTheOpenScopes) {
  ParsedWorld w;
  types::Unit u = w.units.add_unit("P");
  auto payload = w.parse_program_at_cursor(
      u,
      "program P;\ntype\n  TFoo = class F: Integer; procedure M(A: Integer); end;\nvar G: Integer;\n"
      "procedure TFoo.M(A: Integer);\nvar L: Integer;\nbegin\n  L := |\nend;\nbegin\nend.\n",
      KibitzMode::Completion);
  ASSERT_TRUE(payload);
  ASSERT_TRUE(payload->is_kibitz());
  KibitzResult r = w.analyser->into_kibitz_result(KibitzMode::Completion);
  EXPECT_EQ(r.mode, KibitzMode::Completion);
  // current_scope is a count, not an index: equal to the size, it puts the whole stack in view.
  ASSERT_EQ(r.current_scope, r.scopes.size());
  // With at least two scopes, front and back are different entries, so the next two checks cannot
  // look at the same one.
  ASSERT_GE(r.scopes.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<types::sema_scope::Unit>(r.scopes.front()));
  EXPECT_TRUE(std::holds_alternative<types::sema_scope::Local>(r.scopes.back()));
  // What completion collects there: locals, parameters, Self, fields and globals.
  SearchContext cx{w.db, w.units, r.scopes, {}, 0, r.current_scope, {}};
  std::vector<std::string> seen;
  // An empty qualifier starts the visit at the scope stack. kUsedUnits is needed for Integer,
  // which is declared in System and not in P.
  visit_scope_chain(cx, Ty(), lookup_flag::kUsedUnits, [&](Sym s) { seen.push_back(w.name_of(s)); });
  for (const char* name : {"L", "A", "Self", "F", "G", "M", "TFoo", "Integer"}) {
    SCOPED_TRACE(name);
    // Only presence is checked; further names, repeats and their order do not matter here.
    EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end());
  }
  // The source map went to the unit's query.
  EXPECT_TRUE(w.units.specified_source_map);
}

// A world with a single unit, Main, for tests that need declarations but no routine bodies.
struct UnitFixture : ParsedWorld {
  types::Unit unit = units.add_unit("Main");
  // Parses the unit's head (interface part) and finishes the parse.
  void parse(const std::string& intf) {
    auto payload = parse_head(unit, "Main.pas", "unit Main;\ninterface\n" + intf + "implementation\nend.\n",
                              SourceKind::Unit);
    // An empty payload means the head was read to its end. Otherwise alternative 1 holds a panic,
    // whose message is printed, and anything else is shown as "stopped". The assertion returns
    // from parse only, not from the test that called it.
    ASSERT_FALSE(payload) << (payload && payload->value.index() == 1
                                  ? std::get<support::Panic>(payload->value).message
                                  : std::string("stopped"));
  }
  // Generic types are stored by name and parameter count, so TOuter<T> needs arity 1 to be found.
  Ty type_of(const std::string& name, uint8_t arity = 0) { return types::sym::ty(db, own(unit, name, arity)); }
  Sym member(Ty t, const std::string& name) { return sema().lookup(t, name, 0, lf::kUsedUnits).sym; }
};

// No class is called Foo, so [Foo] can match only with the suffix added. No BazAttribute exists
// either, so [Baz] has to fall back to the plain name. Together they cover both passes of an
// attribute lookup.
TEST(AnalyserBinding, AttributeNamesFindTheAttributeClassFirst) {
  UnitFixture f;
  f.parse(
      "type\n"
      "  FooAttribute = class(TCustomAttribute) end;\n"
      "  Baz = class(TCustomAttribute) end;\n"
      "  [Foo] TA = class end;\n"
      "  [Baz] TB = class end;\n");
  struct Case {
    const char* decl;
    const char* attribute_class;
  };
  for (const Case& c : {Case{"TA", "FooAttribute"}, Case{"TB", "Baz"}}) {
    SCOPED_TRACE(c.decl);
    const auto& attrs = f.db.sym_attrs(f.own(f.unit, c.decl));
    ASSERT_TRUE(attrs);
    ASSERT_EQ(attrs->size(), 1u);
    EXPECT_EQ((*attrs)[0].ty, f.type_of(c.attribute_class));
  }
}

TEST(AnalyserBinding, MemberVisibilityDefaults) {
  UnitFixture f;
  f.parse(
      "type\n"
      "  TFoo = class\n    A: Integer;\n  private\n    B: Integer;\n  end;\n"
      "  TRec = record\n    C: Integer;\n  end;\n"
      "  TAfter = Integer;\n");
  struct Case {
    const char* type;
    const char* member;
    types::Visibility visibility;
  };
  // A stands before any visibility word, so it shows the default of a class, and C that of a
  // record. B shows that a written section overrides the default.
  for (const Case& c : {Case{"TFoo", "A", types::Visibility::Published}, Case{"TFoo", "B", types::Visibility::Private},
                        Case{"TRec", "C", types::Visibility::Public}}) {
    SCOPED_TRACE(c.member);
    Sym m = f.member(f.type_of(c.type), c.member);
    ASSERT_TRUE(m);
    EXPECT_EQ(types::sym::visibility(f.db, m), c.visibility);
  }
  // Outside the types the unit's default is back.
  EXPECT_EQ(types::sym::visibility(f.db, f.own(f.unit, "TAfter")), types::Visibility::Public);
}

TEST(AnalyserBinding, AnalyserErrorsOnlyReachTheLog) {
  UnitFixture f;
  // The capture has to exist before the parse, or the message would be logged unseen.
  support::log::Capture cap;
  f.parse("var\n  A: Integer;\n  a: Integer;\n");
  std::vector<std::string> errors;
  // Filtering on target and level keeps other log output out of the exact comparison below.
  // Analyser errors are logged at Info level, not as log errors.
  for (const auto& r : cap.records())
    if (r.target == "korvex_sema" && r.level == support::log::Level::Info) errors.push_back(r.message);
  EXPECT_EQ(errors, (std::vector<std::string>{"[Error] Main.pas:5:3: E2004 Identifier redeclared 'a'"}));
  // The later declaration holds the name.
  EXPECT_EQ(f.name_of(f.own(f.unit, "A")), "a");
}

// TA derives from TB while TB is only a forward declaration, and completing TB with TA as ancestor
// closes the loop.
TEST(AnalyserBinding, CyclicAncestorsEndTheSearch) {
  UnitFixture f;
  f.parse(
      "type\n"
      "  TB = class;\n"
      "  TA = class(TB) X: Integer; end;\n"
      "  TB = class(TA) end;\n");
  Ty ta = f.type_of("TA");
  Ty tb = f.type_of("TB");
  // These two checks show that the loop is really stored; without it the lookups below would prove
  // nothing.
  EXPECT_EQ(types::object_def::ancestor(f.db, types::ty::object_def(f.db, tb)), ta);
  EXPECT_EQ(types::object_def::ancestor(f.db, types::ty::object_def(f.db, ta)), tb);
  // A missing name is the hard case: no match ends the walk, so the search itself must notice that
  // it has come round. X is found one step up from TB, which shows that the guard does not cut the
  // walk short.
  EXPECT_FALSE(f.sema().lookup(tb, "Missing", 0, lf::kUsedUnits).ok());
  EXPECT_TRUE(f.sema().lookup(tb, "X", 0, lf::kUsedUnits).ok());
}

TEST(AnalyserBinding, TypeSectionsThroughTheParser) {
  {
    SCOPED_TRACE("a pointer to a later type is patched when the section ends");
    UnitFixture f;
    f.parse("type\n  PNode = ^TNode;\n  TNode = record Next: PNode; end;\n");
    // When PNode is read, TNode has not been declared yet, so the target can only be filled in
    // afterwards.
    auto* p = types::ty::get_if<types::ty_data::Pointer>(f.db, f.type_of("PNode"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->target, f.type_of("TNode"));
  }
  {
    SCOPED_TRACE("a forward class completed in the same section and in a later one");
    UnitFixture f;
    support::log::Capture cap;
    f.parse("type\n  TA = class;\n  TB = class;\n  TA = class end;\ntype\n  TB = class end;\n");
    std::vector<std::string> errors = cap.messages(support::log::Level::Info);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(":8:3: E2004 Identifier redeclared 'TB'"), std::string::npos) << errors[0];
  }
}

TEST(AnalyserBinding, DeclarationsThroughTheParser) {
  UnitFixture f;
  f.parse(
      "type\n"
      "  TColor = (Red, Green = 5, Blue);\n"
      "  TOuter<T> = class\n"
      "    procedure Run<U>;\n"
      "  end;\n"
      "  TRec = record\n"
      "    class operator Implicit(A: Integer): TRec;\n"
      "    class constructor Create;\n"
      "  end;\n");
  auto& db = f.db;
  // Enumeration bounds grow with the values; the values are visible at unit level.
  auto* color = types::ty::get_if<types::ty_data::Ordinal>(db, f.type_of("TColor"));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->low, 0);
  EXPECT_EQ(color->high, 6);
  Sym blue = f.own(f.unit, "Blue");
  ASSERT_TRUE(blue);
  // The flags are compared whole, so a further flag on the copy fails the test too.
  EXPECT_EQ(types::sym::flags(db, blue), types::sym_flag::kEnumMemberCopy | types::sym_flag::kInterface);
  EXPECT_EQ(*types::sym::const_value(db, blue), utils::ConstValue::integer(6));
  // The copy is located where the value is.
  const UnitLocTable& locs = f.units.loc_table(f.unit);
  ASSERT_NE(locs.find(blue), nullptr);
  const auto& blue_loc = locs.record(locs.find(blue)->latest);
  EXPECT_EQ(f.sema().range_text(blue_loc.c, blue_loc.d), "Blue");
  // A generic method of a generic class numbers its parameters after the
  // class's, and its type carries the class's arguments first.
  Ty outer = f.type_of("TOuter", 1);
  // Run is found with arity 0 although it declares a parameter of its own; member always searches
  // with arity 0.
  Sym run = f.member(outer, "Run");
  ASSERT_TRUE(run);
  const auto& own_params = db.sym_type_params(run);
  ASSERT_TRUE(own_params);
  ASSERT_EQ(own_params->size(), 1u);
  auto* u = types::ty::get_if<types::ty_data::GenParam>(db, types::sym::ty(db, (*own_params)[0]));
  ASSERT_NE(u, nullptr);
  // T of the class has index 0, so U, the method's first parameter, has index 1.
  EXPECT_EQ(u->index, 1);
  Ty run_ty = types::sym::ty(db, run);
  // The two arguments are T, then U. The offset of 1 checked below is the number of class
  // arguments that come before the method's own.
  ASSERT_EQ(types::type_args::len(db, types::ty::type_args(db, run_ty)), 2u);
  EXPECT_EQ(types::type_args::get(db, types::ty::type_args(db, run_ty), 0),
            types::type_args::get(db, types::ty::type_args(db, outer), 0));
  EXPECT_EQ(types::proc_def::data(db, types::ty::proc_def(db, run_ty)).type_arg_offset, 1);
  // Stored names of operators and class constructors.
  Ty rec = f.type_of("TRec");
  // The source spells these Implicit and Create, but the member table is keyed by the names used
  // here, so code that looks them up has to use the same spelling.
  EXPECT_TRUE(types::ty::member_table(db, rec)->lookup("&op_Implicit", 0));
  EXPECT_TRUE(types::ty::member_table(db, rec)->lookup("Create@", 0));
}

// The constants also check the order of evaluation: 1 + 2 * 3 gives 7, and C9 shifts that stored
// value to 14. C10 depends on a conditional, so the records must have a size while the unit is
// still being parsed.
TEST(AnalyserBinding, ConstantsAreFoldedAndTyped) {
  UnitFixture f;
  f.parse(
      "type\n"
      "  TInner = record X: Integer; end;\n"
      "  TOuter = record A, B: TInner; end;\n"
      "const\n"
      "  C1 = 127; C2 = 128; C3 = 65536; C4 = 4294967296; C5 = 'x'; C6 = 'xy';\n"
      "  C7 = 1 + 2 * 3; C8 = not True; C9 = C7 shl 1; C11 = Byte(300);\n"
      "{$IF SizeOf(TOuter) = 8} C10 = 8; {$ELSE} C10 = 0; {$IFEND}\n");
  // The expected types come from the System unit of the same world, so they can be compared
  // directly with those of the constants.
  const BuiltinTypes& b = f.units.unit_builtin_types(f.system);
  using utils::ConstValue;
  struct Case {
    const char* name;
    ConstValue value;
  };
  // 4294967296 is 2^32, one past what 32 bits hold, so C4 is an int64 value. C10 is two TInner
  // fields of 4 bytes each. C11 stays 300, where wrapping to a byte would leave 44.
  const std::vector<Case> cases = {
      {"C1", ConstValue::integer(127)},    {"C2", ConstValue::integer(128)},
      {"C3", ConstValue::integer(65536)},  {"C4", ConstValue::int64(4294967296)},
      {"C5", ConstValue::string("x")},     {"C6", ConstValue::string("xy")},
      {"C7", ConstValue::integer(7)},      {"C8", ConstValue::boolean(false)},
      {"C9", ConstValue::integer(14)},
      // Two fields of one record type both count; Integer comes from System.
      {"C10", ConstValue::integer(8)},
      // A cast keeps its argument's value.
      {"C11", ConstValue::integer(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sym s = f.own(f.unit, c.name);
    ASSERT_TRUE(s);
    const ConstValue* v = types::sym::const_value(f.db, s);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, c.value);
  }
  // Literal types follow the value's range.
  EXPECT_EQ(types::sym::ty(f.db, f.own(f.unit, "C1")), b[BuiltinSlot::ShortInt]);
  EXPECT_EQ(types::sym::ty(f.db, f.own(f.unit, "C4")), b[BuiltinSlot::Int64]);
  EXPECT_EQ(types::sym::ty(f.db, f.own(f.unit, "C5")), b[BuiltinSlot::Char]);
  EXPECT_EQ(types::sym::ty(f.db, f.own(f.unit, "C6")), b[BuiltinSlot::String]);
}

TEST(AnalyserBinding, SizeOfDeepAndSharedRecordsInAConditional) {
  // A record nested 100,000 deep once overflowed the stack; one used twice
  // per level was sized once per path, 2^64 times at the top.
  auto chain = [](int levels, const char* fields) {
    std::string text = "type\n  T0 = record a: Integer; end;\n";
    for (int i = 1; i < levels; ++i) text += fmt::format("  T{} = record {}: T{}; end;\n", i, fields, i - 1);
    return text;
  };
  struct Case {
    const char* label;
    std::string types;
    const char* test;
    int32_t holds;  // 1 when the condition holds
  };
  // The last case asks for a size of 0 because 4 * 2^63 = 2^65 would wrap to exactly that in 64
  // bits; the condition must come out false.
  const Case cases[] = {
      {"deep", chain(100'000, "a"), "SizeOf(T99999) = 4", 1},
      {"shared", chain(8, "a, b"), "SizeOf(T7) = 512", 1},
      // 2^65 bytes: too large for a size, and not wrapped round to 0.
      {"shared, too large", chain(64, "a, b"), "SizeOf(T63) = 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UnitFixture f;
    // The doubled braces are fmt escapes for the single ones of the directive. S turns the outcome
    // of the condition into a constant that can be read back.
    f.parse(c.types + fmt::format("const\n{{$IF {}}} S = 1; {{$ELSE}} S = 0; {{$IFEND}}\n", c.test));
    Sym s = f.own(f.unit, "S");
    ASSERT_TRUE(s);
    const utils::ConstValue* v = types::sym::const_value(f.db, s);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, utils::ConstValue::integer(c.holds));
  }
}

// The cap of 256 covers a method's parameters together with those of its class: after 200 on
// TOuter, M has room for 56 of its 100.
TEST(AnalyserBinding, TypeParametersPastTheCapAreReportedAndDropped) {
  auto params = [](int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += fmt::format("{}P{}", i ? ", " : "", i);
    return list;
  };
  struct Case {
    const char* label;
    std::string decl;
    const char* owner;
    uint8_t arity;
    size_t kept;
  };
  // TBig keeps 256 parameters but is found under arity 255, the largest value 8 bits can hold.
  const Case cases[] = {
      {"type", fmt::format("  TBig<{}> = class end;\n", params(300)), "TBig", 255, 256},
      {"method after the class's own",
       fmt::format("  TOuter<{}> = class function M<{}>: Integer; end;\n", params(200), params(100)), "TOuter", 200,
       56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    support::log::Capture cap;
    UnitFixture f;
    f.parse("type\n" + c.decl + "var V: Integer;\n");
    EXPECT_TRUE(f.own(f.unit, "V")) << "the declarations after it were lost";
    Sym owner = f.own(f.unit, c.owner, c.arity);
    ASSERT_TRUE(owner);
    Sym holder = owner;
    // In the method case the list to check belongs to M; TOuter's own 200 stay below the cap.
    if (std::string(c.label) != "type") holder = f.member(types::sym::ty(f.db, owner), "M");
    ASSERT_TRUE(holder);
    const auto& kept = f.db.sym_type_params(holder);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), c.kept);
    const auto errors = cap.messages(support::log::Level::Info);
    // Both cases drop 44 parameters, yet one message is expected: the overflow is reported once,
    // not per parameter.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& m) {
                              return m.find("Too many type parameters (more than 256)") != std::string::npos;
                            }),
              1);
  }
}

// Two tests share this text. It has no unit or program heading, so each can supply its own, and it
// ends in a var section, so routines may follow.
const char* const kNestedInGenerics =
    "type\n"
    "  TList<T> = class\n"
    "  type\n"
    "    TEnumerator = class\n"
    "      FCur: T;\n"
    "      property Current: T read FCur;\n"
    "    end;\n"
    "  end;\n"
    "  TOuter<T> = class\n"
    "  type\n"
    "    TPlain = class X: T; end;\n"
    "    TInner<U> = class A: T; B: U; end;\n"
    "  public\n"
    "    function Get: TInner<T>;\n"
    "  end;\n"
    "var\n"
    "  E: TList<Integer>.TEnumerator;\n"
    "  VP: TOuter<Integer>.TPlain;\n"
    "  VI: TOuter<Integer>.TInner<string>;\n";

TEST(AnalyserBinding, TypesNestedInGenericInstances) {
  UnitFixture f;
  f.parse(kNestedInGenerics);
  const BuiltinTypes& b = f.units.unit_builtin_types(f.system);
  // The type of `field` of the instance a variable (or a type) stands for.
  auto field_type = [&](Ty of, const char* field) -> Ty {
    Ty inst = types::ty::resolve_generic_instance_deep(f.db, of);
    if (!inst) return Ty();
    Sym m = f.member(inst, field);
    if (!m) return Ty();
    Ty t = types::instantiate_generic(f.db, types::sym::ty(f.db, m), types::ty::type_args(f.db, inst));
    return types::ty::resolve_generic_instance_deep(f.db, t);
  };
  auto var_type = [&](const char* var) { return types::sym::ty(f.db, f.own(f.unit, var)); };
  struct Case {
    const char* var;
    const char* field;
    BuiltinSlot expected;
  };
  // TEnumerator and TPlain declare no parameters, so their T can only come from the outer
  // instance. TInner adds one of its own and shows that the two are not swapped.
  const Case cases[] = {
      {"E", "FCur", BuiltinSlot::Integer},  {"E", "Current", BuiltinSlot::Integer},
      {"VP", "X", BuiltinSlot::Integer},    {"VI", "A", BuiltinSlot::Integer},
      {"VI", "B", BuiltinSlot::String},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "." + c.field);
    EXPECT_EQ(field_type(var_type(c.var), c.field), b[c.expected]);
  }
  // Inside TOuter<T>, TInner<T> is TInner with T in both slots: in
  // TOuter<Integer> both fields are Integer.
  Ty outer = types::ty::resolve_generic_instance_deep(f.db, var_type("VP"));
  Sym get = f.member(f.type_of("TOuter", 1), "Get");
  ASSERT_TRUE(get);
  types::ty::Callable c = types::ty::callable_proc_def(f.db, types::sym::ty(f.db, get));
  ASSERT_TRUE(c.def);
  // By-name references are resolved before they are instantiated.
  Ty result = types::instantiate_generic(
      f.db, types::ty::resolve_generic_instance_deep(f.db, types::proc_def::result_ty(f.db, c.def)),
      types::type_args::create(f.db, {types::type_args::get(f.db, types::ty::type_args(f.db, outer), 0)}));
  EXPECT_EQ(field_type(result, "A"), b[BuiltinSlot::Integer]);
  EXPECT_EQ(field_type(result, "B"), b[BuiltinSlot::Integer]);
}

// The type of E is reached through an instance, but the cursor has to land on the property as
// declared, whose parent is TEnumerator.
TEST(AnalyserBinding, CodeInsightOnAMemberOfATypeNestedInAnInstance) {
  ParsedWorld w;
  types::Unit u = w.units.add_unit("P");
  auto payload = w.parse_program_at_cursor(
      u, std::string("program P;\n") + kNestedInGenerics + "procedure Run;\nbegin\n  E.Current|;\nend;\nbegin\nend.\n",
      KibitzMode::Definition);
  ASSERT_TRUE(payload);
  ASSERT_TRUE(payload->is_kibitz());
  Sym found = w.sema().kibitz_context().sym;
  ASSERT_TRUE(found);
  EXPECT_EQ(w.name_of(found), "Current");
  EXPECT_EQ(parent_name(w, found), "TEnumerator");
}

TEST(AnalyserBinding, LocationsAndSectionRecords) {
  UnitFixture f;
  f.parse("uses Lib;\nvar\n  V: Integer;\n");
  const UnitLocTable& locs = f.units.loc_table(f.unit);
  std::vector<SectionRecord> items;
  // The ids are dropped; the tests below need only the records and their order.
  for (const auto& [item, id] : locs.items()) items.push_back(item);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], (SectionRecord{SectionKind::Heading, 0, wisp::WispText("Main")}));
  // The parser decides when it records the clauses; each is there once.
  for (const SectionRecord& expected :
       {SectionRecord{SectionKind::Interface, 0, {}}, SectionRecord{SectionKind::UsesKeyword, 0, wisp::WispText("interface uses")},
        SectionRecord{SectionKind::UsedUnit, 0, wisp::WispText("Lib")}}) {
    SCOPED_TRACE(static_cast<int>(expected.kind));
    // The exact count catches a clause recorded twice as well as one left out.
    EXPECT_EQ(std::count(items.begin(), items.end(), expected), 1);
  }
  Sym v = f.own(f.unit, "V");
  ASSERT_NE(locs.find(v), nullptr);
  const auto& r = locs.record(locs.find(v)->latest);
  EXPECT_EQ(f.sema().range_text(r.c, r.d), "V");
}

TEST(AnalyserBinding, SystemUnitRecordsItsSpecialTypes) {
  ParsedWorld w;
  auto payload = w.parse_head(w.system, "System.pas",
                              "unit System;\ninterface\ntype\n  TObject = class end;\n  IInterface = interface end;\n"
                              "  TFoo = class end;\nimplementation\nend.\n",
                              SourceKind::Unit);
  ASSERT_FALSE(payload);
  Sym tobject = w.own(w.system, "TObject");
  Ty tobject_ty = types::sym::ty(w.db, tobject);
  // TObject and IInterface have no implicit ancestor of their own; TFoo gets TObject.
  EXPECT_FALSE(types::object_def::ancestor(w.db, types::ty::object_def(w.db, tobject_ty)));
  EXPECT_EQ(types::object_def::ancestor(w.db, types::ty::object_def(w.db, types::sym::ty(w.db, w.own(w.system, "TFoo")))),
            tobject_ty);
  EXPECT_TRUE(types::sym::flags(w.db, tobject) & types::sym_flag::kSpecialType);
  EXPECT_FALSE(types::sym::flags(w.db, w.own(w.system, "TFoo")) & types::sym_flag::kSpecialType);
  // finish is called on an rvalue, so w.parser counts as used up from here on. The flags above are
  // read from the symbols and do not depend on this step.
  parser::ParseOutput out = std::move(*w.parser).finish();
  ASSERT_NE(dynamic_cast<AnalyserOutput*>(out.sema.get()), nullptr);
  ASSERT_TRUE(w.units.specified_special);
  // The table is read by fixed position: TObject belongs at 4 and IInterface at 5.
  EXPECT_EQ(w.units.specified_special->at(4), tobject_ty);
  EXPECT_EQ(w.units.specified_special->at(5), types::sym::ty(w.db, w.own(w.system, "IInterface")));
}

// The class has the same name and shape as the one in System, so only the unit it stands in can
// make the difference.
TEST(AnalyserBinding, OnlyTheSystemUnitsInterfaceMarksSpecialTypes) {
  ParsedWorld w;
  types::Unit other = w.units.add_unit("Other");
  ASSERT_FALSE(w.parse_head(other, "Other.pas",
                            "unit Other;\ninterface\ntype\n  TObject = class end;\nimplementation\nend.\n",
                            SourceKind::Unit));
  EXPECT_FALSE(types::sym::flags(w.db, w.own(other, "TObject")) & types::sym_flag::kSpecialType);
  parser::ParseOutput out = std::move(*w.parser).finish();
  // Checked after finish, so that the parse has had its chance to hand over a table.
  EXPECT_FALSE(w.units.specified_special);
}

TEST(AnalyserBinding, HelpersJoinTheUnitsHelperList) {
  UnitFixture f;
  f.parse("type\n  TFoo = class end;\n  TFooHelper = class helper for TFoo end;\n");
  // The whole list is compared: TFoo, the class being helped, must not be in it.
  EXPECT_EQ(f.units.unit_helpers(f.unit), (std::vector<Ty>{f.type_of("TFooHelper")}));
}

TEST(AnalyserBinding, GenericConstraintsAreSearched) {
  UnitFixture f;
  f.parse("type\n  TFoo = class procedure Bar; end;\n  TBox<T: TFoo> = class end;\n");
  const auto& params = f.db.sym_type_params(f.own(f.unit, "TBox", 1));
  ASSERT_TRUE(params);
  ASSERT_EQ(params->size(), 1u);
  // The type parameter declares no members itself, so Bar can only be reached through its
  // constraint, TFoo.
  Ty t = types::sym::ty(f.db, (*params)[0]);
  Sym bar = f.sema().lookup(t, "Bar", 0, lf::kUsedUnits).sym;
  ASSERT_TRUE(bar);
  EXPECT_EQ(parent_name(f, bar), "TFoo");
}

// The parameter is spelled Count in the interface and count in the implementation, so the text at
// a location shows which of the two headings it points to.
TEST(AnalyserBinding, ImplementationHeadingsLocateTheDeclaredParameters) {
  ParsedWorld w;
  types::Unit u = w.units.add_unit("Main");
  ASSERT_FALSE(w.parse_head(u, "Main.pas",
                            "unit Main;\ninterface\nprocedure Run(Count: Integer);\nimplementation\n"
                            "procedure Run(count: Integer);\nbegin\nend;\nend.\n",
                            SourceKind::Unit));
  // The implementation is a unit of its own with its own location table, though the routine stays
  // a symbol of u.
  types::Unit impl = w.units.add_implementation(u);
  ASSERT_EQ(w.parse_body(impl, true, SourceKind::Unit).index(), 0u);
  Sym run = w.own(u, "Run");
  ASSERT_TRUE(run);
  // The implementation found the declaration: one routine, its body no longer pending.
  EXPECT_FALSE(w.sema().pending_bodies().contains(run.value));
  // The parameter symbol is taken from the interface declaration. Finding that same symbol in both
  // tables shows that the second heading located it again and did not just create a new one.
  Sym count = types::proc_def::data(w.db, types::ty::proc_def(w.db, types::sym::ty(w.db, run))).params.at(0);
  const UnitLocTable& intf_locs = w.units.loc_table(u);
  const UnitLocTable& impl_locs = w.units.loc_table(impl);
  ASSERT_NE(intf_locs.find(count), nullptr);
  ASSERT_NE(impl_locs.find(count), nullptr);
  const auto& declared = intf_locs.record(intf_locs.find(count)->latest);
  const auto& implemented = impl_locs.record(impl_locs.find(count)->latest);
  EXPECT_EQ(w.sema().range_text(declared.c, declared.d), "Count");
  EXPECT_EQ(w.sema().range_text(implemented.c, implemented.d), "count");
}

}  // namespace
}  // namespace korvex::sema::testing
