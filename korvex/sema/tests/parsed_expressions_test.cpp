// Expressions read by the real parser and typed by the analyser behind it:
// calls in routine bodies pick their overload, constants fold with the
// typing rules, and indexing and for-in loops find their element types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/sema/tests/parsed_world.h"

namespace korvex::sema::testing {
namespace {

using parser::KibitzMode;
using utils::ConstValue;

// The symbol the code-insight cursor lands on, and the name of its parent.
struct Hit {
  // Holds a marker in angle brackets instead of a name when nothing was found. No Pascal
  // identifier can look like that, so a failure cannot pass for a hit.
  std::string name;
  std::string parent;
};

Hit definition_at_cursor(ParsedWorld& w, const std::string& text) {
  types::Unit u = w.units.add_unit("P");
  auto payload = w.parse_program_at_cursor(u, text, KibitzMode::Definition);
  if (!payload || !payload->is_kibitz()) return {"<no stop>", ""};
  // Valid only after the parse above has stopped at the cursor, because that stop is what the
  // context describes.
  Sym found = w.sema().kibitz_context().sym;
  if (!found) return {"<none>", ""};
  Sym parent = types::sym::parent(w.db, found);
  return {w.name_of(found), parent ? w.name_of(parent) : "<none>"};
}

// Two result classes with a field of the same name: which one the cursor
// finds tells which overload a call chose.
const std::string kResultTypes =
    "program P;\n"
    "type\n"
    "  TA = class Tag: Integer; end;\n"
    "  TB = class Tag: Integer; end;\n"
    "  TProc = procedure(X: Integer);\n"
    "  TRef = reference to procedure(X: Integer);\n";

TEST(ParsedExpressions, CallsInRoutineBodiesChooseTheirOverload) {
  struct Case {
    const char* label;
    std::string decls;
    std::string expr;
    const char* owner;
  };
  // Program-level routines with empty bodies, in declaration order.
  auto routines = [](std::initializer_list<const char*> headings) {
    std::string out;
    for (const char* h : headings) out += std::string(h) + " begin end;\n";
    return out;
  };
  // Make(P0, ..., Pn-1: Integer): TA, and a call with n arguments.
  auto wide_make = [](int n) {
    // The parameters share one type, so wide_make(3) gives "function Make(P0, P1, P2: Integer):
    // TA; overload;".
    std::string params;
    for (int i = 0; i < n; ++i) params += (i ? ", P" : "P") + std::to_string(i);
    return "function Make(" + params + ": Integer): TA; overload;";
  };
  auto wide_call = [](int n) {
    // Writes one literal per parameter, so wide_call(3) gives "Make(1, 1, 1)" and matches the
    // count of wide_make(3) exactly.
    std::string args;
    for (int i = 0; i < n; ++i) args += i ? ", 1" : "1";
    return "Make(" + args + ")";
  };
  const std::string make_int_or_string =
      routines({"function Make(X: Integer): TA; overload;", "function Make(const S: string): TB; overload;"});
  // The owner column names the result class of the overload that must win. In the row with equal
  // scores, Make(1, 2) fits one parameter exactly and converts the other in both candidates, so
  // only declaration order decides. In the wide rows the one-parameter routine returns TB, so
  // reaching TA proves that the long parameter list was accepted.
  const std::vector<Case> cases = {
      {"an Integer argument", make_int_or_string, "Make(1)", "TA"},
      {"a string argument", make_int_or_string, "Make('ab')", "TB"},
      {"an older Integer overload beats a newer Double one",
       routines({"function Make(X: Integer): TA; overload;", "function Make(X: Double): TB; overload;"}), "Make(1)",
       "TA"},
      {"equal scores: the later declaration",
       routines({"function Make(X: Integer; Y: Double): TA; overload;",
                 "function Make(X: Double; Y: Integer): TB; overload;"}),
       "Make(1, 2)", "TB"},
      {"without parentheses: the parameterless overload",
       routines({"function Make(X: Integer): TB; overload;", "function Make: TA; overload;"}), "Make", "TA"},
      {"a routine passed to a procedural parameter",
       routines({"procedure Handler(X: Integer);", "function Make(P: TProc): TA; overload;",
                 "function Make(X: Integer): TB; overload;"}),
       "Make(Handler)", "TA"},
      {"a routine passed to a method-reference parameter",
       routines({"procedure Handler(X: Integer);", "function Make(P: TRef): TA; overload;",
                 "function Make(const S: string): TB; overload;"}),
       "Make(Handler)", "TA"},
      {"overloaded methods of a class",
       "type TMaker = class\n  function Make(X: Integer): TA; overload;\n"
       "  function Make(const S: string): TB; overload;\nend;\nvar M: TMaker;\n",
       "M.Make('ab')", "TB"},
      // Arity bounds are stored saturated at 255; the count must saturate
      // the same way or these routines could never be chosen.
      {"255 parameters", routines({"function Make(X: Integer): TB; overload;", wide_make(255).c_str()}),
       wide_call(255), "TA"},
      {"256 parameters", routines({"function Make(X: Integer): TB; overload;", wide_make(256).c_str()}),
       wide_call(256), "TA"},
      {"300 parameters", routines({"function Make(X: Integer): TB; overload;", wide_make(300).c_str()}),
       wide_call(300), "TA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new world for each case keeps the unit P and the Make routines of one program out of the
    // next.
    ParsedWorld w;
    // The call stands inside Run, after the declarations, so the whole overload set is known when
    // the body is read. The first case becomes "Make(1).Tag|", with the cursor right behind Tag.
    const Hit hit = definition_at_cursor(
        w, kResultTypes + c.decls + "procedure Run;\nbegin\n  " + c.expr + ".Tag|;\nend;\nbegin\nend.\n");
    EXPECT_EQ(hit.name, "Tag");
    // Tag exists in both result classes, so the name alone would also match after a wrong choice.
    // The parent is what tells them apart.
    EXPECT_EQ(hit.parent, c.owner);
  }
}

TEST(ParsedExpressions, IndexingAndForInFindTheElementType) {
  // TDerived declares nothing of its own, so both L[0] and the loop over L must go through its
  // ancestor TList. Tag is declared only in TItem, so it can be found only if the element type was
  // worked out. In the loop that type comes from GetEnumerator and then the Current property of
  // TEnum, as E has no written type.
  const std::string decls =
      "program P;\n"
      "type\n"
      "  TItem = class Tag: Integer; end;\n"
      "  TEnum = class\n"
      "    function GetCurrent: TItem;\n"
      "    property Current: TItem read GetCurrent;\n"
      "  end;\n"
      "  TList = class\n"
      "    function GetItem(I: Integer): TItem;\n"
      "    function GetEnumerator: TEnum;\n"
      "    property Items[I: Integer]: TItem read GetItem; default;\n"
      "  end;\n"
      "  TDerived = class(TList) end;\n"
      "var L: TDerived; A: array of TItem;\n"
      "procedure Run;\nbegin\n  ";
  struct Case {
    const char* label;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"the default property of an ancestor", "L[0].Tag|"},
      {"an array element", "A[0].Tag|"},
      {"a for-in loop over an enumerator", "for var E in L do E.Tag|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ParsedWorld w;
    const Hit hit = definition_at_cursor(w, decls + c.body + ";\nend;\nbegin\nend.\n");
    EXPECT_EQ(hit.name, "Tag");
    EXPECT_EQ(hit.parent, "TItem");
  }
}

TEST(ParsedExpressions, ConstantsFoldWithTheTypingRules) {
  ParsedWorld w;
  types::Unit u = w.units.add_unit("Main");
  // No payload means the head was read to its end without a stop or a panic, so the constants can
  // be examined afterwards.
  ASSERT_FALSE(w.parse_head(u, "Main.pas",
                            "unit Main;\ninterface\n"
                            "var D: Double; I: Integer;\n"
                            "const\n"
                            "  MinInt = -2147483648;\n"
                            "  Neg200 = -200;\n"
                            "  Neg128 = -128;\n"
                            "  Half = 7 / 2;\n"
                            "  IntVarHalf = I / 2;\n"
                            "  RealHalf = D / 2;\n"
                            "implementation\nend.\n",
                            parser::SourceKind::Unit));
  // The expected types are taken from the System unit's own table, so the comparison below is
  // between the same type handles the analyser uses.
  const BuiltinTypes& b = w.units.unit_builtin_types(w.system);
  using S = BuiltinSlot;
  struct Case {
    const char* name;
    ConstValue value;
    S slot;
  };
  const std::vector<Case> cases = {
      // Minus on the Cardinal 2147483648 keeps its 32 bits and its type.
      {"MinInt", ConstValue::integer(INT32_MIN), S::Cardinal},
      {"Neg200", ConstValue::integer(-200), S::SmallInt},
      {"Neg128", ConstValue::integer(-128), S::ShortInt},
      // `/` divides as reals; a real operand keeps its own type.
      {"Half", ConstValue::extended(3.5), S::Extended},
      {"IntVarHalf", ConstValue::error(), S::Extended},
      {"RealHalf", ConstValue::error(), S::Double},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sym s = w.own(u, c.name);
    ASSERT_TRUE(s);
    const ConstValue* v = types::sym::const_value(w.db, s);
    // A constant that could not be folded still stores an error value, so a null pointer here is a
    // different failure. Stopping now also protects the dereference that follows.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, c.value);
    EXPECT_EQ(types::sym::ty(w.db, s), b[c.slot]);
  }
}

}  // namespace
}  // namespace korvex::sema::testing
