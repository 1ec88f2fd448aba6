/*
 * Checks how type handles are classified, how members and definitions are reached from them, and
 * how type arguments are substituted into them. Tests that need types build them through a Builder
 * of their own, in suites declared with KORVEX_TYPES_STORE_SUITE and run as parameterized tests;
 * the plain value tables use TEST and need no database. Many expectations compare handles instead
 * of contents. That fixes where an operation must hand back the very same type, where it must make
 * a new one, and where it answers with an empty handle.
 */
#include "korvex/types/ty.h"

#include <gtest/gtest.h>

#include "korvex/types/tests/builder.h"
#include "korvex/types/types_format.h"
#include "support/error/panic.h"

namespace korvex::types {
namespace {

using testing::Builder;

KORVEX_TYPES_STORE_SUITE(TypeClassOf);

TEST_P(TypeClassOf, Table) {
  Builder b;
  Ty integer = b.integer();
  // The "resolvable instance" row depends on this declaration: a generic instance is looked up by
  // name and number of type arguments, so TList with arity 1 must be in the unit before the table
  // is checked. The handle itself is not compared.
  Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 1);
  struct Case {
    const char* what;
    Ty t;
    TypeClass expected;
  };
  // Several rows share a type tag and differ in one detail. Integers split by width (I64 and U64
  // are Long), arrays by whether they have an index type, strings and objects by their kind. A
  // generic instance takes the class of what it resolves to, or Void when nothing is found.
  const std::vector<Case> cases = {
      {"boolean", b.boolean(), TypeClass::Bool},
      {"char", b.char_ty(), TypeClass::Char},
      {"widechar", b.widechar(), TypeClass::WChar},
      {"enumeration", b.enumeration("TE", {"A"}), TypeClass::Enum},
      {"integer repr 2", integer, TypeClass::Int},
      {"integer repr 3", b.integer(OrdRepr::I64, 0, 1), TypeClass::Long},
      {"integer repr 7", b.integer(OrdRepr::U64, 0, 1), TypeClass::Long},
      {"real", b.real(), TypeClass::Real},
      {"set", b.set_of(integer), TypeClass::Set},
      {"static array", b.array(b.integer(OrdRepr::I8, 0, 1), integer), TypeClass::Array},
      {"dynamic array", b.dyn_array(integer), TypeClass::DynArray},
      {"shortstring", b.string(StringKind::ShortString), TypeClass::String},
      {"ansistring", b.string(StringKind::AnsiString), TypeClass::LString},
      {"widestring", b.string(StringKind::WideString), TypeClass::WString},
      {"unicodestring", b.string(StringKind::UnicodeString), TypeClass::UString},
      {"class", b.cls("TC"), TypeClass::Instance},
      {"object", b.object("TO", ObjectKind::Object), TypeClass::Object},
      {"record", b.record("TR"), TypeClass::Record},
      {"interface", b.intf("II"), TypeClass::Interface},
      {"dispinterface", b.object("ID", ObjectKind::DispInterface), TypeClass::Interface},
      {"class helper", b.object("TH", ObjectKind::ClassHelper), TypeClass::Helper},
      {"record helper", b.object("TRH", ObjectKind::RecordHelper), TypeClass::Helper},
      {"class reference", b.class_ref(b.cls("TX")), TypeClass::ClassRef},
      {"pointer", b.untyped_pointer(), TypeClass::Pointer},
      {"procedure", b.proc_type({}), TypeClass::Procedure},
      {"file", b.file(b.untyped()), TypeClass::File},
      {"text", b.text_file(), TypeClass::Text},
      {"variant", b.variant(), TypeClass::Variant},
      {"generic parameter", b.gen_param(0), TypeClass::GenParam},
      {"untyped", b.untyped(), TypeClass::Void},
      {"error", b.error(), TypeClass::Void},
      {"unit", b.unit_ty, TypeClass::Void},
      {"resolvable instance", b.gen_inst("TList", {integer}), TypeClass::Instance},
      {"unresolvable instance", b.gen_inst("TNowhere", {integer}), TypeClass::Void},
  };
  (void)list;
  // EXPECT lets the remaining rows run after a mismatch, and the streamed label tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(ty::type_class(b.db, c.t), c.expected) << c.what;
}

TEST_P(TypeClassOf, SetDebugForm) {
  EXPECT_EQ(fmt::format("{}", TypeClassSet{}), "EnumSet()");
  // Names come out in the order of the enumerators, not in the order given: Int is listed first
  // here and printed second.
  EXPECT_EQ(fmt::format("{}", TypeClassSet{TypeClass::Int, TypeClass::Bool}), "EnumSet(Bool | Int)");
  EXPECT_EQ(fmt::format("{}", TypeClassSet{TypeClass::GenInst, TypeClass::Void}), "EnumSet(Void | GenInst)");
  // GenInst is the last of the 28 classes, index 27, so a set of classes still fits in 32 bits.
  EXPECT_EQ(TypeClassSet{TypeClass::GenInst}.bits(), 1u << 27);
}

KORVEX_TYPES_STORE_SUITE(TyAccessors);

TEST_P(TyAccessors, MemberTables) {
  Builder b;
  Ty color = b.enumeration("TColor", {"Red", "Green", "Blue"});
  const SymTable* enum_members = ty::member_table(b.db, color);
  ASSERT_NE(enum_members, nullptr);
  EXPECT_EQ(enum_members->size(), 3u);
  // Three names take the values 0, 1 and 2, so the upper bound is one less than the member count.
  EXPECT_EQ(std::get<ty_data::Ordinal>(ty::data(b.db, color)).high, 2);
  // A subrange of an enumeration (detail 0) has no members.
  auto sub = std::get<ty_data::Ordinal>(ty::data(b.db, color));
  // Clearing detail leaves the enumeration handle in place. That is why the subrange loses its
  // member table while enum_def still gives the same definition as TColor.
  sub.detail = 0;
  Ty subrange = b.make(sub);
  EXPECT_EQ(ty::member_table(b.db, subrange), nullptr);
  EXPECT_TRUE(ty::members(b.db, subrange).empty());
  EXPECT_EQ(ty::enum_def(b.db, subrange), ty::enum_def(b.db, color));

  Ty cls = b.cls("TC");
  b.field(cls, "F", b.integer());
  EXPECT_EQ(ty::members(b.db, cls).size(), 1u);
  // The addresses are compared, so the unit's own table must be returned and not a copy of it.
  EXPECT_EQ(ty::member_table(b.db, b.unit_ty), &b.db.unit_symtable(b.unit));
  auto own = std::make_shared<SymTable>();
  Ty members = b.make(ty_data::Members{own});
  EXPECT_EQ(ty::member_table(b.db, members), own.get());
  EXPECT_EQ(ty::member_table(b.db, b.integer()), nullptr);

  // A set over an anonymous enumeration gives its EnumDef; over a named one, none.
  Ty anon_enum = b.make(std::get<ty_data::Ordinal>(ty::data(b.db, color)));
  // The copied type has no declaring symbol, while TColor has one. Both sets lead to the same
  // EnumDef, so the symbol alone decides between the two answers.
  EXPECT_EQ(ty::enum_def_or_set_base(b.db, b.set_of(anon_enum)), ty::enum_def(b.db, color));
  EXPECT_EQ(ty::enum_def_or_set_base(b.db, b.set_of(color)), EnumDef());
  // The declaring symbol matters only for the element of a set; an enumeration passed directly
  // gives its definition even when named.
  EXPECT_EQ(ty::enum_def_or_set_base(b.db, color), ty::enum_def(b.db, color));
}

TEST(OrdReprIds, RoundTripAndRefusal) {
  for (uint8_t i = 0; i < 8; ++i) {
    auto r = static_cast<OrdRepr>(i);
    // Ids are the enumerator value plus one, so the values 0 to 7 travel as 1 to 8.
    EXPECT_EQ(ord_repr_from_id(ord_repr_into_id(r)), r);
  }
  EXPECT_EQ(size_in_bytes(OrdRepr::I8), 1);
  EXPECT_EQ(size_in_bytes(OrdRepr::I64), 8);
  EXPECT_EQ(size_in_bytes(OrdRepr::U16), 2);
  EXPECT_EQ(size_in_bytes(OrdRepr::U32), 4);
  // These sit just outside the range and at its far end. Subtracting one turns 0 into 0xFFFFFFFF
  // and 9 into 8, both beyond the last value 7.
  for (uint32_t bad : {0u, 9u, 0xFFFFFFFFu}) {
    try {
      ord_repr_from_id(bad);
      // Reached only when no panic was thrown, which would otherwise let the test pass without
      // checking anything.
      ADD_FAILURE() << bad;
    } catch (const support::Panic& p) {
      EXPECT_EQ(p.message, "Invalid OrdRepr id");
    }
  }
}

TEST(BooleanKinds, Table) {
  struct Case {
    uint8_t detail;
    OrdRepr repr;
    int64_t high;
  };
  // Detail 0 is limited to 0 and 1; the other details span the full range of their unsigned
  // representation.
  for (const auto& c : std::vector<Case>{{0, OrdRepr::U8, 1},
                                         {1, OrdRepr::U8, 0xFF},
                                         {2, OrdRepr::U16, 0xFFFF},
                                         {3, OrdRepr::U32, 0xFFFFFFFF}}) {
    auto o = boolean_ty_data(c.detail);
    // ASSERT, because the optional is dereferenced right below.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->repr, c.repr);
    EXPECT_EQ(o->low, 0);
    EXPECT_EQ(o->high, c.high);
    EXPECT_EQ(o->kind, OrdinalKind::Boolean);
  }
  EXPECT_FALSE(boolean_ty_data(4));
}

TEST(SpecialTypes, NamesAndIteration) {
  std::vector<std::string_view> names;
  auto it = special_type_kinds_start();
  // The hint counts what is left, not the total, so it has to be read before the loop drains the
  // iterator and is 0 afterwards.
  EXPECT_EQ(special_type_kinds_size_hint(it), 9u);
  while (auto i = special_type_kinds_next(it)) names.push_back(special_type_name(*i));
  EXPECT_EQ(special_type_kinds_size_hint(it), 0u);
  EXPECT_EQ(names, (std::vector<std::string_view>{"TGuid", "TMethod", "TVarRec", "TVarData", "TObject", "IInterface",
                                                  "IDispatch", "TClassHelperBase", "TCustomAttribute"}));
  // Index 9 is one past the last of the nine names and gives an empty view.
  EXPECT_EQ(special_type_name(9), "");
}

KORVEX_TYPES_STORE_SUITE(Generics);

TEST_P(Generics, Substitution) {
  Builder b;
  auto& db = b.db;
  Ty integer = b.integer();
  Ty dbl = b.real();
  // g2 lies outside the two-item argument list on purpose, to reach the refusal below.
  Ty g0 = b.gen_param(0), g1 = b.gen_param(1), g2 = b.gen_param(2);
  // Index 0 stands for the integer type and index 1 for the real one in every substitution of this
  // test.
  TypeArgs two = b.args({integer, dbl});
  Ty idx = b.integer(OrdRepr::I8, 0, 3);
  Ty arr_g1 = b.array(idx, g1);
  Ty arr_int = b.array(idx, integer);
  Ty ptr_g0 = b.pointer(g0);
  Ty set_g0 = b.set_of(g0);
  Ty pair = b.object("TPair", ObjectKind::Record, Ty(), {}, 2);
  Ty proc = b.proc_type({{g0}}, g1, CallingConvention::Register, b.args({g0, g1}));

  EXPECT_EQ(instantiate_generic(db, g0, two), integer);
  EXPECT_EQ(instantiate_generic(db, g1, two), dbl);
  // Out of range: refused, the parameter stays.
  EXPECT_EQ(instantiate_generic(db, g2, two), g2);

  Ty arr = instantiate_generic(db, arr_g1, two);
  // ASSERT, since the checks below only mean something once a new array type has been made.
  ASSERT_NE(arr, arr_g1);
  const auto& a = std::get<ty_data::Array>(ty::data(db, arr));
  EXPECT_EQ(a.index, idx);
  EXPECT_EQ(a.element, dbl);
  // A derived type keeps the container of the type it came from, so searches that climb through
  // containers still end at the same unit.
  EXPECT_EQ(ty::container(db, arr), ty::container(db, arr_g1));
  EXPECT_EQ(instantiate_generic(db, arr_int, two), arr_int);  // nothing to substitute

  Ty p = instantiate_generic(db, ptr_g0, two);
  EXPECT_EQ(std::get<ty_data::Pointer>(ty::data(db, p)).target, integer);
  EXPECT_EQ(instantiate_generic(db, set_g0, two), set_g0);  // sets stay as they are

  Ty pair_inst = instantiate_generic(db, pair, two);
  // Substitution replaces the argument list and shares the definition. Nothing inside the
  // ObjectDef is rewritten.
  EXPECT_EQ(ty::object_def(db, pair_inst), ty::object_def(db, pair));
  // Comparing handles is enough, because argument lists are interned by content.
  EXPECT_EQ(ty::type_args(db, pair_inst), two);
  EXPECT_EQ(ty::declaring_sym(db, pair_inst), ty::declaring_sym(db, pair));
  // The same pair gives the same type: the value is kept.
  EXPECT_EQ(instantiate_generic(db, pair, b.args({integer, dbl})), pair_inst);
  // Type arguments equal to the type's own: unchanged.
  EXPECT_EQ(instantiate_generic(db, pair, ty::type_args(db, pair)), pair);

  Ty proc_inst = instantiate_generic(db, proc, two);
  // The procedure's definition is shared as well, so the signature in it still speaks of g0 and
  // g1; the new argument list says what they stand for.
  EXPECT_EQ(ty::proc_def(db, proc_inst), ty::proc_def(db, proc));
  EXPECT_EQ(type_args::items(db, ty::type_args(db, proc_inst)).size(), 2u);
  EXPECT_EQ(ty::type_args(db, proc_inst), two);
}

TEST_P(Generics, NoArgumentsNoInterning) {
  Builder b;
  Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 1);
  // Taken after the setup, so that work done while building the class is not counted.
  size_t runs = b.store.query_runs();
  EXPECT_EQ(instantiate_generic(b.db, list, TypeArgs()), list);
  // An empty argument handle returns before the pair is interned, hence no query may run.
  EXPECT_EQ(b.store.query_runs(), runs);
}

TEST_P(Generics, ResolveAndFindDefinition) {
  Builder b;
  auto& db = b.db;
  Ty integer = b.integer();
  Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 1);
  Ty plain = b.cls("TList");  // same name, arity 0
  // The lower-case spelling checks that the name is matched without regard to case.
  Ty named = b.gen_inst("tlist", {integer});
  Ty named_plain = b.gen_inst("TList", {});
  Ty missing = b.gen_inst("TMissing", {integer});
  Ty not_a_type = b.gen_inst("Red", {});
  b.enumeration("TColor", {"Red"});
  // Puts the enumerator itself into the unit's table under "Red". The search then does find a
  // symbol, and must refuse it because it is not a type.
  b.store.unit_table(b.unit).insert(NameKey{wisp::WispText("Red"), 0},
                                 ty::member_table(db, sym::ty(db, b.store.unit_table(b.unit).lookup("TColor", 0)))
                                     ->lookup("Red", 0));

  EXPECT_EQ(find_generic_definition(db, named), ty::declaring_sym(db, list));
  EXPECT_EQ(find_generic_definition(db, named_plain), ty::declaring_sym(db, plain));
  EXPECT_EQ(find_generic_definition(db, missing), Sym());
  EXPECT_EQ(find_generic_definition(db, not_a_type), Sym());
  EXPECT_EQ(ty::definition_sym(db, named), ty::declaring_sym(db, list));

  Ty resolved = ty::resolve_generic_instance(db, named);
  EXPECT_EQ(ty::object_def(db, resolved), ty::object_def(db, list));
  EXPECT_EQ(ty::type_args(db, resolved), b.args({integer}));
  // With no type arguments the arity-0 class is found and returned as it is, not an instance of
  // the generic class sharing its name.
  EXPECT_EQ(ty::resolve_generic_instance(db, named_plain), plain);
  EXPECT_EQ(ty::resolve_generic_instance(db, missing), missing);
  EXPECT_EQ(ty::resolve_generic_instance(db, integer), integer);
  // Failure looks different in the two functions: the single step hands back the instance it was
  // given, the deep one gives an empty type.
  EXPECT_EQ(ty::resolve_generic_instance_deep(db, missing), Ty());
  EXPECT_EQ(ty::resolve_generic_instance_deep(db, named), resolved);

  // A type nested in a class finds the unit through its containers.
  Ty nested = ty::create(db, Sym(), ty_data::GenInst{b.name("TList"), b.args({integer}), std::nullopt}, list);
  // The climb goes from the instance to the class TList and from there to the unit.
  EXPECT_EQ(find_generic_definition(db, nested), ty::declaring_sym(db, list));
  // Without a unit on the container chain: nothing.
  Ty loose = ty::create(db, Sym(), ty_data::GenInst{b.name("TList"), b.args({integer}), std::nullopt}, Ty());
  EXPECT_EQ(find_generic_definition(db, loose), Sym());
}

TEST_P(Generics, OpenIndexTypeIsKeptPerRepr) {
  Builder b;
  Ty i32 = b.db.open_index_type(OrdRepr::I32);
  EXPECT_EQ(b.db.open_index_type(OrdRepr::I32), i32);
  Ty i64 = b.db.open_index_type(OrdRepr::I64);
  // The representation is the key, so one value is kept for I32 and another for I64.
  EXPECT_NE(i32, i64);
  const auto& o = std::get<ty_data::Ordinal>(ty::data(b.db, i32));
  EXPECT_EQ(o.low, 0);
  // The upper bound lies below the lower one, so the range is empty: -1 - 0 + 1 = 0 elements.
  EXPECT_EQ(o.high, -1);
  EXPECT_EQ(o.kind, OrdinalKind::Integer);
  EXPECT_EQ(ty::declaring_sym(b.db, i32), Sym());
  EXPECT_EQ(ty::container(b.db, i32), Ty());
}

KORVEX_TYPES_STORE_SUITE(TypeArgsAccess);

TEST_P(TypeArgsAccess, OutOfRangeIsRefused) {
  Builder b;
  TypeArgs a = b.args({b.integer()});
  EXPECT_EQ(type_args::len(b.db, a), 1u);
  EXPECT_EQ(type_args::get(b.db, a, 1), Ty());
  // An empty handle behaves like a list of length zero, so callers need no check of their own.
  EXPECT_EQ(type_args::get(b.db, TypeArgs(), 0), Ty());
  EXPECT_EQ(type_args::len(b.db, TypeArgs()), 0u);
  // Interned by content: equal lists share an id, different element ids do not.
  Ty integer = b.integer();
  EXPECT_EQ(b.args({integer, integer}), b.args({integer, integer}));
  // Every call to integer() makes a new type, so these lists hold different handles although the
  // types look alike.
  EXPECT_NE(b.args({b.integer()}), b.args({b.integer()}));
}

KORVEX_TYPES_STORE_SUITE(TyDebug);

TEST_P(TyDebug, Forms) {
  Builder b;
  // An empty handle prints as None, and a set one shows its number without being looked up.
  EXPECT_EQ(fmt::format("{}", TyData(ty_data::Array{Ty(), Ty(4)})), "Array { index: None, element: Ty(4) }");
  EXPECT_EQ(fmt::format("{}", TyData(ty_data::GenParam{2})), "GenParam { index: 2 }");
  EXPECT_EQ(fmt::format("{}", ObjectKind::RecordHelper), "RecordHelper");
  EXPECT_EQ(object_kind_keyword(ObjectKind::RecordHelper), "record helper");
  EXPECT_EQ(object_kind_keyword(ObjectKind::DispInterface), "dispinterface");
  // The handles 1 and 2 are mere markers; AnsiString must select the first and WideString the
  // second.
  EXPECT_EQ(string_ty_for(StringKind::AnsiString, Ty(1), Ty(2)), Ty(1));
  EXPECT_EQ(string_ty_for(StringKind::WideString, Ty(1), Ty(2)), Ty(2));
}

}  // namespace
}  // namespace korvex::types
