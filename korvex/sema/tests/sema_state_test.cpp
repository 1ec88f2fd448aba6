/*
 * Checks the state a Sema keeps besides its scopes: special types, diagnostics, source positions,
 * kibitz results and what one pass hands to the next. Each test sets up a unit, opens a Sema on it
 * and reads the state back, or ends it with finish() or into_kibitz_result(), which consume the
 * Sema. Positions are 1-based and count through the text, so 0 lies outside every file. Contract
 * violations show up as panics, which panic_text() turns into strings that can be compared.
 */
#include <gtest/gtest.h>

#include <functional>

#include "korvex/sema/tests/driver.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::sema::testing {
namespace {

// Returns a marker instead of failing when nothing is thrown, so a test can expect either outcome.
// Exceptions other than support::Panic pass through.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const support::Panic& p) {
    return p.message;
  }
  return "<no panic>";
}

TEST(SemaState, NewSemaHoldsOnlyTheGlobalScope) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  EXPECT_EQ(s.scope_count(), 1u);
  EXPECT_EQ(s.current_scope(), 1u);
  EXPECT_TRUE(std::holds_alternative<types::sema_scope::Unit>(s.scope(1)));
  EXPECT_EQ(s.current_container(), w.units.unit_ty(u));
  EXPECT_EQ(s.default_visibility(), types::Visibility::Public);
  EXPECT_FALSE(s.in_local_scope());
}

// Only the interface of a unit named System, in any letter case, hands over its special types.
// "Systems" guards against a prefix match, and the implementation case against going by name
// alone.
TEST(SemaState, SpecialTypesOfTheSystemInterfaceAreAssignedAtFinish) {
  struct Case {
    const char* unit;
    bool implementation;
    bool assigns;
  };
  for (Case c : {Case{"System", false, true}, Case{"sYSTEM", false, true}, Case{"System", true, false},
                 Case{"Systems", false, false}, Case{"Foo", false, false}}) {
    SCOPED_TRACE(c.unit);
    World w;
    // The World already has a System unit, so that one is used instead of adding a second.
    types::Unit u = support::names_equal(c.unit, "System") ? w.system : w.units.add_unit(c.unit);
    if (c.implementation) u = w.units.add_implementation(u);
    Sema s = w.sema_for(u, c.implementation);
    EXPECT_EQ(s.analysing_system_interface(), c.assigns);
    // Asked for before finish(), which consumes the Sema, to have a type to compare with the one
    // handed over.
    Ty obj = s.special_type(4);
    SemaOutput out = std::move(s).finish();
    ASSERT_EQ(w.units.specified_special.has_value(), c.assigns);
    if (c.assigns) {
      EXPECT_EQ(w.units.specified_special->at(4), obj);
    }
  }
}

// The placeholder is an error type with a symbol of its own, parented to the unit under analysis.
// It must be made just once, since types are compared by handle.
TEST(SemaState, MissingSpecialTypeBecomesOnePlaceholder) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  Ty t = s.special_type(1);
  EXPECT_EQ(s.special_type(1), t);  // created once
  Sym sym = types::ty::declaring_sym(w.db, t);
  EXPECT_EQ(w.name_of(sym), "TMethod");
  using namespace types::sym_flag;
  EXPECT_EQ(types::sym::flags(w.db, sym), kInterface | kSpecialType | kSystemCreated);
  EXPECT_EQ(types::sym::parent(w.db, sym), w.units.unit_decl(u));
  EXPECT_EQ(types::sym::ty(w.db, sym), t);
  EXPECT_EQ(types::ty::tag(w.db, t), types::TyTag::Error);
  EXPECT_EQ(types::ty::container(w.db, t), w.units.unit_ty(u));
}

TEST(SemaState, SpecialTypeDeclaredBySystemIsTakenFromIt) {
  World w;
  Ty tobject = w.object(w.system, "TObject");
  w.units.set_special_types(w.system, {{4, tobject}});
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  EXPECT_EQ(s.special_type(4), tobject);
  EXPECT_EQ(s.system_unit(), w.system);
}

// Built without World, because World brings a System unit along. The 9 is the length of "unit
// Foo;".
TEST(SemaState, WithoutASystemUnitSpecialTypesArePlaceholders) {
  types::MemoryDb db;
  FakeUnits units(db);
  types::Unit u = units.add_unit("Foo");
  source::SourceFile f = units.add_file("Foo.pas", "unit Foo;");
  Sema s(db, units, u, false, *source::SourceMap::create(f, 9), {});
  EXPECT_FALSE(s.system_unit());
  Ty t = s.special_type(8);
  EXPECT_EQ(types::sym::name_text(db, types::ty::declaring_sym(db, t)).view(), "TCustomAttribute");
}

// The implementation is a unit of its own, yet its special types have to come from the System
// interface.
TEST(SemaState, SystemImplementationSeesItsInterfaceAsSystem) {
  World w;
  types::Unit impl = w.units.add_implementation(w.system);
  Sema s = w.sema_for(impl, true);
  EXPECT_EQ(s.system_unit(), w.system);
}

TEST(SemaState, ErrorsGoToTheLogAtInformationLevelOnly) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  const std::string text = "unit Foo;\ninterface\nvar X, X: Integer;\n";
  source::SourceFile main = w.file("src/Foo.pas", text);
  source::SourceFile inc = w.file("src/inc.inc", "\n  Y: Byte;\n");
  Sema s(w.db, w.units, u, false, *source::SourceMap::create(main, text.size()), {});
  auto inc_start = s.add_include(inc, 12, 1, 4);
  ASSERT_TRUE(inc_start.ok());
  // Has to exist before the errors are reported, since it gathers only what is logged while it is
  // alive.
  support::log::Capture cap;
  s.report_error(28, 1, syntax::diag::IdentifierRedeclared{"X"});
  s.report_error(*inc_start + 3, 1, syntax::diag::IdentifierRedeclared{"Y"});
  auto records = cap.records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.target, "korvex_sema");
    EXPECT_EQ(r.level, support::log::Level::Info);
  }
  EXPECT_EQ(records[0].message, "[Error] src/Foo.pas:3:8: E2004 Identifier redeclared 'X'");
  EXPECT_EQ(records[1].message, "[Error] src/inc.inc:2:3: E2004 Identifier redeclared 'Y'");
}

TEST(SemaState, ErrorsAreNotPlacedOrFormattedWhileTheirLogIsOff) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  const std::string text = "unit Foo;\n";
  Sema s(w.db, w.units, u, false, *source::SourceMap::create(w.file("Foo.pas", text), text.size()), {});
  // A position the source map cannot place shows whether placing was tried.
  const source::SourcePos outside = 0;
  // This level is not part of the Sema, so it is set back below; otherwise later tests in the same
  // process would lose their diagnostics.
  support::log::set_target_level(syntax::kDiagnosticLogTarget, support::log::Level::Warn);
  EXPECT_EQ(panic_text([&] { s.report_error(outside, 1, syntax::diag::IdentifierRedeclared{"X"}); }), "<no panic>");
  support::log::set_target_level(syntax::kDiagnosticLogTarget, support::log::level());
  EXPECT_EQ(s.diagnostic_count(), 1u) << "counted all the same";
  support::log::Capture capture;  // a sink that takes the diagnostic
  // The same call now panics, which shows that the silence above came from skipping the placement
  // and not from position 0 being accepted.
  EXPECT_NE(panic_text([&] { s.report_error(outside, 1, syntax::diag::IdentifierRedeclared{"X"}); }), "<no panic>");
}

// "unit Foo;" and the two-character line break fill positions 1 to 11, so A is at 16. line_col()
// counts from 0 and gives 1 and 4, while the displayed location counts from 1 and gives 2:5.
TEST(SemaState, PositionsResolveThroughTheSourceMap) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  const std::string text = "unit Foo;\r\nvar A;\n";
  source::SourceFile main = w.file("Foo.pas", text);
  Sema s(w.db, w.units, u, false, *source::SourceMap::create(main, text.size()), {});
  EXPECT_EQ(s.range_text(16, 1), "A");
  LineColumn lc = s.line_col(16);
  EXPECT_EQ(lc.file, main);
  EXPECT_EQ(lc.line, 1u);
  EXPECT_EQ(lc.column, 4u);
  EXPECT_EQ(s.describe_location(16).display(), "Foo.pas:2:5");
  EXPECT_EQ(s.source_file(), main);
  EXPECT_EQ(s.resolve_include("Foo.pas", main), main);
  EXPECT_FALSE(s.resolve_include("missing.inc", main));
  // Ten characters from 17 run past the end of the 18-character text.
  EXPECT_NE(panic_text([&] { (void)s.range_text(17, 10); }), "<no panic>");
}

// The object scope is popped and does not count. Unit, container and routine remain, and the block
// lives inside the routine's local scope, so there are 3 scopes and not 4.
TEST(SemaState, KibitzResultHandsOutEveryOpenScope) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  Ty cls = w.object(u, "TFoo");
  Ty m = w.routine("Run", cls);
  s.push_scope(ScopeKind::Object, cls);
  s.pop_scope();
  s.push_scope(ScopeKind::WithContainer, cls);
  s.push_scope(ScopeKind::Routine, m);
  s.push_scope(ScopeKind::Block);
  s.kibitz_context().sym = types::ty::declaring_sym(w.db, m);
  KibitzResult r = std::move(s).into_kibitz_result(KibitzMode::Completion);
  EXPECT_EQ(r.scopes.size(), 3u);
  EXPECT_EQ(r.current_scope, 3u);
  EXPECT_TRUE(std::holds_alternative<types::sema_scope::Local>(r.scopes.back()));
  EXPECT_EQ(r.mode, KibitzMode::Completion);
  EXPECT_EQ(r.unit, u);
  EXPECT_EQ(r.context.sym, types::ty::declaring_sym(w.db, m));
  EXPECT_TRUE(w.units.specified_source_map.has_value());
}

// The first Sema is consumed by finish(), and its state is moved piece by piece into the second.
// Main units are found in any letter case, and the backslash in the path has become a slash.
TEST(SemaState, InterfaceStateCarriesIntoTheImplementationParse) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema first = w.sema_for(u);
  first.pending_bodies().insert(42);
  first.add_required_package(wisp::WispText("rtl"));
  first.add_main_unit({wisp::WispText("Bar"), {}, false}, "sub\\Bar.pas");
  first.kibitz_context().in_method_impl = true;
  SemaOutput out = std::move(first).finish();

  Sema second = w.sema_for(w.units.add_implementation(u), true);
  second.replace_pending_bodies(std::move(out.pending_bodies));
  second.replace_main_units(std::move(out.required_packages), std::move(out.main_units));
  second.replace_kibitz_context(std::move(out.kibitz));
  EXPECT_TRUE(second.pending_bodies().contains(42));
  ASSERT_EQ(second.required_packages().size(), 1u);
  ASSERT_NE(second.main_units().find(std::string_view("BAR")), nullptr);
  EXPECT_EQ(second.main_units().find(std::string_view("bar"))->path, "sub/Bar.pas");
  EXPECT_TRUE(second.kibitz_context().in_method_impl);
}

// Being the kibitz symbol is not enough to stop: the declaration must also be complete. An open
// object scope, an open type section or a pending body each hold the stop back.
TEST(SemaState, KibitzStopAtDeclarations) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Sema s = w.sema_for(u);
  Ty cls = w.object(u, "TFoo");
  Sym type_sym = types::ty::declaring_sym(w.db, cls);
  Ty m = w.routine("Run", cls);
  Sym method = types::ty::declaring_sym(w.db, m);

  EXPECT_FALSE(s.kibitz_stop_at(type_sym, KibitzMode::Definition));  // not the target
  s.kibitz_context().sym = type_sym;
  s.push_scope(ScopeKind::Object, cls);
  EXPECT_FALSE(s.kibitz_stop_at(type_sym, KibitzMode::Definition));  // its own members are still read
  s.pop_scope();
  EXPECT_TRUE(s.kibitz_stop_at(type_sym, KibitzMode::Definition));
  // Declared forward in the open type section: its completion may follow.
  s.type_sections().begin_type_section(1);
  // Enters the type in the open section, so the stop has to wait until end_type_section().
  s.type_sections().declare_type_section_sym(s, type_sym, 0);
  EXPECT_FALSE(s.kibitz_stop_at(type_sym, KibitzMode::Definition));
  s.type_sections().end_type_section(s);
  EXPECT_TRUE(s.kibitz_stop_at(type_sym, KibitzMode::Definition));

  s.kibitz_context().sym = method;
  s.pending_bodies().insert(method.value);
  EXPECT_FALSE(s.kibitz_stop_at(method, KibitzMode::Implementation));
  s.pending_bodies().clear();
  EXPECT_TRUE(s.kibitz_stop_at(method, KibitzMode::Implementation));

  Sym var = w.global(u, "V", types::sym_kind::Var{}, cls);
  s.kibitz_context().sym = var;
  EXPECT_FALSE(s.kibitz_stop_at(var, KibitzMode::Definition));
  // A type definition goes to the variable's type.
  EXPECT_TRUE(s.kibitz_stop_at(var, KibitzMode::TypeDefinition));
  // The stop also changes the context: its symbol is now that of the variable's type, so the
  // caller must read it after the call and not before.
  EXPECT_EQ(s.kibitz_context().sym, type_sym);
}

TEST(SemaState, BrokenParserContractsPanicWithFixedTexts) {
  World w;
  types::Unit u = w.units.add_unit("Foo");
  Ty cls = w.object(u, "TFoo");
  Ty integer = w.integer();
  struct Case {
    const char* text;
    std::function<void(Sema&)> act;
  };
  // The last case shows the index shift: scopes count from 1, so scope(2) on a new Sema reads
  // index 1 of a list of length 1.
  const std::vector<Case> cases = {
      {"Cannot end global scope", [](Sema& s) { s.pop_scope(); }},
      {"Expect object type", [&](Sema& s) { s.push_scope(ScopeKind::Object, integer); }},
      {"Expect enum type", [&](Sema& s) { s.push_scope(ScopeKind::Enum, cls); }},
      {"Expect local scope for with/block scope", [](Sema& s) { s.push_scope(ScopeKind::Block); }},
      {"Expect local scope for with/block scope", [&](Sema& s) {
         // An object scope on top is not a local one, so a with scope has nothing to attach to.
         s.push_scope(ScopeKind::Object, cls);
         s.push_scope(ScopeKind::With, cls);
       }},
      {"internal error: entered unreachable code: WithTypeParams is not container scope", [&](Sema& s) {
         s.push_scope(ScopeKind::WithTypeParams);
         // Scope 2 is the type-parameter scope just pushed. Addressing it directly skips the
         // fall-through that declare_in_current_scope() relies on.
         s.declare_in_scope(2, wisp::WispText("T"), 0, w.sym("T", types::sym_kind::TypeParam{}));
       }},
      {"index out of bounds: the len is 1 but the index is 1", [](Sema& s) { (void)s.scope(2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new Sema for each case, since a panic may leave the previous one half changed.
    Sema s = w.sema_for(u);
    EXPECT_EQ(panic_text([&] { c.act(s); }), c.text);
  }
}

}  // namespace
}  // namespace korvex::sema::testing
