/*
 * Exercises the functions that build types during semantic analysis, together with the size
 * calculation over finished types. A typical test creates a symbol, hands it to a maker along with
 * a Sema for the unit, and reads the stored data back through the database. The object setters
 * write to the innermost scope, so those tests push the new type as an object scope first. Worlds
 * are built inside the tests and never shared, so no symbol, type or scope carries over from one
 * test to another.
 */
#include "korvex/sema/type_construction.h"

#include <gtest/gtest.h>

#include "korvex/sema/tests/driver.h"
#include "support/error/panic.h"

namespace korvex::sema::testing {
namespace {

namespace td = types::ty_data;
using types::ObjectKind;

// The world must stay the first member, because the initializers after it call into it. The
// constructor registers the four system types under special kinds 4 to 7, the numbers that
// apply_implicit_ancestor asks for.
struct ConstructionFixture {
  World w;
  Ty tobject = w.object(w.system, "TObject");
  Ty iinterface = w.object(w.system, "IInterface", ObjectKind::Interface);
  Ty idispatch = w.object(w.system, "IDispatch", ObjectKind::Interface);
  Ty helper_base = w.object(w.system, "TClassHelperBase");
  types::Unit unit = w.units.add_unit("Foo");
  ConstructionFixture() { w.units.set_special_types(w.system, {{4, tobject}, {5, iinterface}, {6, idispatch}, {7, helper_base}}); }
  // The symbol starts with an empty type on purpose: make_object_type returns early for a symbol
  // that already has one, so a preset type would bypass the code under test.
  Sym type_sym(const std::string& name, uint8_t arity = 0) {
    return w.global(unit, name, types::sym_kind::Type{}, Ty(), arity);
  }
  // Goes from the type to its definition on each call, so an expectation placed after a setter
  // sees what the setter wrote.
  const types::ObjectDefData& def(Ty t) { return w.db.object_def_data(types::ty::object_def(w.db, t)); }
};

TEST(TypeConstruction, ImplicitAncestorByKind) {
  struct Case {
    ObjectKind kind;
    int ancestor;  // 0 none, else the special kind
  };
  // Both helper kinds expect special kind 7, while Record and Object expect to be left without an
  // ancestor.
  for (Case c : {Case{ObjectKind::Class, 4}, Case{ObjectKind::Interface, 5}, Case{ObjectKind::DispInterface, 6},
                 Case{ObjectKind::ClassHelper, 7}, Case{ObjectKind::RecordHelper, 7}, Case{ObjectKind::Record, 0},
                 Case{ObjectKind::Object, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A new fixture per case keeps the TFoo made for one kind out of the next case.
    ConstructionFixture f;
    Sema s = f.w.sema_for(f.unit);
    Ty t = make_object_type(s, f.type_sym("TFoo"), c.kind);
    s.push_scope(ScopeKind::Object, t);
    apply_implicit_ancestor(s);
    // Zero has to become the empty type here; it is not a special kind to look up.
    Ty expected = c.ancestor == 0 ? Ty() : s.special_type(static_cast<uint8_t>(c.ancestor));
    EXPECT_EQ(f.def(t).ancestor, expected);
  }
}

TEST(TypeConstruction, TheRootTypeItselfGetsNoAncestor) {
  World w;
  types::Unit u = w.units.add_unit("Root");
  Sema s = w.sema_for(u);
  Ty t = make_object_type(s, w.global(u, "TObject", types::sym_kind::Type{}), ObjectKind::Class);
  // The type being declared is the one the System unit names as TObject.
  w.units.set_special_types(w.system, {{4, t}});
  s.push_scope(ScopeKind::Object, t);
  // Special kind 4 now names the very type whose scope is open, so the function returns before it
  // writes. Without that check the type would become its own ancestor.
  apply_implicit_ancestor(s);
  EXPECT_EQ(w.db.object_def_data(types::ty::object_def(w.db, t)).ancestor, Ty());
}

TEST(TypeConstruction, ForwardDeclaredTypeIsKept) {
  ConstructionFixture f;
  Sema s = f.w.sema_for(f.unit);
  Sym sym = f.type_sym("TFoo");
  Ty forward = make_object_type(s, sym, ObjectKind::Class);
  // The second call finds the type already stored on the symbol and returns it, so references
  // taken between the forward declaration and the body stay valid.
  EXPECT_EQ(make_object_type(s, sym, ObjectKind::Class), forward);
  EXPECT_EQ(types::sym::ty(f.w.db, sym), forward);
}

TEST(TypeConstruction, NestedGenericCarriesOuterArgumentsFirst) {
  ConstructionFixture f;
  Sema s = f.w.sema_for(f.unit);
  // The symbol is created first because the parameter's type refers back to it. The type must then
  // be stored on the symbol: type_args_for drops the symbol's whole own list if even one parameter
  // has no type.
  auto param = [&](const std::string& name, uint8_t ordinal) {
    Sym p = f.w.sym(name, types::sym_kind::TypeParam{ordinal});
    types::sym::set_ty(f.w.db, p, types::ty::create(f.w.db, p, td::GenParam{ordinal}, Ty()));
    return p;
  };
  Sym outer = f.type_sym("TOuter", 1);
  Sym t_param = param("T", 0);
  f.w.db.specify_sym_type_params(outer, {t_param});
  Ty outer_ty = make_object_type(s, outer, ObjectKind::Class);
  // Makes TOuter the current container. Without this push TInner would get only its own U and an
  // offset of 0.
  s.push_scope(ScopeKind::Object, outer_ty);
  Sym inner = f.w.sym("TInner", types::sym_kind::Type{});
  Sym u_param = param("U", 1);
  f.w.db.specify_sym_type_params(inner, {u_param});
  Ty inner_ty = make_object_type(s, inner, ObjectKind::Class);
  auto args = types::type_args::items(f.w.db, types::ty::type_args(f.w.db, inner_ty));
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], types::sym::ty(f.w.db, t_param));
  EXPECT_EQ(args[1], types::sym::ty(f.w.db, u_param));
  // The list is T, U, and the offset 1 says that the first entry was inherited, so TInner's own
  // arguments start at index 1.
  EXPECT_EQ(f.def(inner_ty).type_arg_offset, 1);
  EXPECT_EQ(types::ty::container(f.w.db, inner_ty), outer_ty);
  // A nested non-generic record inherits just the outer arguments.
  Ty rec = make_object_type(s, Sym(), ObjectKind::Record);
  // With no symbol there are no own parameters, so the list is the outer one, just T.
  EXPECT_EQ(types::type_args::len(f.w.db, types::ty::type_args(f.w.db, rec)), 1u);
}

TEST(TypeConstruction, ObjectSettersNeedAnObjectScope) {
  ConstructionFixture f;
  Sema s = f.w.sema_for(f.unit);
  try {
    // Only an innermost object scope satisfies the setters, and none has been pushed here, so
    // object_scope panics before anything is written.
    set_ancestor(s, f.tobject);
    FAIL() << "no panic";
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "Expect object scope");
  }
}

TEST(TypeConstruction, HelperTargetIsRegisteredInTheUnitScope) {
  ConstructionFixture f;
  Sema s = f.w.sema_for(f.unit);
  Ty target = f.w.object(f.unit, "TTarget");
  Ty helper = make_object_type(s, f.type_sym("THelper"), ObjectKind::ClassHelper);
  s.push_scope(ScopeKind::Object, helper);
  // Has two effects, both checked below: the target goes into the helper's definition, and the
  // target-to-helper pair goes into the unit scope.
  set_helper_target(s, target);
  // The setter stores the symbol as given without looking it up, so an arbitrary number will do.
  set_default_property(s, Sym(7));
  add_method_resolution(s, f.iinterface, "QueryInterface", "MyQuery");
  set_object_def_flag(s, 10);  // taken modulo 8
  EXPECT_EQ(f.def(helper).helper_target, target);
  EXPECT_EQ(f.def(helper).default_property, Sym(7));
  ASSERT_EQ(f.def(helper).method_resolutions.size(), 1u);
  EXPECT_EQ(f.def(helper).method_resolutions[0].implementing_routine.view(), "MyQuery");
  // 10 & 7 is 2, so the flags hold just bit 2, which is the value 4.
  EXPECT_EQ(f.def(helper).flags, 1u << 2);
  // Scope 1 is the unit scope, which stays below the helper's object scope. The map goes from the
  // target's raw value to the helper's raw value.
  auto& unit_scope = std::get<types::sema_scope::Unit>(s.scope(1));
  EXPECT_EQ(unit_scope.helpers.map.at(target.value), helper.value);
}

TEST(TypeConstruction, SimpleTypesAndStrings) {
  ConstructionFixture f;
  Sema s = f.w.sema_for(f.unit);
  auto& db = f.w.db;
  Ty i = f.w.integer();
  Sym p = f.type_sym("PInt");
  Ty pt = make_pointer_type(s, p, i);
  EXPECT_EQ(types::sym::ty(db, p), pt);
  EXPECT_EQ(types::ty::get_if<td::Pointer>(db, pt)->target, i);
  // With no object scope open, the container of a new type is the type of the unit itself.
  EXPECT_EQ(types::ty::container(db, pt), f.w.units.unit_ty(f.unit));
  // An empty index type is what distinguishes a dynamic array from one with an index.
  EXPECT_EQ(types::ty::get_if<td::Array>(db, make_dynamic_array_type(s, Sym(), i))->index, Ty());
  Ty copy = copy_type(s, f.type_sym("TCopy"), pt);
  // A copy is a separate type with equal data, so identity differs while the contents compare
  // equal.
  EXPECT_NE(copy, pt);
  EXPECT_EQ(types::ty::data(db, copy), types::ty::data(db, pt));
  EXPECT_EQ(types::ty::tag(db, make_opaque_type(s, Sym())), types::TyTag::Error);

  // One constant is fed to both string makers, so each case carries two expected results: the
  // short string length and the code page.
  struct Case {
    std::optional<utils::ConstValue> value;
    uint8_t len;
    uint16_t cp;
  };
  // 256 is past the largest length, 255, yet is a valid code page. 65535 is the last valid code
  // page and 65536 falls outside both ranges. Negative, non-integral and missing values all give
  // 0.
  for (const Case& c : {Case{utils::ConstValue::integer(20), 20, 20}, Case{utils::ConstValue::integer(256), 0, 256},
                        Case{utils::ConstValue::int64(65535), 0, 65535}, Case{utils::ConstValue::int64(65536), 0, 0},
                        Case{utils::ConstValue::integer(-1), 0, 0}, Case{utils::ConstValue::string("x"), 0, 0},
                        Case{std::nullopt, 0, 0}}) {
    EXPECT_EQ(types::ty::get_if<td::String>(db, make_short_string_type(s, Sym(), c.value))->max_len, c.len);
    EXPECT_EQ(types::ty::get_if<td::String>(db, make_code_page_string_type(s, Sym(), c.value))->codepage, c.cp);
  }
}

TEST(TypeConstruction, EnumerationAndSubrangeBounds) {
  ConstructionFixture f;
  Sema s = f.w.sema_for(f.unit);
  auto& db = f.w.db;
  // Scope byte 2 marks the enumeration as scoped, which is checked below as an optional holding
  // true.
  Ty e = make_enum_type(s, f.type_sym("TColor"), 2);
  auto* eo = types::ty::get_if<td::Ordinal>(db, e);
  ASSERT_NE(eo, nullptr);
  EXPECT_EQ(eo->kind, types::OrdinalKind::Enumeration);
  // Detail 1 belongs to the enumeration itself; the subrange over it below has 0.
  EXPECT_EQ(eo->detail, 1);
  EXPECT_EQ(types::enum_def::scoped(db, eo->enumeration), std::optional<bool>(true));

  // A subrange over the enumeration: same EnumDef, enumeration flag 0.
  auto* so = types::ty::get_if<td::Ordinal>(
      db, make_subrange_type(s, Sym(), {utils::ConstValue::integer(1), e}, {utils::ConstValue::integer(2), e}));
  EXPECT_EQ(so->enumeration, eo->enumeration);
  EXPECT_EQ(so->detail, 0);
  EXPECT_EQ(so->low, 1);
  EXPECT_EQ(so->high, 2);

  // Character bounds count by code; a non-constant bound drops both.
  Ty ch = types::ty::create(db, Sym(), td::Ordinal{types::OrdRepr::U16, 0, 65535, types::OrdinalKind::WideChar}, Ty());
  auto* co = types::ty::get_if<td::Ordinal>(
      db, make_subrange_type(s, Sym(), {utils::ConstValue::string("a"), ch}, {utils::ConstValue::string("z"), ch}));
  // Kind and representation come from the base type ch. Without a base the subrange would be a
  // 32-bit Integer.
  EXPECT_EQ(co->kind, types::OrdinalKind::WideChar);
  EXPECT_EQ(co->repr, types::OrdRepr::U16);
  // A one-character string constant counts as its character code, so the bounds are 97 and 122.
  EXPECT_EQ(co->low, 'a');
  EXPECT_EQ(co->high, 'z');
  // The high bound 9 is dropped because the low one is not constant, which leaves both at 0.
  // Neither bound has a type, so the kind stays Integer.
  auto* no = types::ty::get_if<td::Ordinal>(db, make_subrange_type(s, Sym(), {std::nullopt, Ty()},
                                                                     {utils::ConstValue::integer(9), Ty()}));
  EXPECT_EQ(no->kind, types::OrdinalKind::Integer);
  EXPECT_EQ(no->low, 0);
  EXPECT_EQ(no->high, 0);
}

TEST(TypeConstruction, SignaturesAndParameters) {
  ConstructionFixture f;
  Sema s = f.w.sema_for(f.unit);
  auto& db = f.w.db;
  // Fetches the type that declare_param falls back to for a parameter declared without one, as b
  // is below.
  Ty untyped = f.w.register_system_builtins()[BuiltinSlot::Untyped];
  Ty i = f.w.integer();
  Sym fn = f.w.global(f.unit, "F", types::sym_kind::Method{types::MethodKind::Function, {}});
  Signature sig;
  sig.kind = types::MethodKind::Function;
  // Each entry gives the default value, name, type, modifier, name start and name length. Only b
  // has a default, and only a has a type.
  sig.params = std::vector<ParamDecl>{{std::nullopt, "a", i, types::ParamModifier::Const, 10, 1},
                                      {utils::ConstValue::integer(1), "b", Ty(), types::ParamModifier::None, 13, 1}};
  sig.result = i;
  sig.directives = types::proc_directive::kOverload | types::proc_directive::kOverride;
  Ty t = make_proc_type(s, fn, sig);
  types::ProcDef def = types::ty::proc_def(db, t);
  // One of the two parameters lacks a default, so a call may pass one or two arguments.
  EXPECT_EQ(types::proc_def::arity_bounds(db, def), (types::ArityBounds{1, 2}));
  const auto& params = types::proc_def::data(db, def).params;
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(types::sym::ty(db, params[1]), untyped);
  EXPECT_EQ(types::sym::parent(db, params[0]), fn);
  EXPECT_EQ(types::sym::flags(db, params[0]), types::sym_flag::kInterface);
  // The overload and override directives are mirrored into symbol flags, and nothing else is
  // added.
  EXPECT_EQ(types::sym::flags(db, fn), types::sym_flag::kOverload | types::sym_flag::kOverride);
  EXPECT_EQ(types::sym::ty(db, fn), t);
  // Each parameter's name is its location.
  const UnitLocTable& locs = s.loc_table();
  ASSERT_NE(locs.find(params[1]), nullptr);
  // The name b starts at 13 and is one long, so its range runs from 13 to 14.
  EXPECT_EQ(locs.record(locs.find(params[1])->latest), (UnitLocTable::Record{13, 14, 13, 1, params[1]}));

  // Class operators Initialize and Finalize without parameters are method pointers.
  Sym op = f.w.sym("&op_initialize", types::sym_kind::Method{types::MethodKind::ClassOperator, {}});
  // The parameters must stay absent rather than be an empty list, because only an absent list lets
  // the method pointer directive be added. The lower-case operator name also shows that the
  // comparison ignores case.
  Signature opsig;
  opsig.kind = types::MethodKind::ClassOperator;
  Ty opt = make_proc_type(s, op, opsig);
  EXPECT_EQ(types::proc_def::directives(db, types::ty::proc_def(db, opt)) & types::proc_directive::kOfObject, 1);

  Sym prop = f.w.sym("Items", types::sym_kind::Property{});
  Ty pt = make_property_signature(s, prop, {{std::nullopt, "Index", i, types::ParamModifier::None}}, i);
  const auto& pd = types::proc_def::data(db, types::ty::proc_def(db, pt));
  EXPECT_EQ(pd.kind, types::MethodKind::Function);
  EXPECT_EQ(pd.directives, types::proc_directive::kIndexedProperty);
  // The single index parameter is both the minimum and the maximum.
  EXPECT_EQ(pd.arity, (types::ArityBounds{1, 1}));
  EXPECT_EQ(pd.result, i);
}

TEST(TypeConstruction, SizeOf) {
  ConstructionFixture f;
  auto& db = f.w.db;
  Ty ext = types::ty::create(db, Sym(), td::Real{types::RealKind::Extended}, Ty());
  // Extended depends on the platform number: 10 bytes on 0, 16 on 12 and 8 on 1.
  EXPECT_EQ(type_size(db, ext, 0), 10u);
  EXPECT_EQ(type_size(db, ext, 12), 16u);
  EXPECT_EQ(type_size(db, ext, 1), 8u);

  types::ProcDefData mp;
  mp.directives = types::proc_directive::kOfObject;
  Ty method = types::ty::create(db, Sym(), td::Procedure{{}, types::proc_def::create(db, mp)}, Ty());
  // A method pointer takes two pointers: 2 * 8 on platform 1, which is 64-bit, and 2 * 4 on
  // platform 0.
  EXPECT_EQ(type_size(db, method, 1), 16u);
  EXPECT_EQ(type_size(db, method, 0), 8u);

  // Two fields of the same record type both count; a record that holds
  // itself stops without counting itself again.
  Ty inner = f.w.object(f.unit, "TInner", ObjectKind::Record);
  f.w.member(inner, "X", types::sym_kind::Field{}, f.w.integer());
  Ty outer = f.w.object(f.unit, "TOuter", ObjectKind::Record);
  f.w.member(outer, "A", types::sym_kind::Field{}, inner);
  f.w.member(outer, "B", types::sym_kind::Field{}, inner);
  f.w.member(outer, "C", types::sym_kind::Field{true}, f.w.integer());  // class field
  // A and B each add the 4 bytes of TInner, and the class field C adds nothing.
  EXPECT_EQ(type_size(db, outer, 0), 8u);
  // Added only after TOuter was measured. X still gives 4, and the field that leads back to TInner
  // adds 0.
  f.w.member(inner, "Self", types::sym_kind::Field{}, inner);
  EXPECT_EQ(type_size(db, inner, 0), 4u);
  // A type that is neither Record nor Object counts as one pointer, whatever its members.
  EXPECT_EQ(type_size(db, f.tobject, 1), 8u);
}

}  // namespace
}  // namespace korvex::sema::testing
