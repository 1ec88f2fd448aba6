/*
 * Drives the declaration routines directly, with names and scopes set up by hand, and checks the
 * symbols, types and diagnostics they leave behind. DeclFixture supplies a world, a unit and an
 * open analysis of its interface section; a test declares names into the innermost scope and then
 * reads the database. A type's symbol is declared first and then given its type, and members
 * follow once that type's scope is pushed. Diagnostics are read from a log capture that must exist
 * before the declarations that cause them.
 */
#include "korvex/sema/declarations.h"

#include <gtest/gtest.h>

#include "korvex/sema/tests/driver.h"
#include "korvex/sema/type_construction.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::sema::testing {
namespace {

namespace sk = types::sym_kind;

DeclName name(const std::string& text, uint32_t start = 0, bool cursor = false) {
  return DeclName{wisp::WispText(text), start, start + static_cast<uint32_t>(text.size()), cursor};
}

// Members are built in the order written and the later ones use the earlier: the unit is added to
// w, and s analyses that unit. Moving s up would use members not yet built.
struct DeclFixture {
  World w;
  types::Unit unit = w.units.add_unit("Foo");
  // Text long enough for every name range the tests use (positions are offset + 1).
  Sema s = w.sema_for(unit, false, "unit Foo;\n" + std::string(200, ' ') + "\n");
  // The meaning of sub depends on kind: the number of type parameters for a type, the MethodKind
  // for a method, and for a field 1 marks a class field.
  Sym decl(const std::string& n, DeclKind kind, uint8_t sub = 0, uint32_t start = 10) {
    return declare_symbol(s, DeclPrefix{}, name(n, start), kind, sub);
  }
  std::vector<std::string> errors(const support::log::Capture& cap) { return cap.messages(support::log::Level::Info); }
};

TEST(Declarations, RedeclarationAndOverloads) {
  struct Case {
    const char* label;
    DeclKind first_kind;
    const char* first;
    DeclKind second_kind;
    const char* second;
    uint8_t first_sub, second_sub;
    bool error;
    // True when next_overload of the second symbol leads to the first. Different arities give
    // neither an error nor a link: they coexist as separate entries.
    bool chained;
  };
  const Case cases[] = {
      {"two procedures", DeclKind::Method, "Foo", DeclKind::Method, "Foo", 0, 0, false, true},
      {"var after procedure", DeclKind::Method, "Foo", DeclKind::Var, "Foo", 0, 0, true, false},
      {"case-insensitive", DeclKind::Var, "foo", DeclKind::Var, "FOO", 0, 0, true, false},
      {"two properties", DeclKind::Property, "P", DeclKind::Property, "p", 0, 0, false, true},
      {"generic arities", DeclKind::Type, "TPair", DeclKind::Type, "TPair", 1, 2, false, false},
      {"same arity", DeclKind::Type, "TPair", DeclKind::Type, "TPair", 1, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeclFixture f;
    support::log::Capture cap;
    Sym a = f.decl(c.first, c.first_kind, c.first_sub, 10);
    Sym b = f.decl(c.second, c.second_kind, c.second_sub, 30);
    auto errors = f.errors(cap);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(":2:20: E2004 Identifier redeclared '" + std::string(c.second) + "'"), std::string::npos)
          << errors[0];
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(types::sym::next_overload(f.w.db, b) == a, c.chained);
    // The newest declaration is the one the scope keeps.
    EXPECT_EQ(f.s.lookup_in_current_scope(c.second, c.second_kind == DeclKind::Type ? c.second_sub : 0), b);
  }
}

TEST(Declarations, KindVisibilityFlagsAndParent) {
  DeclFixture f;
  auto& db = f.w.db;
  Ty cls = make_object_type(f.s, f.decl("TFoo", DeclKind::Type), types::ObjectKind::Class);
  // From here on declarations become members of TFoo. The field takes the scope's default
  // visibility, while the label is public regardless of it.
  f.s.push_scope(ScopeKind::Object, cls);
  ASSERT_EQ(f.s.default_visibility(), types::Visibility::Published);
  Sym field = f.decl("FX", DeclKind::Field, 1);
  Sym ctor = f.decl("Create", DeclKind::Method, static_cast<uint8_t>(types::MethodKind::ClassConstructor));
  Sym ctor2 = f.decl("Create", DeclKind::Method, static_cast<uint8_t>(types::MethodKind::ClassConstructor));
  Sym op = f.decl("Implicit", DeclKind::Method, static_cast<uint8_t>(types::MethodKind::ClassOperator));
  Sym label = f.decl("L1", DeclKind::Label);
  EXPECT_EQ(types::sym::visibility(db, field), types::Visibility::Published);
  EXPECT_TRUE(std::get<sk::Field>(types::sym::kind(db, field)).is_class);
  EXPECT_EQ(types::sym::visibility(db, label), types::Visibility::Public);
  EXPECT_EQ(types::sym::parent(db, field), types::ty::declaring_sym(db, cls));
  EXPECT_EQ(types::sym::flags(db, field), types::sym_flag::kInterface);
  // A class constructor is stored under a decorated name, which keeps it apart from a plain
  // Create, yet two of them still chain as overloads.
  EXPECT_EQ(f.w.name_of(ctor), "Create@");
  EXPECT_EQ(types::sym::next_overload(db, ctor2), ctor);
  EXPECT_EQ(f.w.name_of(op), "&op_Implicit");

  // In an implementation analysis no interface bit is set.
  DeclFixture g;
  types::Unit impl = g.w.units.add_implementation(g.unit);
  Sema si = g.w.sema_for(impl, true);
  Sym v = declare_symbol(si, DeclPrefix{}, name("V"), DeclKind::Var, 0);
  EXPECT_EQ(types::sym::flags(g.w.db, v), 0);
}

TEST(Declarations, PrefixAndCursor) {
  DeclFixture f;
  DeclPrefix prefix;
  prefix.attributes.push_back(new_attribute(f.w.integer(), {}));
  prefix.doc_start = 3;
  prefix.doc_end = 9;
  Sym s = declare_symbol(f.s, prefix, name("X", 12, true), DeclKind::Var, 0);
  ASSERT_TRUE(f.w.db.sym_attrs(s).has_value());
  EXPECT_EQ(f.w.db.sym_attrs(s)->size(), 1u);
  EXPECT_EQ(f.w.units.doc_comments.at(s.value), std::make_pair(3u, 9u));
  EXPECT_EQ(f.s.kibitz_context().sym, s);
  Sym plain = f.decl("Y", DeclKind::Var);
  EXPECT_FALSE(f.w.db.sym_attrs(plain).has_value());
  EXPECT_EQ(f.w.units.doc_comments.count(plain.value), 0u);
  // Looking a name up can move the cursor context just as declaring does: the flag on this name
  // replaces X by Y as the recorded symbol.
  EXPECT_EQ(lookup_name_at(f.s, name("Y", 0, true)), plain);
  EXPECT_EQ(f.s.kibitz_context().sym, plain);
  EXPECT_EQ(new_attribute_arg(f.s, std::nullopt, Ty()).value.kind(), utils::ConstKind::Error);
  EXPECT_NE(new_attribute_arg(f.s, std::nullopt, Ty()).ty, Ty());
}

TEST(Declarations, TypeParameters) {
  DeclFixture f;
  auto& db = f.w.db;
  f.s.push_scope(ScopeKind::WithTypeParams);
  support::log::Capture cap;
  // Names compare without regard to case, so t repeats T. The repeat is reported but still
  // declared, which is why the lookup below finds the parameter with ordinal 1.
  declare_type_param(f.s, {name("T", 20), name("t", 40)});
  EXPECT_EQ(f.errors(cap).size(), 1u);  // duplicate parameter name
  auto& tp = std::get<types::sema_scope::WithTypeParams>(f.s.scope(f.s.scope_count()));
  Sym second = tp.type_params.lookup("T", 0);
  ASSERT_NE(second, Sym());
  EXPECT_EQ(std::get<sk::TypeParam>(types::sym::kind(db, second)).ordinal, 1);
  f.s.pop_scope();

  // A generic method of a generic class numbers its parameters after the class's.
  Sym u;
  {
    // TBox gets its parameter by hand, as GenParam index 0, before the object type is made. This
    // is the outer parameter that Map's U has to be numbered after.
    Sym owner_type = f.decl("TBox", DeclKind::Type, 1);
    f.w.db.specify_sym_type_params(owner_type, {f.w.sym("T", sk::TypeParam{0})});
    types::sym::set_ty(db, f.w.db.sym_type_params(owner_type)->at(0),
                       types::ty::create(db, Sym(), types::ty_data::GenParam{0}, Ty()));
    Ty box = make_object_type(f.s, owner_type, types::ObjectKind::Class);
    f.s.push_scope(ScopeKind::Object, box);
    Sym method = f.decl("Map", DeclKind::Method, 1);
    f.s.push_scope(ScopeKind::WithTypeParams);
    auto params = declare_generic_params(f.s, method, {{GenericParam{{}, name("U")}}});
    ASSERT_EQ(params.size(), 1u);
    u = params[0];
    EXPECT_EQ(f.w.db.sym_type_params(method), std::optional<types::TypeParamList>(params));
  }
  // The two numbers have different bases: the ordinal counts within the method's own list, giving
  // 0 for U, while the type's index counts on from TBox's T at 0, giving 1.
  EXPECT_EQ(std::get<sk::TypeParam>(types::sym::kind(db, u)).ordinal, 0);
  EXPECT_EQ(types::ty::get_if<types::ty_data::GenParam>(db, types::sym::ty(db, u))->index, 1);
}

TEST(Declarations, TypeParameterOrdinalsStopAfter256) {
  // Diagnostics are placed only while some sink takes them.
  support::log::Capture capture;
  DeclFixture f;
  f.s.push_scope(ScopeKind::WithTypeParams);
  std::vector<DeclName> many;
  std::vector<GenericParam> group;
  // One more than the limit, all with distinct names, so that no redeclaration gets in the way.
  for (int i = 0; i < 257; ++i) {
    many.push_back(name("T" + std::to_string(i)));
    group.push_back(GenericParam{{}, name("U" + std::to_string(i))});
  }
  std::string first, second;
  try {
    declare_type_param(f.s, many);
  } catch (const support::Panic& p) {
    first = p.message;
  }
  try {
    declare_generic_params(f.s, f.decl("G", DeclKind::Method), {group});
  } catch (const support::Panic& p) {
    second = p.message;
  }
  // A non-empty text proves that the first call panicked; equality then proves the same for the
  // second, whose string would otherwise still be empty.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

TEST(Declarations, ScopeContracts) {
  DeclFixture f;
  EXPECT_THROW(f.decl("T", DeclKind::TypeParam), support::Panic);
  // Here the owner is empty and no object scope is open; the call further down succeeds once both
  // are supplied.
  EXPECT_THROW(declare_invoke(f.s, Sym(), types::MethodKind::Function), support::Panic);
  Ty ref = make_object_type(f.s, f.decl("TFunc", DeclKind::Type), types::ObjectKind::Interface);
  f.s.push_scope(ScopeKind::Object, ref);
  Sym inv = declare_invoke(f.s, types::ty::declaring_sym(f.w.db, ref), types::MethodKind::Function);
  EXPECT_EQ(types::sym::flags(f.w.db, inv), types::sym_flag::kImplicitRoutine | types::sym_flag::kInterface);
  EXPECT_EQ(f.w.db.object_def_data(types::ty::object_def(f.w.db, ref)).members.lookup("invoke", 0), inv);
}

TEST(Declarations, EnumerationValuesAndBounds) {
  DeclFixture f;
  auto& db = f.w.db;
  Ty e = make_enum_type(f.s, f.decl("TColor", DeclKind::Type), 1);
  f.s.push_scope(ScopeKind::Enum, e);
  Sym red = f.decl("Red", DeclKind::EnumValue);
  set_sym_type(f.s, red, e);
  set_enum_value(f.s, red, utils::ConstValue::integer(0));
  Sym blue = f.decl("Blue", DeclKind::EnumValue);
  set_sym_type(f.s, blue, e);
  // Setting a value stretches the type's bounds, so after 0 and 5 the range is 0 to 5 although
  // just two members exist.
  set_enum_value(f.s, blue, utils::ConstValue::integer(5));
  f.s.pop_scope();
  auto* o = types::ty::get_if<types::ty_data::Ordinal>(db, e);
  EXPECT_EQ(o->low, 0);
  EXPECT_EQ(o->high, 5);

  support::log::Capture cap;
  // The copy goes into the unit's table while Blue itself lives in the enumeration's scope, so the
  // names do not clash. The second copy below does clash, as the unit has the name by then.
  Sym copy = declare_unit_enum_value(f.s, blue, 50, 54);
  EXPECT_TRUE(f.errors(cap).empty());
  EXPECT_EQ(types::sym::flags(db, copy), types::sym_flag::kEnumMemberCopy | types::sym_flag::kInterface);
  EXPECT_EQ(types::sym::flags(db, blue), types::sym_flag::kInterface);
  EXPECT_EQ(*types::sym::const_value(db, copy), utils::ConstValue::integer(5));
  EXPECT_EQ(f.w.units.unit_table(f.unit).lookup("blue", 0), copy);
  declare_unit_enum_value(f.s, blue, 50, 54);
  EXPECT_EQ(f.errors(cap).size(), 1u);

  // Values of other kinds are dropped.
  Sym v = f.decl("V", DeclKind::Var);
  set_sym_value(f.s, v, utils::ConstValue::integer(3));
  EXPECT_EQ(types::sym::const_value(db, v), nullptr);
}

TEST(Declarations, MethodImplementationsAndOverloads) {
  DeclFixture f;
  auto& db = f.w.db;
  Ty i = f.w.integer();
  // Despite its name this is another integer type. The lookups need it to differ from i: a search
  // for str alone must find nothing, although one for i finds a match.
  Ty str = f.w.integer();
  Ty cls = make_object_type(f.s, f.decl("TFoo", DeclKind::Type), types::ObjectKind::Class);
  f.s.push_scope(ScopeKind::Object, cls);
  // Each call declares a further Bar, chained to the previous ones, and returns the routine type,
  // not the symbol.
  auto method = [&](std::vector<Ty> params) {
    Sym m = f.decl("Bar", DeclKind::Method);
    Signature sig;
    // Without parameters the list stays unset rather than empty, which matches the nullopt passed
    // to the search below.
    if (!params.empty()) {
      sig.params.emplace();
      for (Ty p : params) sig.params->push_back(ParamDecl{std::nullopt, "p", p, {}});
    }
    sig.directives = types::proc_directive::kOverload | types::proc_directive::kAbstract;
    return make_proc_type(f.s, m, sig);
  };
  Ty none = method({});
  Ty one = method({i});
  Ty two = method({i, str});
  f.s.pop_scope();
  EXPECT_TRUE(routine_is_abstract(f.s, one));
  // An empty type is accepted and counts as not abstract.
  EXPECT_FALSE(routine_is_abstract(f.s, Ty()));

  Sym first = find_method_for_impl(f.s, cls, name("bar"), 0);
  ASSERT_NE(first, Sym());
  EXPECT_EQ(find_method_for_impl(f.s, cls, name("Bar"), 1), first);  // arity retried as 0 for a method
  EXPECT_EQ(object_type_of_sym(f.s, types::ty::declaring_sym(db, cls)), cls);
  // The search follows the overload chain, so one starting symbol is enough to reach all three
  // signatures.
  EXPECT_EQ(find_overload_by_signature(f.s, first, std::nullopt, Ty()), none);
  EXPECT_EQ(find_overload_by_signature(f.s, first, std::vector<Ty>{i}, Ty()), one);
  EXPECT_EQ(find_overload_by_signature(f.s, first, std::vector<Ty>{i, str}, Ty()), two);
  EXPECT_EQ(find_overload_by_signature(f.s, first, std::vector<Ty>{str}, Ty()), Ty());

  add_pending_body(f.s, first);
  EXPECT_TRUE(has_pending_body(f.s, first));
  remove_pending_body(f.s, first);
  EXPECT_FALSE(has_pending_body(f.s, first));
}

}  // namespace
}  // namespace korvex::sema::testing
