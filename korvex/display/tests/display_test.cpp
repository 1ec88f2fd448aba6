/*
 * Compares the exact text produced for types and symbols with the source-like form expected of
 * them. Each test builds its own model, usually through Fixture, so no records are shared between
 * tests. A type is checked by its structure or by its name, and a symbol through SymDisplay with a
 * set of option bits. Most tests first create their records, then list them in a table beside the
 * expected text and compare row by row. Records that refer to each other are created first and
 * linked afterwards, before anything is displayed.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/display/display_format.h"
#include "korvex/display/sym_display.h"
#include "korvex/display/sym_names.h"
#include "korvex/display/tests/model.h"
#include "korvex/display/ty_display.h"
#include "support/error/panic.h"

namespace korvex::display {
namespace {

using namespace korvex::types;
using testing::Model;
using testing::Param;
namespace opt = sym_display_option;

// The fifth member is fixed at 0, which makes the result a subrange even when `e` is given. Tests
// that need the enumeration type itself write the Ordinal out with 1 in that place.
Ty ordinal(Model& m, OrdinalKind kind, int64_t low, int64_t high, OrdRepr repr = OrdRepr::I32, EnumDef e = {}) {
  return m.make(ty_data::Ordinal{repr, low, high, kind, 0, e});
}

// Spells out the structure even when the type has a symbol: TNotifyEvent comes back as its
// "procedure(...)" text, not as its name.
std::string anonymous(Db& db, Ty t) {
  std::string out;
  write_anonymous_ty(db, t, out);
  return out;
}

// The counterpart of anonymous(): display_ty prefers the name of a type that has a symbol and adds
// its type arguments, as in "TList<Integer>".
std::string shown(Db& db, Ty t) {
  std::string out;
  display_ty(db, t, out);
  return out;
}

// Turns a panic into a string so that the message can be compared like other text. Only
// support::Panic is caught; another exception leaves the helper and fails the test. The text "no
// panic" stands for a normal return.
std::string panic_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const support::Panic& p) {
    return p.message;
  }
  return "no panic";
}

// Named types of a small System-like unit shared by the display tests.
struct Fixture {
  // Members are initialised in the order they are declared, so `m` has to come first and `u`
  // second: the initialisers below call named(), which uses both. Moving a type above them would
  // use a model or unit that is not constructed yet.
  Model m;
  testing::UnitDecl u = m.unit("U1");
  Ty integer = named(ordinal(m, OrdinalKind::Integer, -2147483648LL, 2147483647), "Integer");
  Ty character = named(ordinal(m, OrdinalKind::Char, 0, 255, OrdRepr::U8), "Char");
  Ty boolean = named(m.make(*boolean_ty_data(0)), "Boolean");
  Ty string = named(m.make(ty_data::String{StringKind::UnicodeString, 0, 0}), "string");
  // Left without a symbol on purpose of the cases below: an untyped parameter or file is
  // recognised by its data and shows no type name.
  Ty untyped = m.make(ty_data::Untyped{});
  Ty tobject = m.cls(u.sym, "TObject");
  Ty tcolor = m.enumeration(u.sym, "TColor", {"Red", "Green", "Blue"});

  // Links both ways: the symbol receives the type, and the type is then pointed back at the
  // symbol. The second step is what lets a display find the name; without it "Integer" would show
  // as its bounds.
  Ty named(Ty t, std::string_view name) {
    Sym s = m.add(u.sym, name, sym_kind::Type{}, t);
    m.db.modify_ty(t).sym = s;
    return t;
  }
};

TEST(AnonymousTy, Ordinals) {
  Fixture f;
  Db& db = f.m.db;
  // The subranges below carry this definition, which is how a bound such as 1 finds the constant
  // name Green.
  const EnumDef colors = ty::enum_def(db, f.tcolor);
  struct Case {
    Ty ty;
    const char* text;
  };
  // How a bound is written depends on the kind and, for integers, on the representation. The high
  // bound -1 shows as 18446744073709551615 under U64, where the same 64 bits are read as unsigned,
  // and as -1 under I64. Boolean ignores its bounds, so 5..9 still gives "False..True". Among
  // plain characters 126 is quoted as '~' and 127 becomes #127. The wide characters 0xE9 and 0x3A9
  // are expected as their UTF-8 bytes, and the surrogate 0xD800 as its decimal number, 55296.
  const Case cases[] = {
      {f.m.make(*boolean_ty_data(3)), "False..True"},
      {ordinal(f.m, OrdinalKind::Boolean, 5, 9), "False..True"},
      {ordinal(f.m, OrdinalKind::Char, 0, 'z'), "#0..'z'"},
      {ordinal(f.m, OrdinalKind::Char, ' ', '~'), "' '..'~'"},
      {ordinal(f.m, OrdinalKind::Char, 127, 255), "#127..#255"},
      // A quote is doubled, as it is written in source.
      {ordinal(f.m, OrdinalKind::Char, '\'', 'z'), "''''..'z'"},
      // Wide characters above 126 print as themselves when printable.
      {ordinal(f.m, OrdinalKind::WideChar, 0xE9, 0x3A9), "'\xC3\xA9'..'\xCE\xA9'"},
      // Not printable: soft hyphen (Cf), no-break space (Zs), DEL (Cc), a surrogate.
      {ordinal(f.m, OrdinalKind::WideChar, 0xAD, 0xA0), "#173..#160"},
      {ordinal(f.m, OrdinalKind::WideChar, 127, 0xD800), "#127..#55296"},
      {ordinal(f.m, OrdinalKind::Integer, -5, 10), "-5..10"},
      {ordinal(f.m, OrdinalKind::Integer, 0, -1, OrdRepr::U64), "0..18446744073709551615"},
      {ordinal(f.m, OrdinalKind::Integer, 0, -1, OrdRepr::I64), "0..-1"},
      {ordinal(f.m, OrdinalKind::Enumeration, 1, 2, OrdRepr::I32, colors), "Green..Blue"},
      {ordinal(f.m, OrdinalKind::Enumeration, 0, 0, OrdRepr::I32, colors), "Red..Red"},
      // A bound without a constant writes nothing at all.
      {ordinal(f.m, OrdinalKind::Enumeration, 1, 7, OrdRepr::I32, colors), ""},
      // The enumeration itself, anonymous.
      {f.m.make(ty_data::Ordinal{OrdRepr::I32, 0, 2, OrdinalKind::Enumeration, 1, colors}), "Red..Blue"},
  };
  // EXPECT_EQ records a failure and goes on, so one wrong row does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(anonymous(db, c.ty), c.text);
}

TEST(AnonymousTy, EnumerationBoundsSearchFromBothEnds) {
  Model m;
  auto u = m.unit("U");
  // Two constants share each value: low takes the first, high the last.
  EnumDef e = enum_def::create(m.db, EnumDefData{});
  // `e` is empty when TDup is declared, and the constants are added under TDup's symbol
  // afterwards. The subrange displayed at the end is built on the same `e` and so reaches their
  // names.
  Ty t = m.declare(u.sym, "TDup", ty_data::Ordinal{OrdRepr::I32, 0, 1, OrdinalKind::Enumeration, 1, e});
  int32_t values[] = {0, 0, 1, 1};
  const char* names[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 4; ++i)
    m.add(m.sym_of(t), names[i], sym_kind::Constant{utils::ConstValue::integer(values[i])}, t);
  // The result shows both search directions at once. Value 0 belongs to A and B, value 1 to C and
  // D; searching only from the front would give "A..C", and only from the back "B..D".
  EXPECT_EQ(anonymous(m.db, m.make(ty_data::Ordinal{OrdRepr::I32, 0, 1, OrdinalKind::Enumeration, 0, e})), "A..D");
}

TEST(AnonymousTy, Structures) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  // Neither subrange is given a name, so inside a set or an array it appears as its bounds, while
  // Integer and Char appear by name.
  const Ty sub = ordinal(m, OrdinalKind::Integer, 1, 3);
  const Ty char_sub = ordinal(m, OrdinalKind::Char, 'a', 'c', OrdRepr::U8);
  const Ty tfoo = m.cls(f.u.sym, "TFoo", f.tobject);
  struct Case {
    Ty ty;
    const char* text;
  };
  // A part that says nothing is left out: code page 0 gives plain "AnsiString" while 65001 is put
  // in parentheses, and a file of the untyped type is just "file". An array counts as open when
  // its index type is missing or is one of the database's open index types. An array of arrays is
  // written nested, not merged into one pair of brackets. An unresolved generic instance separates
  // its arguments with ", ", unlike the "," used for named types.
  const Case cases[] = {
      {m.make(ty_data::Real{RealKind::Single}), "Single"},
      {m.make(ty_data::Real{RealKind::Comp}), "Comp"},
      {m.make(ty_data::Set{f.tcolor}), "set of TColor"},
      {m.make(ty_data::Set{char_sub}), "set of 'a'..'c'"},
      {m.make(ty_data::Array{sub, f.character}), "array[1..3] of Char"},
      {m.make(ty_data::Array{char_sub, f.integer}), "array['a'..'c'] of Integer"},
      {m.make(ty_data::Array{Ty(), f.integer}), "array of Integer"},
      {m.make(ty_data::Array{db.open_index_type(OrdRepr::I32), f.integer}), "array of Integer"},
      {m.make(ty_data::Array{db.open_index_type(OrdRepr::I64), f.string}), "array of string"},
      {m.make(ty_data::Array{sub, m.make(ty_data::Array{sub, f.boolean})}), "array[1..3] of array[1..3] of Boolean"},
      {m.make(ty_data::String{StringKind::ShortString, 20, 0}), "string[20]"},
      {m.make(ty_data::String{StringKind::AnsiString, 0, 65001}), "AnsiString(65001)"},
      {m.make(ty_data::String{StringKind::AnsiString, 0, 0}), "AnsiString"},
      {m.make(ty_data::String{StringKind::WideString, 0, 0}), "WideString"},
      {m.make(ty_data::String{StringKind::UnicodeString, 0, 0}), "UnicodeString"},
      {m.make(ty_data::ClassRef{tfoo}), "class of TFoo"},
      {m.make(ty_data::Pointer{f.integer}), "^Integer"},
      {m.make(ty_data::Pointer{m.make(ty_data::Pointer{f.character})}), "^^Char"},
      {m.make(ty_data::File{f.integer}), "file of Integer"},
      {m.make(ty_data::File{f.untyped}), "file"},
      {m.make(ty_data::Text{}), "Text"},
      {m.make(ty_data::Variant{}), "Variant"},
      {m.make(ty_data::Error{}), ""},
      {f.untyped, ""},
      {m.make(ty_data::GenParam{0}), ""},
      {m.make(ty_data::GenInst{m.name("TDict"), type_args::create(db, {f.string, f.integer}), std::nullopt}),
       "TDict<string, Integer>"},
      {m.make(ty_data::GenInst{m.name("TLater"), TypeArgs(), std::nullopt}), "TLater"},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymous(db, c.ty), c.text);
}

TEST(AnonymousTy, ObjectKinds) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  const Ty tfoo = m.cls(f.u.sym, "TFoo", f.tobject);
  const Ty iintf = m.object(f.u.sym, "IInterface", ObjectKind::Interface);
  // Builds an object type without a symbol, so the text can only come from the kind, the ancestor
  // and the helper target. An empty ancestor drops the parentheses: a class gives "class" with
  // none and "class(TFoo)" with one.
  auto anon = [&](ObjectKind kind, Ty ancestor, Ty target = Ty()) {
    ObjectDefData d;
    d.kind = kind;
    d.ancestor = ancestor;
    d.helper_target = target;
    return m.make(ty_data::Object{TypeArgs(), object_def::create(db, std::move(d))});
  };
  EXPECT_EQ(anonymous(db, anon(ObjectKind::Class, Ty())), "class");
  EXPECT_EQ(anonymous(db, anon(ObjectKind::Class, tfoo)), "class(TFoo)");
  EXPECT_EQ(anonymous(db, anon(ObjectKind::Object, Ty())), "object");
  EXPECT_EQ(anonymous(db, anon(ObjectKind::Record, Ty())), "record");
  EXPECT_EQ(anonymous(db, anon(ObjectKind::Interface, iintf)), "interface(IInterface)");
  EXPECT_EQ(anonymous(db, anon(ObjectKind::DispInterface, Ty())), "dispinterface");
  EXPECT_EQ(anonymous(db, anon(ObjectKind::ClassHelper, Ty(), tfoo)), "class helper for TFoo");
  EXPECT_EQ(anonymous(db, anon(ObjectKind::RecordHelper, Ty(), f.integer)), "record helper for Integer");

  // A generic class whose ancestor is built from its own parameter: an
  // instance shows the ancestor instantiated with its type arguments.
  const Ty tlist = m.cls(f.u.sym, "TList", f.tobject, {"T"});
  const Ty t = sym::ty(db, sym::type_params(db, m.sym_of(tlist))[0]);
  const Ty tlist_of_t = m.instance(tlist, {t});
  // K exists only once TSorted has been created, so the class starts with TList<T> as a
  // provisional ancestor, which is replaced after K's type has been read.
  const Ty tsorted = m.cls(f.u.sym, "TSorted", tlist_of_t, {"K"});
  const Ty k = sym::ty(db, sym::type_params(db, m.sym_of(tsorted))[0]);
  // Point the ancestor at TSorted's own parameter K (index 0).
  db.modify_object_def(ty::object_def(db, tsorted)).ancestor = m.instance(tlist, {k});
  EXPECT_EQ(anonymous(db, tsorted), "class(TList<K>)");
  // The ancestor is stored as TList<K>. Displaying the instance puts its first argument, string,
  // in place of K, which gives "class(TList<string>)"; the definition itself keeps showing K.
  EXPECT_EQ(anonymous(db, m.instance(tsorted, {f.string})), "class(TList<string>)");
}

TEST(AnonymousTy, RoutinesAndMethodReferences) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  // Anonymous routine types carry their keyword; "of object" only there.
  EXPECT_EQ(anonymous(db, m.proc_type({{"Sender", f.tobject}}, Ty(), proc_directive::kOfObject)),
            "procedure(Sender: TObject) of object");
  // The keyword follows from the result type: Integer makes this a function, and the empty Ty() in
  // the next check makes it a procedure. An empty parameter list writes no parentheses.
  EXPECT_EQ(anonymous(db, m.proc_type({}, f.integer)), "function: Integer");
  EXPECT_EQ(anonymous(db, m.proc_type({}, Ty())), "procedure");
  // Each parameter covers one rule. An untyped one (B) stops after its name, a negative default
  // keeps its sign, the quote in It's is doubled, and a default whose value is an error (F) is
  // dropped together with its " = ".
  EXPECT_EQ(anonymous(db, m.proc_type({{"A", f.integer, ParamModifier::Const},
                                       {"B", f.untyped, ParamModifier::Var},
                                       {"C", f.string, ParamModifier::Out},
                                       {"D", f.integer, ParamModifier::None, utils::ConstValue::integer(-5)},
                                       {"E", f.string, ParamModifier::None, utils::ConstValue::string("It's")},
                                       {"F", f.boolean, ParamModifier::None, utils::ConstValue::error()}},
                                      f.boolean)),
            "function(const A: Integer; var B; out C: string; D: Integer = -5; E: string = 'It''s'; F: Boolean): "
            "Boolean");

  // A routine type declared by a Type symbol keeps the keyword.
  Sym tnotify = m.add(f.u.sym, "TNotifyEvent", sym_kind::Type{});
  Ty notify = m.proc_type({{"Sender", f.tobject}}, Ty(), proc_directive::kOfObject, tnotify);
  // The routine type was created with TNotifyEvent as its owner, and this gives the symbol its
  // type in return. The owner is a Type symbol and not a method, so the keyword and "of object"
  // stay in the structure.
  sym::set_ty(db, tnotify, notify);
  EXPECT_EQ(anonymous(db, notify), "procedure(Sender: TObject) of object");
  EXPECT_EQ(shown(db, notify), "TNotifyEvent");

  // A method's own type: no keyword and no "of object".
  Ty tfoo = m.cls(f.u.sym, "TFoo");
  // For a method the keyword and the name are written by the declaration around it, so its type
  // begins at the parameter list. Repeating the keyword there would give "function Add" followed
  // by a second "function".
  Sym add = m.method(m.sym_of(tfoo), "Add", MethodKind::Function, {{"A", f.integer}}, f.boolean);
  EXPECT_EQ(anonymous(db, sym::ty(db, add)), "(A: Integer): Boolean");

  // reference to: the signature of Invoke with its keyword.
  Ty tfunc = m.object(f.u.sym, "TFunc", ObjectKind::Interface, Ty(), {}, {}, object_flag::kMethodReference);
  // The displayed signature is read from the member named Invoke, so a method reference has to be
  // given that method before its structure is shown in full.
  m.method(m.sym_of(tfunc), "Invoke", MethodKind::Function, {{"Arg", f.integer}}, f.boolean);
  EXPECT_EQ(anonymous(db, tfunc), "reference to function(Arg: Integer): Boolean");
  Ty tproc = m.object(f.u.sym, "TProc", ObjectKind::Interface, Ty(), {}, {}, object_flag::kMethodReference);
  m.method(m.sym_of(tproc), "Invoke", MethodKind::Procedure, {});
  EXPECT_EQ(anonymous(db, tproc), "reference to procedure");
  // Without an Invoke member there is no signature to write: the text ends after "reference to ",
  // with the trailing space, and no panic is raised.
  Ty tempty = m.object(f.u.sym, "TEmpty", ObjectKind::Interface, Ty(), {}, {}, object_flag::kMethodReference);
  EXPECT_EQ(anonymous(db, tempty), "reference to ");

  // A generic method reference shows Invoke's types instantiated.
  Ty tgen = m.object(f.u.sym, "TGenFunc", ObjectKind::Interface, Ty(), {"T", "R"}, {}, object_flag::kMethodReference);
  const auto params = sym::type_params(db, m.sym_of(tgen));
  // The argument uses T and the result uses R. The instance with string and Integer therefore
  // replaces them by position, and "(Arg: T): R" becomes "(Arg: string): Integer".
  m.method(m.sym_of(tgen), "Invoke", MethodKind::Function, {{"Arg", sym::ty(db, params[0])}}, sym::ty(db, params[1]));
  EXPECT_EQ(anonymous(db, tgen), "reference to function(Arg: T): R");
  EXPECT_EQ(anonymous(db, m.instance(tgen, {f.string, f.integer})), "reference to function(Arg: string): Integer");
  // By name the reference is not expanded into its signature, and its arguments are joined by ","
  // without a space.
  EXPECT_EQ(shown(db, m.instance(tgen, {f.string, f.integer})), "TGenFunc<string,Integer>");
}

TEST(AnonymousTy, BrokenRecordsPanic) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  Ty tbad = m.object(f.u.sym, "TBad", ObjectKind::Interface, Ty(), {}, {}, object_flag::kMethodReference);
  // Invoke is given the type Integer, so the member is found but has no parameter list or result
  // to read. This panics, unlike a reference that has no Invoke at all.
  m.add(m.sym_of(tbad), "Invoke", sym_kind::Method{MethodKind::Procedure, Sym()}, f.integer);
  EXPECT_EQ(panic_message([&] { anonymous(db, tbad); }), "Expect proc type for Invoke method");

  Ty routine = m.proc_type({{"A", Ty()}});
  // The expected message contains the parameter's symbol number, which is known only after the
  // routine type has been created, so it is read back from the definition.
  Sym a = proc_def::data(db, ty::proc_def(db, routine)).params[0];
  EXPECT_EQ(panic_message([&] { anonymous(db, routine); }),
            fmt::format("Expect type of the symbol `A` Sym({})", a.value));

  // A type-argument offset beyond the list.
  Ty tinner = m.object(f.u.sym, "TInner", ObjectKind::Class, Ty(), {}, {f.integer});
  // The list holds one argument, so a start offset of 3 lies outside it.
  db.modify_object_def(ty::object_def(db, tinner)).type_arg_offset = 3;
  // Only the fact that a panic occurs is checked here; its wording is left open.
  EXPECT_NE(panic_message([&] { shown(db, tinner); }), "no panic");
}

TEST(NamedTy, TypeArguments) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  const Ty tlist = m.cls(f.u.sym, "TList", Ty(), {"T"});
  const Ty tpair = m.cls(f.u.sym, "TPair", Ty(), {"K", "V"});
  EXPECT_EQ(shown(db, tlist), "TList<T>");
  EXPECT_EQ(shown(db, m.instance(tlist, {f.integer})), "TList<Integer>");
  // The arguments are themselves shown by name, so the inner list keeps its own brackets, and ","
  // without a space is used at each depth.
  EXPECT_EQ(shown(db, m.instance(tpair, {f.string, m.instance(tlist, {f.integer})})), "TPair<string,TList<Integer>>");
  EXPECT_EQ(shown(db, f.tobject), "TObject");
  EXPECT_EQ(shown(db, f.tcolor), "TColor");
  EXPECT_EQ(shown(db, f.integer), "Integer");

  // A generic type nested in a generic class shows only its own arguments.
  const Ty touter = m.cls(f.u.sym, "TOuter", Ty(), {"T"});
  const Ty t = sym::ty(db, sym::type_params(db, m.sym_of(touter))[0]);
  // The last argument lists the type arguments TInner takes over from TOuter, here T, while Y is
  // its own. An instance has to supply both in that order.
  const Ty tinner = m.object(m.sym_of(touter), "TInner", ObjectKind::Class, Ty(), {"Y"}, {t});
  EXPECT_EQ(shown(db, tinner), "TInner<Y>");
  // Of the arguments {Integer, string}, the first fills TOuter's T and is skipped, which leaves
  // "TInner<string>".
  EXPECT_EQ(shown(db, m.instance(tinner, {f.integer, f.string})), "TInner<string>");
  // Nested but not generic itself: no brackets.
  const Ty tnode = m.object(m.sym_of(touter), "TNode", ObjectKind::Record, Ty(), {}, {t});
  EXPECT_EQ(shown(db, m.instance(tnode, {f.integer})), "TNode");

  // A named generic instance resolves through its definition.
  const Ty inst =
      ty::create(db, Sym(), ty_data::GenInst{m.name("TList"), type_args::create(db, {f.boolean}), {}}, f.u.ty);
  // This instance has no symbol and carries only the name TList and the unit type it was created
  // with; the definition is found from those. Setting the symbol afterwards must not change the
  // text.
  EXPECT_EQ(shown(db, inst), "TList<Boolean>");
  db.modify_ty(inst).sym = m.sym_of(tlist);
  EXPECT_EQ(shown(db, inst), "TList<Boolean>");
  // A generic array type keeps no arguments in its instances: they are
  // read off the instance's element, or taken as written.
  const Ty tarray = m.declare(f.u.sym, "TArray", ty_data::Array{Ty(), Ty()}, 1);
  const Ty elem = m.type_params(m.sym_of(tarray), {"T"})[0];
  // T can be created only after TArray has a symbol, so the element is filled in here. It has to
  // happen before the instances below are made, because their arguments are recovered from the
  // element type: an element of Integer gives "TArray<Integer>".
  std::get<ty_data::Array>(db.modify_ty(tarray).data).element = elem;
  EXPECT_EQ(shown(db, tarray), "TArray<T>");
  EXPECT_EQ(shown(db, m.instance(tarray, {f.integer})), "TArray<Integer>");
  EXPECT_EQ(shown(db, m.instance(tarray, {m.instance(tlist, {f.string})})), "TArray<TList<string>>");
  const Ty named =
      ty::create(db, m.sym_of(tarray), ty_data::GenInst{m.name("TArray"), type_args::create(db, {f.boolean}), {}}, f.u.ty);
  EXPECT_EQ(shown(db, named), "TArray<Boolean>");
  // One that cannot be resolved shows its symbol's name alone.
  const Sym pending = m.add(f.u.sym, "TPending", sym_kind::Type{});
  // TPending's symbol has no type and the instance is created with an empty Ty() in place of the
  // unit type, so no definition can be found. The Integer argument is then dropped from the text.
  const Ty lost =
      ty::create(db, pending, ty_data::GenInst{m.name("TPending"), type_args::create(db, {f.integer}), {}}, Ty());
  EXPECT_EQ(shown(db, lost), "TPending");
}

TEST(NamedTy, SpecialRoutineNames) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  const Sym foo = m.sym_of(m.cls(f.u.sym, "TFoo"));
  Sym op = m.method(foo, "&op_Addition", MethodKind::ClassOperator, {{"A", f.integer}}, f.integer);
  Sym ctor = m.method(foo, "Create@", MethodKind::ClassConstructor, {});
  Sym dtor = m.method(foo, "Destroy@", MethodKind::ClassDestructor, {});
  // The type of an operator method shows the stored name without its "&op_" prefix, giving
  // "Addition".
  EXPECT_EQ(shown(db, sym::ty(db, op)), "Addition");
  EXPECT_EQ(shown(db, sym::ty(db, ctor)), "Create");
  EXPECT_EQ(shown(db, sym::ty(db, dtor)), "Destroy");
  std::string name;
  // Asked through the symbol instead, the same operator appears under the name used to declare it,
  // so "&op_Addition" becomes "Add" here.
  write_sym_name(db, op, name);
  EXPECT_EQ(name, "Add");
}

// The default options leave out the container, the constraints and the accessors, so the expected
// texts below are the bare declaration. The symbol's own type is passed as the type of the detail.
std::string declared(Db& db, Sym s, uint8_t options = opt::kKeyword | opt::kName | opt::kTypeParams | opt::kDetail) {
  return SymDisplay{&db, s, sym::ty(db, s), options}.str();
}

TEST(SymDisplay, Declarations) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  const Sym u = f.u.sym;
  const Ty tfoo = m.cls(u, "TFoo", f.tobject);
  const Sym foo = m.sym_of(tfoo);
  struct Case {
    Sym sym;
    const char* text;
  };
  const Sym tname = m.add(u, "TName", sym_kind::Type{});
  sym::set_ty(db, tname, m.declare(u, "TName20", ty_data::String{StringKind::ShortString, 20, 0}));
  const Ty tutf8 = m.declare(u, "UTF8String", ty_data::String{StringKind::AnsiString, 0, 65001});
  const Ty tansi = m.declare(u, "AnsiString", ty_data::String{StringKind::AnsiString, 0, 0});
  const Ty tustr = m.declare(u, "UnicodeString", ty_data::String{StringKind::UnicodeString, 0, 0});
  // The declared length decides whether a short string is a plain built-in: 0 shows only "type
  // ShortString", while TName20 with 20 shows "string[20]".
  const Ty tshort = m.declare(u, "ShortString", ty_data::String{StringKind::ShortString, 0, 0});
  const Ty treal = m.declare(u, "Double", ty_data::Real{RealKind::Double});
  const Ty tptr = m.declare(u, "Pointer", ty_data::Pointer{f.untyped});
  const Ty tpint = m.declare(u, "PInteger", ty_data::Pointer{f.integer});
  const Ty tfile = m.declare(u, "File", ty_data::File{f.untyped});
  const Ty tvariant = m.declare(u, "Variant", ty_data::Variant{});
  const Ty ttext = m.declare(u, "Text", ty_data::Text{});
  const Ty terror = m.declare(u, "TGuid", ty_data::Error{});
  const Ty tbytes = m.declare(u, "TBytes", ty_data::Array{Ty(), f.integer});
  const Ty tsmall = m.declare(u, "TSmall", ty_data::Ordinal{OrdRepr::I8, 1, 3, OrdinalKind::Integer, 0, EnumDef()});
  // An alias shares the type of TFoo, whose own symbol is still TFoo. The display therefore writes
  // that name after " = " instead of repeating the class structure.
  const Sym talias = m.alias(u, "TAlias", tfoo);
  const Sym tnotify = m.add(u, "TNotifyEvent", sym_kind::Type{});
  sym::set_ty(db, tnotify, m.proc_type({{"Sender", f.tobject}}, Ty(), proc_directive::kOfObject, tnotify));
  const Ty tfunc = m.object(u, "TFunc", ObjectKind::Interface, Ty(), {"T"}, {}, object_flag::kMethodReference);
  const Ty tfunc_t = sym::ty(db, sym::type_params(db, m.sym_of(tfunc))[0]);
  m.method(m.sym_of(tfunc), "Invoke", MethodKind::Function, {{"Arg", tfunc_t}}, f.boolean);

  const Sym add =
      m.method(foo, "Add", MethodKind::Function,
               {{"A", f.integer}, {"B", f.string, ParamModifier::Const, utils::ConstValue::string("x")}}, f.boolean);
  const Sym cls_fn = m.method(foo, "Make", MethodKind::ClassFunction, {}, tfoo);
  const Sym ctor = m.method(foo, "Create", MethodKind::Constructor, {});
  const Sym op = m.method(foo, "&op_Implicit", MethodKind::ClassOperator, {{"A", f.integer}}, tfoo);
  const Sym items =
      m.indexed_property(foo, "Items", {{"I", f.integer}, {"Name", f.string, ParamModifier::Const}}, tfoo);
  // An indexed property with no parameters still writes "[]", which sets it apart from a plain
  // property such as Count.
  const Sym empty_index = m.indexed_property(foo, "Default", {}, f.integer);
  const Sym count = m.property(foo, "Count", f.integer);
  const Sym instance = m.property(foo, "Instance", tfoo, true);
  const Sym field = m.add(foo, "FCount", sym_kind::Field{false}, f.integer);
  const Sym class_field = m.add(foo, "FShared", sym_kind::Field{true}, f.integer);
  const Sym var = m.add(u, "X", sym_kind::Var{}, m.make(ty_data::Set{f.tcolor}));
  const Sym tvar = m.add(u, "TV", sym_kind::ThreadVar{}, f.integer);
  const Sym typed =
      m.add(u, "Primes", sym_kind::TypedConstant{},
            m.make(ty_data::Array{m.make(ty_data::Ordinal{OrdRepr::I32, 0, 2, OrdinalKind::Integer, 0, EnumDef()}),
                                  f.integer}));
  const Sym cmax = m.add(u, "MaxCount", sym_kind::Constant{utils::ConstValue::integer(10)}, f.integer);
  const Sym cpi =
      m.add(u, "Pi2", sym_kind::Constant{utils::ConstValue::extended(6.25)}, m.make(ty_data::Real{RealKind::Extended}));
  const Sym cstr = m.add(u, "Crlf", sym_kind::Constant{utils::ConstValue::string("\r\n")}, f.string);
  const Sym cenum = m.add(u, "Favourite", sym_kind::Constant{utils::ConstValue::integer(2)}, f.tcolor);
  const Sym rstr = m.add(u, "SHello", sym_kind::ResourceString{utils::ConstValue::string("Hello")}, f.string);
  const Sym label = m.add(u, "L1", sym_kind::Label{});
  const Sym error = m.add(u, "Bad", sym_kind::Error{}, f.integer);
  // Index 1 is B, declared const with the default 'x'. Shown on its own as a symbol it loses both
  // and reads "param B: string"; the modifier and the default appear only in the method's
  // signature.
  const Sym param = proc_def::data(db, ty::proc_def(db, sym::ty(db, add))).params[1];
  // Created directly under `add` and not listed in its signature, so the expected text of the
  // method does not change.
  const Sym untyped_param = sym::create(db, m.name("Buf"), sym_kind::Param{ParamModifier::Var, std::nullopt},
                                        Visibility::Public, 0, f.untyped, add);

  // A constant shows its value and not its type, and a value of an enumeration type is written as
  // a cast: Favourite is "TColor(2)", not "Blue". Control characters are written as hexadecimal
  // codes, so a carriage return and line feed become #$0D#$0A. A thread variable shows no type
  // while an ordinary variable does. For a Type symbol the structure follows " = " only where it
  // adds to the name: PInteger gives "^Integer", while Pointer, which points to the untyped type,
  // stays bare.
  const Case cases[] = {
      {add, "function Add(A: Integer; const B: string = 'x'): Boolean"},
      {cls_fn, "class function Make: TFoo"},
      {ctor, "constructor Create"},
      {op, "class operator Implicit(A: Integer): TFoo"},
      {items, "property Items[I: Integer; const Name: string]: TFoo"},
      {empty_index, "property Default[]: Integer"},
      // A property that is not indexed has no detail.
      {count, "property Count"},
      {instance, "class property Instance"},
      {field, "var FCount: Integer"},
      {class_field, "class var FShared: Integer"},
      {var, "var X: set of TColor"},
      {tvar, "threadvar TV"},
      {typed, "const Primes: array[0..2] of Integer"},
      {cmax, "const MaxCount = 10"},
      {cpi, "const Pi2 = 6.25"},
      {cstr, "const Crlf = #$0D#$0A"},
      {cenum, "const Favourite = TColor(2)"},
      {ty::members(db, f.tcolor)[0].value, "const Red = TColor(0)"},
      {rstr, "resourcestring SHello = 'Hello'"},
      {label, "label L1"},
      {error, "error Bad"},
      {param, "param B: string"},
      {untyped_param, "param Buf"},
      {f.u.sym, "unit U1"},
      // Declared types: their structure after " = ", nothing for the plain built-ins.
      {foo, "type TFoo = class(TObject)"},
      {m.sym_of(f.tcolor), "type TColor = (Red, Green, Blue)"},
      {tname, "type TName = TName20"},
      {m.sym_of(tutf8), "type UTF8String = AnsiString(65001)"},
      {m.sym_of(tansi), "type AnsiString"},
      {m.sym_of(tustr), "type UnicodeString"},
      {m.sym_of(tshort), "type ShortString"},
      {m.sym_of(treal), "type Double"},
      {m.sym_of(tptr), "type Pointer"},
      {m.sym_of(tpint), "type PInteger = ^Integer"},
      {m.sym_of(tfile), "type File"},
      {m.sym_of(tvariant), "type Variant"},
      {m.sym_of(ttext), "type Text"},
      {m.sym_of(terror), "type TGuid"},
      {m.sym_of(tbytes), "type TBytes = array of Integer"},
      {m.sym_of(tsmall), "type TSmall = 1..3"},
      {talias, "type TAlias = TFoo"},
      {tnotify, "type TNotifyEvent = procedure(Sender: TObject) of object"},
      {m.sym_of(tfunc), "type TFunc<T> = reference to function(Arg: T): Boolean"},
      {sym::type_params(db, m.sym_of(tfunc))[0], "type T"},
  };
  for (const auto& c : cases) EXPECT_EQ(declared(db, c.sym), c.text);

  // TName was given the type that TName20 declares, so the symbol reached through that type is
  // TName20. Its declaration shows the structure, where TName's shows only the other name.
  const Ty tname20 = sym::ty(db, tname);
  EXPECT_EQ(declared(db, m.sym_of(tname20)), "type TName20 = string[20]");
  // The detail alone, as outlines show it.
  EXPECT_EQ(declared(db, add, opt::kDetail), "(A: Integer; const B: string = 'x'): Boolean");
  // The detail brings its own ": ", so a caller can place it straight after the name. A symbol
  // without a detail, such as the thread variable, yields an empty string and no stray colon.
  EXPECT_EQ(declared(db, field, opt::kDetail), ": Integer");
  EXPECT_EQ(declared(db, tvar, opt::kDetail), "");
  // Without a detail type nothing follows the name.
  EXPECT_EQ((SymDisplay{&db, field, Ty(), 15}.str()), "var FCount");
}

// What a declaration writes that a value or a name alone would not say.
TEST(SymDisplay, DeclarationsAsWritten) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  const Sym u = f.u.sym;
  // set_unit_decl_text is called through MemoryDb, so the cast relies on the model's database
  // being one.
  auto& mem = static_cast<MemoryDb&>(db);
  const Ty tfoo = m.cls(u, "TFoo", f.tobject);
  const Sym foo = m.sym_of(tfoo);

  // Defaults: the text kept for them, else their value; a default whose
  // value could not be computed (a set) is shown by its text alone.
  const Sym get = m.method(foo, "Get", MethodKind::Procedure,
                           {{"Target", f.tobject, ParamModifier::Const, utils::ConstValue::int64(0)},
                            {"Color", f.tcolor, ParamModifier::None, utils::ConstValue::integer(2)},
                            {"Set", f.integer, ParamModifier::None, utils::ConstValue::error()},
                            {"Count", f.integer, ParamModifier::None, utils::ConstValue::integer(16)}});
  const std::vector<Sym> params = proc_def::data(db, ty::proc_def(db, sym::ty(db, get))).params;
  // The kept text wins over the value: Target has the value 0 but shows "nil", and Color has 2 but
  // shows "TColor.Blue". Count gets no text on purpose, so its 16 comes from the value.
  mem.set_unit_decl_text(f.u.unit, params[0], DeclTextKind::DefaultValue, "nil");
  mem.set_unit_decl_text(f.u.unit, params[1], DeclTextKind::DefaultValue, "TColor.Blue");
  mem.set_unit_decl_text(f.u.unit, params[2], DeclTextKind::DefaultValue, "[Red]");

  // An enumeration with values written for some of its constants.
  EnumDef e = enum_def::create(db, EnumDefData{});
  const Ty tside = m.declare(u, "TSide", ty_data::Ordinal{OrdRepr::I32, 1, 5, OrdinalKind::Enumeration, 1, e});
  // The flag, not the number, decides whether a value is written. sLeft and sRight carry it and
  // show "= 1" and "= 4"; sBack has the value 5 without the flag and shows its name alone.
  m.add(m.sym_of(tside), "sLeft", sym_kind::Constant{utils::ConstValue::integer(1)}, tside, sym_flag::kExplicitValue);
  m.add(m.sym_of(tside), "sRight", sym_kind::Constant{utils::ConstValue::integer(4)}, tside, sym_flag::kExplicitValue);
  m.add(m.sym_of(tside), "sBack", sym_kind::Constant{utils::ConstValue::integer(5)}, tside);
  // A subrange of it, declared.
  const Ty tnear = m.declare(u, "TNear", ty_data::Ordinal{OrdRepr::I32, 1, 4, OrdinalKind::Enumeration, 0, e});

  // Class modifiers, and an ancestor with the class's own name from another unit.
  const Ty tabstract = m.object(u, "TShape", ObjectKind::Class, f.tobject, {}, {}, object_flag::kAbstract);
  // The modifier stands between "class" and the ancestor. Only the class's own flag counts:
  // TCircle shows "sealed" and its abstract ancestor adds nothing.
  const Ty tsealed = m.object(u, "TCircle", ObjectKind::Class, tabstract, {}, {}, object_flag::kSealed);
  testing::UnitDecl other = m.unit("Other");
  const Ty other_foo = m.cls(other.sym, "TFoo", f.tobject);
  // The names differ only in case, so they count as equal and the ancestor is written with its
  // unit, "Other.TFoo". Without the unit the class would seem to descend from itself.
  const Ty tfoo_again = m.cls(u, "tfoo", other_foo);

  // Constraints: keywords and types, parameters of equal constraints grouped.
  const Sym make = m.method(foo, "Make", MethodKind::Function, {}, f.integer, 0, {"K", "V", "W", "X"});
  const std::span<const Sym> tparams = sym::type_params(db, make);
  // Replaces both the keyword bits and the type list of a parameter. std::get throws when the type
  // is not a GenParam, so only types of type parameters may be passed.
  auto constrain = [&](Sym p, uint8_t keywords, std::vector<Ty> types) {
    auto& gp = std::get<ty_data::GenParam>(db.modify_ty(sym::ty(db, p)).data);
    gp.keywords = keywords;
    gp.constraints = std::move(types);
  };
  namespace kw = ty_data::gen_param_keyword;
  constrain(tparams[0], kw::kClass | kw::kConstructor, {});
  constrain(tparams[1], kw::kClass | kw::kConstructor, {});
  // W is skipped on purpose: an unconstrained parameter between constrained ones has to end the
  // group of K and V and stand alone. X mixes a type with the constructor keyword, which is
  // written last.
  constrain(tparams[3], kw::kConstructor, {tfoo});

  // Accessors.
  const Sym width = m.property(foo, "Width", f.integer);
  mem.set_unit_decl_text(f.u.unit, width, DeclTextKind::ReadAccessor, "FWidth");
  mem.set_unit_decl_text(f.u.unit, width, DeclTextKind::WriteAccessor, "SetWidth");
  const Sym items = m.indexed_property(foo, "Items", {{"I", f.integer}}, f.string);
  // Items gets only a read accessor, so its text has to end after "read GetItem" with no "write"
  // part.
  mem.set_unit_decl_text(f.u.unit, items, DeclTextKind::ReadAccessor, "GetItem");

  const uint8_t decl = opt::kKeyword | opt::kName | opt::kTypeParams | opt::kDetail;
  struct Case {
    Sym sym;
    uint8_t options;
    const char* text;
  };
  // The same symbols appear with and without an extra option to show what the option alone adds.
  // Constraints also change the separators, from "<K,V,W,X>" to groups divided by "; ". Accessors
  // bring in the type of a plain property, which the basic options leave out: "property Width"
  // becomes "property Width: Integer read FWidth write SetWidth".
  const Case cases[] = {
      {get, decl, "procedure Get(const Target: TObject = nil; Color: TColor = TColor.Blue; Set: Integer = [Red]; "
                  "Count: Integer = 16)"},
      {m.sym_of(tside), decl, "type TSide = (sLeft = 1, sRight = 4, sBack)"},
      {m.sym_of(tnear), decl, "type TNear = sLeft..sRight"},
      {m.sym_of(tabstract), decl, "type TShape = class abstract(TObject)"},
      {m.sym_of(tsealed), decl, "type TCircle = class sealed(TShape)"},
      // Names compare without regard to case.
      {m.sym_of(tfoo_again), decl, "type tfoo = class(Other.TFoo)"},
      {foo, decl, "type TFoo = class(TObject)"},
      {make, decl, "function Make<K,V,W,X>: Integer"},
      {make, decl | opt::kConstraints, "function Make<K, V: class, constructor; W; X: TFoo, constructor>: Integer"},
      {width, decl, "property Width"},
      {width, decl | opt::kAccessors, "property Width: Integer read FWidth write SetWidth"},
      {items, decl | opt::kAccessors, "property Items[I: Integer]: string read GetItem"},
      // A property without accessors kept (a redeclaration) shows its type only.
      {m.property(foo, "Count", f.integer), decl | opt::kAccessors, "property Count: Integer"},
  };
  for (const Case& c : cases) EXPECT_EQ((SymDisplay{&db, c.sym, sym::ty(db, c.sym), c.options}.str()), c.text);
}

TEST(SymDisplay, PresetsAndQualification) {
  Fixture f;
  Model& m = f.m;
  Db& db = m.db;
  const Ty tbox = m.cls(f.u.sym, "TBox", Ty(), {"T"});
  const Sym box = m.sym_of(tbox);
  const Ty t = sym::ty(db, sym::type_params(db, box)[0]);
  // TItem takes over T from TBox and adds K and V. In a qualified name each level shows only its
  // own parameters, so the text is "TBox<T>.TItem<K,V>" and T is not repeated.
  const Ty titem = m.object(box, "TItem", ObjectKind::Class, Ty(), {"K", "V"}, {t});
  const Sym item = m.sym_of(titem);
  const Sym map = m.method(item, "Map", MethodKind::Function, {{"A", f.integer}}, f.integer, 0, {"U"});
  // The variable's parent is the method itself, which makes it the case where the routine is left
  // out of the prefix but the classes around it stay.
  const Sym local = m.add(map, "Tmp", sym_kind::Var{}, f.integer);
  const Sym param = proc_def::data(db, ty::proc_def(db, sym::ty(db, map))).params[0];

  EXPECT_EQ(fmt::format("{}", SymDisplay::name_with_type_params(db, map)), "Map<U>");
  EXPECT_EQ(fmt::format("{}", SymDisplay::qualified_name(db, map)), "TBox<T>.TItem<K,V>.Map<U>");
  EXPECT_EQ(fmt::format("{}", SymDisplay::full_name(db, map)), "U1.TBox<T>.TItem<K,V>.Map<U>");
  EXPECT_EQ(fmt::format("{}", SymDisplay::full_name(db, box)), "U1.TBox<T>");
  EXPECT_EQ(fmt::format("{}", SymDisplay::qualified_name(db, box)), "TBox<T>");
  EXPECT_EQ(fmt::format("{}", SymDisplay::full_name(db, f.u.sym)), "U1");
  // A routine does not qualify what it declares; parameters are never qualified.
  EXPECT_EQ(fmt::format("{}", SymDisplay::full_name(db, local)), "U1.TBox<T>.TItem<K,V>.Tmp");
  EXPECT_EQ(fmt::format("{}", SymDisplay::full_name(db, param)), "A");
  // Hover: keyword, container, name, type parameters and detail.
  EXPECT_EQ((SymDisplay{&db, map, sym::ty(db, map), 31}.str()),
            "function TBox<T>.TItem<K,V>.Map<U>(A: Integer): Integer");

  // The writer ends with "." so that a name can be appended directly. The unit is left out because
  // the last argument is false.
  std::string out;
  write_qualified_generic_name(db, local, out, false);
  EXPECT_EQ(out, "TBox<T>.TItem<K,V>.");
  // The writers append and do not replace, so the string has to be emptied between checks.
  out.clear();
  write_generic_name(db, item, out);
  EXPECT_EQ(out, "TItem<K,V>");
  out.clear();
  write_generic_name(db, local, out);
  EXPECT_EQ(out, "Tmp");
  // An existing but empty list writes its brackets alone.
  db.specify_sym_type_params(local, {});
  out.clear();
  write_type_params(db, local, out, "<", ">");
  // Shows that a missing list and an empty one differ: the same symbol wrote no brackets before
  // its list was set.
  EXPECT_EQ(out, "<>");
}

TEST(SymNames, KindKeywords) {
  Model m;
  auto u = m.unit("U");
  struct Case {
    SymKind kind;
    const char* keyword;
  };
  // Every alternative that KeywordOf handles has a row. Fields and properties appear twice because
  // the class flag changes their word, and each method kind has its own row, which pins the order
  // of the keyword table.
  const Case cases[] = {
      {sym_kind::Var{}, "var "},
      {sym_kind::Constant{}, "const "},
      {sym_kind::TypedConstant{}, "const "},
      {sym_kind::Field{false}, "var "},
      {sym_kind::Field{true}, "class var "},
      {sym_kind::Method{MethodKind::Procedure, Sym()}, "procedure "},
      {sym_kind::Method{MethodKind::Function, Sym()}, "function "},
      {sym_kind::Method{MethodKind::Constructor, Sym()}, "constructor "},
      {sym_kind::Method{MethodKind::Destructor, Sym()}, "destructor "},
      {sym_kind::Method{MethodKind::ClassProcedure, Sym()}, "class procedure "},
      {sym_kind::Method{MethodKind::ClassFunction, Sym()}, "class function "},
      {sym_kind::Method{MethodKind::ClassConstructor, Sym()}, "class constructor "},
      {sym_kind::Method{MethodKind::ClassDestructor, Sym()}, "class destructor "},
      {sym_kind::Method{MethodKind::ClassOperator, Sym()}, "class operator "},
      {sym_kind::Property{false, Sym()}, "property "},
      {sym_kind::Property{true, Sym()}, "class property "},
      {sym_kind::Type{}, "type "},
      {sym_kind::Param{}, "param "},
      {sym_kind::TypeParam{}, "type "},
      {sym_kind::ThreadVar{}, "threadvar "},
      {sym_kind::ResourceString{}, "resourcestring "},
      {sym_kind::Label{}, "label "},
      {sym_kind::Unit{}, "unit "},
      {sym_kind::Namespace{}, "namespace "},
      {sym_kind::Error{}, "error "},
  };
  for (const auto& c : cases) {
    // A new symbol is made for each row with an empty type, since the keyword depends on the kind
    // alone.
    Sym s = sym::create(m.db, m.name("N"), c.kind, Visibility::Public, 0, Ty(), u.sym);
    std::string out;
    display_sym_kind_keyword(m.db, s, out);
    EXPECT_EQ(out, c.keyword);
    // With only the keyword option set, SymDisplay must give the same text, including the trailing
    // space.
    EXPECT_EQ((SymDisplay{&m.db, s, Ty(), opt::kKeyword}.str()), c.keyword);
  }
}

}  // namespace
}  // namespace korvex::display
