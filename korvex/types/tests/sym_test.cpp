/*
 * Checks how symbols are created, queried and printed, with the Db-based tests run once for each
 * available store. A Builder supplies the database, a unit and helpers for types; a test creates
 * symbols in it and reads them back through the sym and ty functions. Many checks ask a symbol for
 * something its kind does not have, and the expected answer is then an empty handle, a null
 * pointer or no value. The documentation tests also build a source text, which has to be
 * registered before any comment can be read.
 */
#include "korvex/types/sym.h"

#include <gtest/gtest.h>

#include "korvex/types/tests/builder.h"
#include "korvex/types/types_format.h"
#include "support/log/log.h"

namespace korvex::types {
namespace {

using testing::Builder;

KORVEX_TYPES_STORE_SUITE(SpecialNames);

// Follows a name from the source to its stored form and back to the form shown to users. For a
// class operator, "add" is stored as "&op_Addition" and shown as "Add", so the display spelling
// comes from the operator and not from what was written.
TEST_P(SpecialNames, StoredAndDisplayed) {
  struct Case {
    MethodKind kind;
    std::string written;
    std::optional<std::string> stored;
    std::string displayed;
  };
  const std::vector<Case> cases = {
      {MethodKind::ClassDestructor, "Destroy", "Destroy@", "Destroy"},
      {MethodKind::ClassConstructor, "Create", "Create@", "Create"},
      {MethodKind::ClassOperator, "add", "&op_Addition", "Add"},
      {MethodKind::ClassOperator, "Negative", "&op_UnaryNegation", "Negative"},
      {MethodKind::ClassOperator, "Frobnicate", std::nullopt, ""},
      {MethodKind::Procedure, "Run", "Run", "Run"},
  };
  for (const auto& c : cases) {
    auto stored = special_method_sym_name(special_method_kind(c.kind), c.written);
    EXPECT_EQ(stored, c.stored) << c.written;
    // An operator name without a stored form ends here: there is no name to create a symbol with,
    // and reading the empty optional below would be undefined.
    if (!stored) continue;
    Builder b;
    Sym s = sym::create(b.db, b.name(*stored), sym_kind::Method{c.kind, Sym()}, Visibility::Public, 0, Ty(), Sym());
    EXPECT_EQ(sym::display_name(b.db, s), c.displayed) << c.written;
    EXPECT_EQ(sym::name_text(b.db, s), *stored);
  }
  EXPECT_TRUE(is_operator_special_kind(special_method_kind(MethodKind::ClassOperator)));
  EXPECT_FALSE(is_operator_special_kind(special_method_kind(MethodKind::ClassDestructor)));
}

// The method kind decides whether a name is translated for display, not its look. A trailing "@"
// is dropped for a class destructor but kept for a plain procedure.
TEST_P(SpecialNames, PseudoRoutinesKeepTheirAt) {
  // "initialization@" is a plain procedure: its stored name is its display name.
  Builder b;
  Sym init = sym::create(b.db, b.name("initialization@"), sym_kind::Method{MethodKind::Procedure, Sym()},
                         Visibility::Public, sym_flag::kImplicitRoutine | sym_flag::kUnitBlock, Ty(), Sym());
  EXPECT_EQ(sym::display_name(b.db, init), "initialization@");
  // A class operator whose stored name is not in the table shows it as stored.
  Sym odd = sym::create(b.db, b.name("&op_Nothing"), sym_kind::Method{MethodKind::ClassOperator, Sym()},
                        Visibility::Public, 0, Ty(), Sym());
  EXPECT_EQ(sym::display_name(b.db, odd), "&op_Nothing");
}

KORVEX_TYPES_STORE_SUITE(SymAccessors);

TEST_P(SymAccessors, ByKind) {
  Builder b;
  auto& db = b.db;
  Ty integer = b.integer();
  // Every symbol made here shares the name "X" and the unit as parent, so differing answers can
  // come only from the kind and the type.
  auto make = [&](SymKind k, Ty t = Ty()) {
    return sym::create(db, b.name("X"), std::move(k), Visibility::Public, 0, t, b.unit_sym);
  };
  Sym param_plain = make(sym_kind::Param{ParamModifier::Const, std::nullopt}, integer);
  Sym param_default = make(sym_kind::Param{ParamModifier::None, utils::ConstValue::integer(3)}, integer);
  Sym res = make(sym_kind::ResourceString{utils::ConstValue::string("Hello")});
  Sym cnst = make(sym_kind::Constant{utils::ConstValue::integer(7)}, integer);
  EXPECT_EQ(sym::const_value(db, param_plain), nullptr);
  // The assertion stops the test before the next line would dereference a null pointer.
  ASSERT_NE(sym::const_value(db, param_default), nullptr);
  EXPECT_EQ(*sym::const_value(db, param_default), utils::ConstValue::integer(3));
  ASSERT_NE(sym::const_value(db, res), nullptr);
  EXPECT_EQ(sym::const_value(db, res)->as_string(), "Hello");
  EXPECT_EQ(*sym::const_value(db, cnst), utils::ConstValue::integer(7));

  Sym class_fn = make(sym_kind::Method{MethodKind::ClassFunction, Sym()});
  Sym class_var = make(sym_kind::Field{true});
  Sym ctor = make(sym_kind::Method{MethodKind::Constructor, Sym()});
  Sym plain_field = make(sym_kind::Field{false});
  Sym class_prop = make(sym_kind::Property{true, Sym()});
  EXPECT_TRUE(sym::is_class_member(db, class_fn));
  EXPECT_TRUE(sym::is_class_member(db, class_var));
  EXPECT_TRUE(sym::is_class_member(db, class_prop));
  // A constructor does not count as a class member, although class functions, class variables and
  // class properties do.
  EXPECT_FALSE(sym::is_class_member(db, ctor));
  EXPECT_FALSE(sym::is_class_member(db, plain_field));
  EXPECT_TRUE(kind_is_constructor(sym::kind(db, ctor)));

  Ty cls = b.cls("TThing");
  Sym type_sym = ty::declaring_sym(db, cls);
  // From the declaring symbol of a class, its type, its member scope and its object definition all
  // lead to the same class.
  EXPECT_EQ(sym::declared_type(db, type_sym), cls);
  EXPECT_EQ(sym::member_scope_ty(db, type_sym), cls);
  EXPECT_EQ(sym::object_def(db, type_sym), ty::object_def(db, cls));
  // The constant has the type Integer but does not declare one, so declared_type stays empty.
  EXPECT_EQ(sym::declared_type(db, cnst), Ty());
  // A unit has a scope to look members up in, yet namespace_or_type_ty gives nothing for it. The
  // two functions cannot replace each other.
  EXPECT_EQ(sym::member_scope_ty(db, b.unit_sym), b.unit_ty);
  EXPECT_EQ(sym::namespace_or_type_ty(db, b.unit_sym), Ty());
  EXPECT_EQ(sym::method_ty(db, cnst), Ty());
  EXPECT_EQ(sym::next_overload(db, cnst), Sym());

  EXPECT_TRUE(kind_is_type_or_scope(sym::kind(db, type_sym)));
  EXPECT_TRUE(kind_is_type_or_scope(sym::kind(db, b.unit_sym)));
  EXPECT_FALSE(kind_is_type_or_scope(sym::kind(db, cnst)));
}

TEST_P(SymAccessors, SignatureProcDef) {
  Builder b;
  auto& db = b.db;
  // Both procedural types have the same parameter list, but only the second gets a declaring
  // symbol. That name alone makes the variables of these types answer differently below.
  Ty anon_proc = b.proc_type({{b.integer()}});
  Ty named_proc = b.proc_type({{b.integer()}});
  Sym named_proc_sym = b.declare_type("TProc", named_proc);
  Ty ref = b.method_reference("TFunc", {{b.integer()}}, b.string());
  Ty cls = b.cls("TC");
  Sym m = b.method(cls, "Run", {});

  auto var_of = [&](Ty t) {
    return sym::create(db, b.name("V"), sym_kind::Var{}, Visibility::Public, 0, t, b.unit_sym);
  };
  EXPECT_EQ(sym::signature_proc_def(db, var_of(anon_proc)), ty::proc_def(db, anon_proc));
  // A variable of a named procedural type does not stand for a signature.
  EXPECT_EQ(sym::signature_proc_def(db, var_of(named_proc)), ProcDef());
  // The type symbol itself does give the signature, even though a variable of that type does not.
  EXPECT_EQ(sym::signature_proc_def(db, named_proc_sym), ty::proc_def(db, named_proc));
  ProcDef invoke = object_def::invoke_signature(db, ty::object_def(db, ref));
  // Without this check the comparisons below could pass with two empty signatures.
  ASSERT_TRUE(invoke);
  EXPECT_EQ(sym::signature_proc_def(db, ty::declaring_sym(db, ref)), invoke);
  EXPECT_EQ(ty::callable_proc_def(db, ref).def, invoke);
  EXPECT_EQ(sym::signature_proc_def(db, m), ty::proc_def(db, sym::ty(db, m)));
  EXPECT_EQ(sym::signature_proc_def(db, ty::declaring_sym(db, cls)), ProcDef());
}

// The unit is found by going from parent to parent: the method leads to its class and then to the
// unit symbol, which answers for itself. A chain that ends before reaching a unit gives the empty
// unit.
TEST_P(SymAccessors, UnitWalksTheParentChain) {
  Builder b;
  Ty cls = b.cls("TC");
  Sym m = b.method(cls, "Run", {});
  EXPECT_EQ(sym::unit(b.db, m), b.unit);
  EXPECT_EQ(sym::unit(b.db, b.unit_sym), b.unit);
  Sym orphan = sym::create(b.db, b.name("X"), sym_kind::Var{}, Visibility::Public, 0, Ty(), Sym());
  EXPECT_EQ(sym::unit(b.db, orphan), Unit());
  // A parent chain that runs in a circle ends without a unit.
  Sym a = sym::create(b.db, b.name("A"), sym_kind::Var{}, Visibility::Public, 0, Ty(), Sym());
  Sym c = sym::create(b.db, b.name("C"), sym_kind::Var{}, Visibility::Public, 0, Ty(), a);
  // The circle can only be closed afterwards, since each symbol needs the other as its parent and
  // one has to exist first. A walk without a limit or a check for repeats would never return here.
  b.db.modify_sym(a).parent = c;
  EXPECT_EQ(sym::unit(b.db, a), Unit());
}

TEST_P(SymAccessors, TypeParamsAndSetTy) {
  Builder b;
  Ty list = b.object("TList", ObjectKind::Class, Ty(), {}, 2);
  Sym s = ty::declaring_sym(b.db, list);
  EXPECT_EQ(sym::type_param_count(b.db, s), 2);
  // The size is asserted first because the next line reads index 1.
  ASSERT_EQ(sym::type_params(b.db, s).size(), 2u);
  EXPECT_EQ(sym::name_text(b.db, sym::type_params(b.db, s)[1]), "T1");
  // Declared without a type at first, then given one through set_ty, so a symbol can exist before
  // its type is known.
  Sym plain = b.declare_type("TPlain", Ty());
  EXPECT_EQ(sym::type_param_count(b.db, plain), 0);
  Ty later = b.integer();
  sym::set_ty(b.db, plain, later);
  EXPECT_EQ(sym::ty(b.db, plain), later);
  sym::add_flags(b.db, plain, sym_flag::kDeprecated);
  // Compares the whole flag set, so it also shows that the declaration had left no other flag set.
  EXPECT_EQ(sym::flags(b.db, plain), sym_flag::kDeprecated);
}

KORVEX_TYPES_STORE_SUITE(SymAttrs);

TEST_P(SymAttrs, AssignedOnlyWhenPresentAndComparedByValue) {
  Builder b;
  Ty attr_ty = b.cls("TestAttribute");
  Ty int_ty = b.integer();
  Sym s = sym::create(b.db, b.name("X"), sym_kind::Var{}, Visibility::Public, 0, int_ty, b.unit_sym);
  // An empty list counts as no attributes at all: the symbol still reports no value, and a later
  // call can assign a real list.
  b.db.specify_sym_attrs(s, {});
  EXPECT_FALSE(b.db.sym_attrs(s).has_value());
  AttributeList attrs = {Attribute{{AttributeArg{utils::ConstValue::integer(3), int_ty}}, attr_ty}};
  b.db.specify_sym_attrs(s, attrs);
  ASSERT_TRUE(b.db.sym_attrs(s).has_value());
  EXPECT_EQ(*b.db.sym_attrs(s), attrs);
  // Integer 3 and Int64 3 are equal constant values.
  AttributeList same = {Attribute{{AttributeArg{utils::ConstValue::int64(3), int_ty}}, attr_ty}};
  EXPECT_EQ(attrs, same);
  // The constant is the same 3, but the type recorded for the argument differs, and that alone
  // makes the lists unequal.
  AttributeList other_ty = {Attribute{{AttributeArg{utils::ConstValue::integer(3), attr_ty}}, attr_ty}};
  EXPECT_NE(attrs, other_ty);
}

KORVEX_TYPES_STORE_SUITE(SymDebug);

// Pins the exact debug text. Handles that may be empty print as None or Some(...), so Sym() as the
// next overload gives "None" and Sym(2) gives "Some(Sym(2))".
TEST_P(SymDebug, Forms) {
  EXPECT_EQ(fmt::format("{}", Sym(3)), "Sym(3)");
  EXPECT_EQ(fmt::format("{}", Ty(7)), "Ty(7)");
  EXPECT_EQ(fmt::format("{}", SymKind(sym_kind::Var{})), "Var");
  EXPECT_EQ(fmt::format("{}", SymKind(sym_kind::Method{MethodKind::ClassFunction, Sym(2)})),
            "Method { kind: ClassFunction, next_overload: Some(Sym(2)) }");
  EXPECT_EQ(fmt::format("{}", SymKind(sym_kind::Property{true, Sym()})),
            "Property { class: true, next_overload: None }");
  EXPECT_EQ(fmt::format("{}", SymKind(sym_kind::Param{ParamModifier::Out, utils::ConstValue::integer(-5)})),
            "Param { modifier: Out, default: Some(Integer(-5)) }");
  EXPECT_EQ(fmt::format("{}", SymKind(sym_kind::Constant{utils::ConstValue::string("a")})),
            "Constant { value: String(\"a\") }");
  EXPECT_EQ(fmt::format("{}", SymKind(sym_kind::TypeParam{1})), "TypeParam { ordinal: 1 }");
  EXPECT_EQ(fmt::format("{}", Visibility::StrictProtected), "StrictProtected");
}

// A unit whose main text holds documentation comments at known places.
class SymDoc : public testing::StoreTest {
 protected:
  // Appends the comment and a procedure to the text and records where the comment lies. Range
  // starts are one higher than the index into the text: the first comment follows the 8 characters
  // of "unit U;" and its newline, so it has index 8 and start 9.
  Sym declare_with_comment(std::string_view comment) {
    size_t pos = text_.size();
    text_ += comment;
    text_ += "\nprocedure P;\n";
    Sym s = sym::create(b_.db, b_.name("P"), sym_kind::Method{MethodKind::Procedure, Sym()}, Visibility::Public, 0,
                        Ty(), b_.unit_sym);
    b_.store.set_unit_doc_comment(b_.unit, s, DocRange{static_cast<uint32_t>(pos + 1), static_cast<uint32_t>(comment.size())});
    return s;
  }
  // Call this after the last declare_with_comment and before reading any documentation. The file
  // receives a copy of the text as it stands, so comments appended later would not be in it.
  void finish() {
    auto file = b_.store.add_file(text_);
    b_.store.set_unit_source_map(b_.unit, *source::SourceMap::create(file, text_.size()));
  }
  Builder b_;
  std::string text_ = "unit U;\n";
};
// Written out because the suite macro would define an empty fixture class, while this one has
// members of its own.
INSTANTIATE_TEST_SUITE_P(Stores, SymDoc, ::testing::ValuesIn(testing::store_kinds()),
                         [](const auto& info) { return info.param.name; });

TEST_P(SymDoc, TextOfTheComment) {
  Sym both_blank = declare_with_comment("/// Adds.\n/// Twice.");
  // The blank after the slashes is removed only if every line with text has one. "Second" has
  // none, so "First" keeps its blank.
  Sym mixed = declare_with_comment("/// First\n///Second");
  // A line with nothing after the slashes does not count against that rule; the other two lines
  // still lose their blank.
  Sym empty_line = declare_with_comment("/// One\n///\n/// Two");
  Sym crlf = declare_with_comment("/// A\r\n/// B");
  // The comment ends in a lead byte without its continuation byte. Such text is not valid UTF-8
  // and gives no documentation at all, not a shortened string.
  Sym bad_utf8 = declare_with_comment("/// Caf\xC3");
  Sym none = sym::create(b_.db, b_.name("Q"), sym_kind::Var{}, Visibility::Public, 0, Ty(), b_.unit_sym);
  finish();
  EXPECT_EQ(sym::doc(b_.db, both_blank), "Adds.\nTwice.");
  EXPECT_EQ(sym::doc(b_.db, mixed), " First\nSecond");
  EXPECT_EQ(sym::doc(b_.db, empty_line), "One\n\nTwo");
  EXPECT_EQ(sym::doc(b_.db, crlf), "A\nB");
  EXPECT_EQ(sym::doc(b_.db, bad_utf8), std::nullopt);
  EXPECT_EQ(sym::doc(b_.db, none), std::nullopt);
}

TEST_P(SymDoc, BadLineLogsAndGivesNothing) {
  Sym bad = declare_with_comment("// not a doc line");
  finish();
  // Opened before the call so that the message logged during it is captured.
  support::log::Capture capture;
  EXPECT_EQ(sym::doc(b_.db, bad), std::nullopt);
  EXPECT_TRUE(capture.contains("Each line of doc comment must start with `///`. text: "));
}

TEST_P(SymDoc, RangesOutsideTheTextGiveNothing) {
  // Serves as the control: it must still be readable, which shows that the file and its map work
  // and that the empty answers below come from the ranges.
  Sym inside = declare_with_comment("/// Fine.");
  finish();
  Sym past = sym::create(b_.db, b_.name("R"), sym_kind::Var{}, Visibility::Public, 0, Ty(), b_.unit_sym);
  // With starts counted from one, this points at the last character of the text, and the length of
  // 50 then runs past the end.
  b_.store.set_unit_doc_comment(b_.unit, past, DocRange{static_cast<uint32_t>(text_.size()), 50});
  Sym between = sym::create(b_.db, b_.name("S"), sym_kind::Var{}, Visibility::Public, 0, Ty(), b_.unit_sym);
  // Here even the start lies far beyond the few characters that the source map covers.
  b_.store.set_unit_doc_comment(b_.unit, between, DocRange{0x7000'0000u, 4});
  EXPECT_EQ(sym::doc(b_.db, inside), "Fine.");
  EXPECT_EQ(sym::doc(b_.db, past), std::nullopt);
  EXPECT_EQ(sym::doc(b_.db, between), std::nullopt);
}

}  // namespace
}  // namespace korvex::types
