/*
 * Runs the declaration readers over short source texts and checks what they report. A Fixture
 * opens a parser on the text and records the parser's calls to the analyser as strings, in order;
 * the tests compare those strings, the diagnostics or the values a reader returns. Symbols appear
 * there by number, counted in declaration order, so an expected "add_loc 3" depends on the
 * declarations before it. Tests of a whole unit call parse_source_file and, for what follows the
 * interface, parse_implementation; single readers run once the parser has been moved to their
 * first token. Positions count bytes from 1, with an exclusive end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/parser/decl_records.h"
#include "korvex/parser/decl_sections.h"
#include "korvex/parser/entry.h"
#include "korvex/parser/params.h"
#include "korvex/parser/property.h"
#include "korvex/parser/routine_signature.h"
#include "korvex/parser/tests/fixture.h"
#include "korvex/parser/type_params.h"
#include "korvex/parser/unit_parser.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The calls of the declaration grammar, in order, without the unit's own.
std::vector<std::string> decl_calls(const RecordingSema& s) {
  std::vector<std::string> out;
  // No prefix in the list begins another one, so a call is copied at most once and the order of
  // the log is kept. The blank at the end of "add_loc 1 " matters: without it the location of
  // symbol 10 would be dropped together with the unit's.
  for (const auto& c : s.calls)
    for (std::string_view prefix : {"declare_symbol", "add_loc", "sym_set_flags", "set_sym_value", "set_decl_text"})
      if (c.rfind(prefix, 0) == 0 && c.find("add_loc 1 ") != 0) out.push_back(c);
  return out;
}

// Interface declarations of a unit; the unit symbol is 1, declarations
// count from 2.
struct DeclCase {
  // Goes into the failure messages only.
  std::string name;
  // Goes between kHead and the "implementation" line.
  std::string decls;
  // Exactly what decl_calls must return, in this order; calls of other kinds do not fail the case.
  std::vector<std::string> calls;
  // A case that leaves this out must parse without diagnostics.
  size_t diagnostics = 0;
};

// The first line takes 8 bytes and the second 10, so 18 bytes come before the declarations. The
// ranges in the table below shift if this text changes its length.
constexpr std::string_view kHead = "unit U;\ninterface\n";  // declarations start at position 19

// How the ranges come about: in "var X: Integer;" the X stands at 23 and the semicolon at 33, so
// the exclusive end is 34. Names in a list cannot share such a range, so each covers just itself,
// as 23..24 and 26..27 for "A, B". Documentation or attributes in front of a single name move the
// start of the range back but not the name, hence 25..41 with the name at 35.
TEST(DeclSections, DeclaredSymbolsAndRanges) {
  // The order of the calls for one symbol counts too. A single name gets its flags and deprecation
  // text before add_loc, while in "V, W" each name gets its location first and then the shared
  // hints. In 0x28 the bit 0x8 belongs to "deprecated", as other cases show, which leaves 0x20 for
  // "platform".
  const std::vector<DeclCase> cases = {
      {"one var through its semicolon", "var X: Integer;",
       {"declare_symbol X code=0 payload=0 attrs=0 doc=0", "add_loc 2 23..34 name 23+1"}},
      {"several names get their own ranges", "var A, B: T;",
       {"declare_symbol A code=0 payload=0 attrs=0 doc=0", "declare_symbol B code=0 payload=0 attrs=0 doc=0",
        "add_loc 2 23..24 name 23+1", "add_loc 3 26..27 name 26+1"}},
      {"documentation comment shared by every name", "/// D\nvar A, B: T;",
       {"declare_symbol A code=0 payload=0 attrs=0 doc=19", "declare_symbol B code=0 payload=0 attrs=0 doc=19",
        "add_loc 2 29..30 name 29+1", "add_loc 3 32..33 name 32+1"}},
      {"range from the documentation comment over the attributes", "const\n/// D\n[A] C = 1;",
       {"declare_symbol C code=2 payload=0 attrs=1 doc=25", "set_sym_value", "add_loc 2 25..41 name 35+1"}},
      {"range from the first attribute", "var [A] [B] X: T;",
       {"declare_symbol X code=0 payload=0 attrs=2 doc=0", "add_loc 2 23..36 name 31+1"}},
      {"threadvar and hints on both sides of the initializer", "threadvar X: T platform = 5 deprecated;",
       {"declare_symbol X code=1 payload=0 attrs=0 doc=0", "sym_set_flags 2 0x28", "add_loc 2 29..58 name 29+1"}},
      {"typed constant", "const P: Double = 6.28;",
       {"declare_symbol P code=3 payload=0 attrs=0 doc=0", "add_loc 2 25..42 name 25+1"}},
      {"resource string", "resourcestring S = 'x' deprecated 'use T';",
       {"declare_symbol S code=4 payload=0 attrs=0 doc=0", "set_sym_value", "sym_set_flags 2 0x8",
        "set_decl_text 2 deprecation use T", "add_loc 2 34..61 name 34+1"}},
      // The message is decoded; a later `deprecated` without one has none.
      {"deprecation messages", "const A = 1 deprecated 'it''s '#39'old'; B = 2 deprecated; var V, W: T deprecated 'v';",
       {"declare_symbol A code=2 payload=0 attrs=0 doc=0", "set_sym_value", "sym_set_flags 2 0x8",
        "set_decl_text 2 deprecation it's 'old", "add_loc 2 25..59 name 25+1",
        "declare_symbol B code=2 payload=0 attrs=0 doc=0", "set_sym_value", "sym_set_flags 3 0x8",
        "add_loc 3 60..77 name 60+1", "declare_symbol V code=0 payload=0 attrs=0 doc=0",
        "declare_symbol W code=0 payload=0 attrs=0 doc=0", "add_loc 4 82..83 name 82+1", "sym_set_flags 4 0x8",
        "set_decl_text 4 deprecation v", "add_loc 5 85..86 name 85+1", "sym_set_flags 5 0x8",
        "set_decl_text 5 deprecation v"}},
      {"deprecated type", "type T = record end deprecated 'use U';",
       {"declare_symbol T code=5 payload=0 attrs=0 doc=0", "sym_set_flags 2 0x8", "set_decl_text 2 deprecation use U",
        "add_loc 2 24..58 name 24+1"}},
      {"type with generic arity", "type TList<T> = record end;",
       {"declare_symbol TList code=5 payload=1 attrs=0 doc=0", "add_loc 2 24..46 name 24+5"}},
      {"trailing comma in a name list", "var A,: Integer;",
       {"declare_symbol A code=0 payload=0 attrs=0 doc=0", "add_loc 2 23..35 name 23+1"}},
      {"missing semicolon ends the range at the next token", "var X: Integer\nconst C = 1;",
       {"declare_symbol X code=0 payload=0 attrs=0 doc=0", "add_loc 2 23..34 name 23+1",
        "declare_symbol C code=2 payload=0 attrs=0 doc=0", "set_sym_value", "add_loc 3 40..46 name 40+1"},
       1},
      // The stray text after it is reported once and skipped.
      {"section ends at a token that starts no declaration", "var : Integer;", {}, 1},
      {"procedural type with a directive after its semicolon", "var V: procedure(A: Integer); cdecl; W: T;",
       {"declare_symbol V code=0 payload=0 attrs=0 doc=0", "add_loc 2 23..55 name 23+1",
        "declare_symbol W code=0 payload=0 attrs=0 doc=0", "add_loc 3 56..61 name 56+1"}},
      {"routine heading with directives", "procedure P(A: Integer); overload; stdcall;",
       {"declare_symbol P code=8 payload=0 attrs=0 doc=0", "add_loc 2 19..62 name 29+1"}},
      {"labels end one byte after the name", "label 10, Done;",
       {"declare_symbol 10 code=12 payload=0 attrs=0 doc=0", "add_loc 2 25..28 name 25+2",
        "declare_symbol Done code=12 payload=0 attrs=0 doc=0", "add_loc 3 29..34 name 29+4"}},
      {"exports declare nothing", "exports P1, P2 index 3 name 'Q' resident; exports P1,;", {}, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The closing lines complete the unit, so that the diagnostics counted below come from the
    // declarations.
    f.open_text(std::string(kHead) + c.decls + "\nimplementation\nend.");
    parse_source_file(*f.parser, SourceKind::Unit);
    EXPECT_THAT(decl_calls(*f.sema), ElementsAreArray(c.calls)) << c.name;
    EXPECT_EQ(f.diagnostics().size(), c.diagnostics) << c.name;
  }
}

// A completion parse stopping inside the value shows whether the name was
// declared before it: an untyped constant's value is read first (so
// `C = C + 1` means an outer C), a typed constant is declared first.
TEST(DeclSections, ConstantValueIsReadBeforeItsName) {
  // Both texts break off right after the "=", so whatever is in the log when the parse stops was
  // called before the value had been read.
  for (const auto& [decls, declared] : std::vector<std::pair<std::string, bool>>{{"const C = ", false},
                                                                                {"const C: Integer = ", true}}) {
    Fixture f;
    const std::string text = std::string(kHead) + decls;
    f.open_text(text, ParseMode::code_insight({KibitzMode::Completion, test_support::main_file(),
                                               static_cast<uint32_t>(text.size())}));
    const std::optional<ParsePayload> payload = parse_catching_panics(*f.parser, SourceKind::Unit);
    // A parse that did not stop at the cursor would prove nothing about the order.
    ASSERT_TRUE(payload && payload->is_kibitz()) << decls;
    bool seen = false;
    for (const auto& c : f.sema->calls) seen |= c.rfind("declare_symbol C", 0) == 0;
    EXPECT_EQ(seen, declared) << decls;
  }
}

// Every missing token is one E2029 and the declarations after it are still read.
TEST(DeclSections, MissingTokensReportOnceAndGoOn) {
  // Each text lacks one token, and the second column is how the diagnostic names it. The "var Y"
  // at the end is a probe for the recovery: in "label 10 var Y: T;" skipping ahead to the next
  // semicolon would swallow it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"const C 1; var Y: T;", "'Equal'"},
      {"type T Integer; var Y: T;", "'Equal'"},
      {"var X: T X2: T; var Y: T;", "'Semicolon'"},
      {"label 10 var Y: T;", "'Semicolon'"},
      {"function F: T cdecl var Y: T;", "'Semicolon'"},
  };
  for (const auto& [decls, expected] : cases) {
    Fixture f;
    f.open_text(std::string(kHead) + decls + "\nimplementation\nend.");
    parse_source_file(*f.parser, SourceKind::Unit);
    const auto d = f.diagnostics();
    // Has to be an ASSERT, since d[0] is read next.
    ASSERT_EQ(d.size(), 1u) << decls;
    EXPECT_NE(d[0].find(expected), std::string::npos) << decls << ": " << d[0];
    bool y = false;
    // The blank after Y keeps a longer name with the same start from counting.
    for (const auto& c : f.sema->calls) y |= c.rfind("declare_symbol Y ", 0) == 0;
    EXPECT_TRUE(y) << decls;
  }
}

// Reads one construct with `read` from the text after "unit U;".
template <typename Read>
auto read_after_head(Fixture& f, const std::string& text, Read read) {
  // The first semicolon is the one of "unit U;", and the bump behind the loop makes the first
  // token of the given text the current one, which is where the readers start. read_first_token
  // has to come before that, because at and bump work on a current token. Positions in the given
  // text start at 9.
  Parser& p = f.open_text("unit U; " + text);
  p.read_first_token();
  while (!p.at(lexer::TokenKind::Semicolon)) p.bump();
  p.bump();
  return read(p);
}

// The group "const A, B: Integer = 1" is flattened into two parameters that share modifier, type
// and default. C is written without a type, so its ty must differ from the one of D.
TEST(DeclSections, FormalParameters) {
  Fixture f;
  const auto params = read_after_head(f, "(const A, B: Integer = 1; var C; out D: string)", parse_formal_params);
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0].name.text.view(), "A");
  EXPECT_EQ(params[0].modifier, types::ParamModifier::Const);
  EXPECT_TRUE(params[0].default_value && params[1].default_value);
  EXPECT_EQ(params[0].ty, params[1].ty);
  EXPECT_EQ(params[2].modifier, types::ParamModifier::Var);
  EXPECT_FALSE(params[2].default_value);
  EXPECT_NE(params[2].ty, params[3].ty);
  EXPECT_EQ(params[3].modifier, types::ParamModifier::Out);
  EXPECT_TRUE(f.diagnostics().empty());
}

// Attributes belong to the name behind them, not to the group: in "[Ref] const A, B" A gets one
// and B none. They may stand on either side of the modifier. "(A B: T)" is reported once and
// yields A alone, so the stray B must not become a second parameter.
TEST(DeclSections, ParameterAttributesAndLooseLists) {
  struct Case {
    std::string text;
    // The length is the expected number of parameters as well, so an empty vector stands for an
    // empty list.
    std::vector<size_t> attrs;  // per name
    size_t diagnostics;
  };
  const std::vector<Case> cases = {
      {"([Ref] const A, B: TRec)", {1, 0}, 0},
      {"(const [Ref] A: TRec)", {1}, 0},
      {"([X] [Y] A, [Z] B)", {2, 1}, 0},
      {"(A, B)", {0, 0}, 0},
      {"(A;)", {0}, 0},
      {"()", {}, 0},
      {"(A B: T)", {0}, 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto params = read_after_head(f, c.text + ";", parse_formal_params);
    std::vector<size_t> attrs;
    for (const auto& prm : params) attrs.push_back(prm.attrs.size());
    EXPECT_EQ(attrs, c.attrs) << c.text;
    EXPECT_EQ(f.diagnostics().size(), c.diagnostics) << c.text;
  }
}

// The reader returns one entry per group, not per name: "K, V; T: ..." gives two groups, and
// type_param_count adds up their names, 2 + 1 = 3.
TEST(DeclSections, TypeParameters) {
  {
    Fixture f;
    const auto g = read_after_head(f, "<K, V; T: class, constructor>", parse_type_params);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].names.size(), 2u);
    EXPECT_FALSE(g[0].constraints);
    ASSERT_TRUE(g[1].constraints);
    // Source positions count from 1, which leaves 0 free to mean that the constraint was not
    // written.
    EXPECT_NE(g[1].constraints->class_pos, 0u);
    EXPECT_NE(g[1].constraints->constructor_pos, 0u);
    EXPECT_EQ(g[1].constraints->record_pos, 0u);
    EXPECT_TRUE(g[1].constraints->types.empty());
    EXPECT_EQ(type_param_count(g), 3u);
  }
  {
    // The inner list closes at the first ">", the parameters at the second,
    // and "=" after it is a token of its own.
    Fixture f;
    // read_after_head hands back only what the reader returned, so the lambda keeps the parser's
    // address for checks on the state left behind.
    Parser* parser = nullptr;
    const auto g = read_after_head(f, "<T: IComparable<T>>= x", [&](Parser& p) {
      parser = &p;
      return parse_type_params(p);
    });
    ASSERT_EQ(g.size(), 1u);
    ASSERT_TRUE(g[0].constraints);
    EXPECT_EQ(g[0].constraints->types.size(), 1u);
    EXPECT_TRUE(parser->at(lexer::TokenKind::Equal));
    // Two lists were opened, the parameters and the type arguments inside them, so both closings
    // must have been counted for the depth to be 0 again.
    EXPECT_EQ(parser->type_arg_depth(), 0u);
    EXPECT_EQ(parser->lex_mode(), lexer::LexMode::Normal);
    EXPECT_TRUE(f.diagnostics().empty());
  }
  {
    Fixture f;
    const auto g = read_after_head(f, "<[Attr] T: unmanaged>", parse_type_params);
    ASSERT_EQ(g.size(), 1u);
    // Attributes are kept per name, constraints per group.
    EXPECT_EQ(g[0].names[0].attrs.size(), 1u);
    EXPECT_NE(g[0].constraints->unmanaged_pos, 0u);
  }
  {
    Fixture f;
    Parser* parser = nullptr;
    read_after_head(f, "<T: 42>", [&](Parser& p) {
      parser = &p;
      return parse_type_params(p);
    });
    // The constraint reports the missing name; the list then its ">".
    ASSERT_EQ(f.diagnostics().size(), 2u);
    EXPECT_NE(f.diagnostics()[0].find("Identifier"), std::string::npos) << f.diagnostics()[0];
    // The depth has to be undone on the error path too, not just after a well-formed list.
    EXPECT_EQ(parser->type_arg_depth(), 0u);
  }
}

// Directives can stand behind a semicolon, so the reader has to find out whether one follows
// before it takes the semicolon. "; overload; stdcall; x" ends with kSemicolonTaken set, "
// overload; x" with the flag clear, and "; begin" takes nothing, since "begin" is no directive.
TEST(DeclSections, RoutineSignatures) {
  struct Case {
    std::string text;
    // "message 15" shows up as kDynamic, while "static" and "external" leave no bit here.
    uint16_t directives;
    // Calling conventions are kept apart from the directive bits, and a later one replaces an
    // earlier one: "cdecl; register" ends as Register.
    types::CallingConvention convention;
    uint8_t end_flags;
    // The bit 1u << 3 is the one of "deprecated", the same 0x8 as in the symbol flags above.
    uint16_t hints;
    // True for "()" as well: an empty list is told apart from no list.
    bool has_params;
  };
  using CC = types::CallingConvention;
  const std::vector<Case> cases = {
      {"; overload; stdcall; x", routine_bit::kOverload, CC::Stdcall, sig_end::kSemicolonTaken, 0, false},
      {" overload; x", routine_bit::kOverload, CC::Register, 0, 0, false},
      {"; begin", 0, CC::Register, 0, 0, false},
      {": Integer; cdecl; register; x", 0, CC::Register, sig_end::kSemicolonTaken, 0, false},
      {"; external 'kernel' name 'Q' delayed; x", 0, CC::Register, sig_end::kNoBody | sig_end::kSemicolonTaken, 0,
       false},
      {"; external name 'Q' dependency 'A', 'B'; x", 0, CC::Register,
       sig_end::kNoBody | sig_end::kSemicolonTaken, 0, false},
      {"(var Msg); message 15; x", routine_bit::kDynamic, CC::Register, sig_end::kSemicolonTaken, 0, true},
      {" of object; static; x", 0, CC::Register, sig_end::kSemicolonTaken, 0, false},
      {"(); deprecated 'use Q'; x", 0, CC::Register, sig_end::kSemicolonTaken, 1u << 3, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    Parser* parser = nullptr;
    const RoutineSignature sig = read_after_head(f, "P" + c.text, [&](Parser& p) {
      parser = &p;
      p.bump();  // the name
      return parse_signature(p, SignatureKind::Routine, 0);
    });
    EXPECT_EQ(sig.directives, c.directives) << c.text;
    EXPECT_EQ(sig.convention, c.convention) << c.text;
    EXPECT_EQ(sig.end_flags, c.end_flags) << c.text;
    EXPECT_EQ(sig.hints, c.hints) << c.text;
    EXPECT_EQ(sig.params.has_value(), c.has_params) << c.text;
    // GoogleTest evaluates the streamed values only when the check fails, so element 0 is not
    // touched while the list is empty.
    EXPECT_TRUE(f.diagnostics().empty()) << c.text << ": " << f.diagnostics()[0];
    // The ";" in front of `begin` stays for the caller.
    if (c.text == "; begin") {
      EXPECT_TRUE(parser->at(lexer::TokenKind::Semicolon));
    }
  }
}

// Each heading is followed by another one instead of a body, so the routines nest inside each
// other, 5000 deep against a limit of 256. Hitting the limit must be an ordinary diagnostic: a
// panic would come back as a payload from the catching entry points, whereas index 0 means that
// the parse ran to its end.
TEST(DeclSections, DeeplyNestedLocalRoutinesAreCutOff) {
  std::string text = "program P;\n";
  for (int i = 0; i < 5000; ++i) text += "procedure A; ";
  text += "begin end.";
  Fixture f;
  f.open_text(text);
  ASSERT_FALSE(parse_catching_panics(*f.parser, SourceKind::Program));
  ASSERT_EQ(parse_implementation_catching_panics(*f.parser, SourceKind::Program).index(), 0u);
  ASSERT_FALSE(f.diagnostics().empty());
  // Only the first message is pinned; what is reported after the cut-off is left open.
  EXPECT_EQ(f.diagnostics()[0], "Nesting too deep (more than 256 levels)");
}

// A routine without a body is marked pending, whether it stands in the interface like P or is
// declared "forward" like Q. R is marked as seen after its body has been read, so the scope and
// the declaration of L come before the mark.
TEST(DeclSections, RoutineBodiesInTheImplementation) {
  Fixture f;
  f.open_text("unit U;\ninterface\nprocedure P;\nimplementation\nprocedure Q; forward;\n"
              "procedure R; var L: Integer; begin end;\nend.");
  parse_source_file(*f.parser, SourceKind::Unit);
  parse_implementation(*f.parser, SourceKind::Unit);
  EXPECT_TRUE(f.diagnostics().empty()) << f.diagnostics()[0];
  std::vector<std::string> marks;
  // Where a call has no " payload", find returns npos and substr keeps the entire string.
  for (const auto& c : f.sema->calls)
    if (c.rfind("mark_body", 0) == 0 || c.rfind("declare_symbol", 0) == 0 || c.rfind("push_scope 4", 0) == 0)
      marks.push_back(c.substr(0, c.find(" payload")));
  EXPECT_THAT(marks, ElementsAre("declare_symbol P code=8", "mark_body_pending", "declare_symbol Q code=8",
                                 "mark_body_pending", "declare_symbol R code=8", "push_scope 4",
                                 "declare_symbol L code=0", "mark_body_seen"));
}

}  // namespace
}  // namespace korvex::parser

namespace korvex::parser {
namespace {

// The reader runs without a unit around it, so the property is symbol 1 here, not 2. A "default"
// behind the semicolon still belongs to the property: the first range, 9..39, covers all 30 bytes
// of its text. A property without a type, such as Tag, gets the flag 0x4. "index", "stored",
// "nodefault" and "readonly" leave none of the calls collected below.
TEST(DeclProperties, DeclarationsAndSpecifiers) {
  struct Case {
    std::string text;
    std::vector<std::string> calls;  // of the property, after declare_symbol
    std::string range;               // add_loc of the property, positions from 1
  };
  // "unit U; " is 8 bytes: the property starts at 9.
  const std::vector<Case> cases = {
      // Each accessor is kept as written.
      {"property P: T read F; default;", {"set_sym_type", "set_decl_text 1 read F", "set_default_property"},
       "add_loc 1 9..39 name 18+1"},
      {"property Tag;", {"sym_set_flags 1 0x4", "set_sym_type"}, "add_loc 1 9..22 name 18+3"},
      {"property Items[I: Integer; J: T]: TItem read GetItem; default;",
       {"set_array_property_type", "set_decl_text 1 read GetItem", "set_default_property"},
       "add_loc 1 9..71 name 18+5"},
      {"property Name: string read FName stored False nodefault;", {"set_sym_type", "set_decl_text 1 read FName"},
       "add_loc 1 9..65 name 18+4"},
      {"property Intf: IFoo read FIntf implements IFoo, IBar;",
       {"set_sym_type", "set_decl_text 1 read FIntf", "add_delegated_interface", "add_delegated_interface"},
       "add_loc 1 9..62 name 18+4"},
      {"property P: Integer index 3 read GetP write SetP;",
       {"set_sym_type", "set_decl_text 1 read GetP", "set_decl_text 1 write SetP"}, "add_loc 1 9..58 name 18+1"},
      {"property V: Integer read FRec.Items[0].Value readonly;",
       {"set_sym_type", "set_decl_text 1 read FRec.Items[0].Value"}, "add_loc 1 9..63 name 18+1"},
      // A comment inside is left out, a line break is one blank.
      {"property W: Integer write {the setter}\n  SetW;", {"set_sym_type", "set_decl_text 1 write SetW"},
       "add_loc 1 9..55 name 18+1"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The "end" behind the property must stay unread, which shows that the reader stops in the
    // right place.
    Parser& p = f.open_text("unit U; " + c.text + " end");
    p.read_first_token();
    while (!p.at(lexer::TokenKind::Property)) p.bump();
    // The last argument is the position of a leading "class"; 0 stands for none.
    parse_property_decl(p, TakenAttrs{}, nullptr, 0);
    EXPECT_TRUE(p.at(lexer::TokenKind::End)) << c.text;
    EXPECT_TRUE(f.diagnostics().empty()) << c.text << ": " << f.diagnostics()[0];
    std::vector<std::string> calls;
    std::string range;
    // Turns true at declare_symbol, so that setter calls made earlier stay out of the comparison.
    bool declared = false;
    for (const auto& call : f.sema->calls) {
      if (call.rfind("declare_symbol", 0) == 0) {
        EXPECT_EQ(call.substr(0, call.find(" attrs")), "declare_symbol " + c.text.substr(9, c.text.find_first_of(":;[ ", 9) - 9) + " code=9 payload=0");
        declared = true;
      } else if (call.rfind("add_loc 1 ", 0) == 0) {
        // A later call replaces an earlier one, so the last range recorded is the one compared.
        range = call;
      } else if (declared && (call.rfind("set_", 0) == 0 || call.rfind("sym_set_flags", 0) == 0 ||
                              call.rfind("add_delegated", 0) == 0)) {
        calls.push_back(call);
      }
    }
    EXPECT_EQ(calls, c.calls) << c.text;
    EXPECT_EQ(range, c.range) << c.text;
  }
}

TEST(DeclProperties, ClassPropertyAndMissingTokens) {
  Fixture f;
  Parser& p = f.open_text("unit U; class property P: T read F write end");
  p.read_first_token();
  while (!p.at(lexer::TokenKind::Class)) p.bump();
  // The caller reads "class" itself and passes on its position, which turns the payload of the
  // symbol from 0 into 1.
  const source::SourcePos class_start = p.token().start;
  p.bump();
  parse_property_decl(p, TakenAttrs{}, nullptr, class_start);
  // Recovery from the missing tokens must not eat the "end", which belongs to whatever encloses
  // the property.
  EXPECT_TRUE(p.at(lexer::TokenKind::End));
  // `write` without a name, then no ";": one E2029 each.
  EXPECT_EQ(f.diagnostics().size(), 2u);
  bool class_flag = false;
  for (const auto& c : f.sema->calls) class_flag |= c.rfind("declare_symbol P code=9 payload=1", 0) == 0;
  EXPECT_TRUE(class_flag);
}

}  // namespace
}  // namespace korvex::parser

#include "korvex/parser/entry.h"

namespace korvex::parser {
namespace {

// A completion parse with the cursor at the end of the text stops with the
// kind that fits where it stands.
TEST(DeclCompletion, CursorPositionsGiveTheirCompletionKind) {
  // The blank at the end puts the cursor behind a finished word: after "Integer " the hint
  // directives that may follow a type are wanted, not the rest of the type name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"var ", "Decl"},
      {"var X: Integer ", "TokenClass(HintDirective)"},
      {"procedure P(", "TokenClass(ParamModifier)"},
      {"type T<X: ", "TypeParamConstraint"},
      {"class ", "TokenClass(ClassMethod)"},
  };
  for (const auto& [decls, expected] : cases) {
    Fixture f;
    const std::string text = std::string(kHead) + decls;
    f.open_text(text, ParseMode::code_insight({KibitzMode::Completion, test_support::main_file(),
                                               static_cast<uint32_t>(text.size())}));
    const std::optional<ParsePayload> payload = parse_catching_panics(*f.parser, SourceKind::Unit);
    ASSERT_TRUE(payload && payload->is_kibitz()) << decls;
    // Compared as a prefix, so the text of the kind may go on after the expected part.
    EXPECT_EQ(debug_text(f.sema->kibitz_context().completion_kind).rfind(expected, 0), 0u)
        << decls << ": " << debug_text(f.sema->kibitz_context().completion_kind);
  }
}

}  // namespace
}  // namespace korvex::parser

#include "korvex/parser/tests/test_grammar.h"

namespace korvex::parser {
namespace {

// With a tree, every reader closes what it opened; attributes after the last
// variable of a section stay with the routine that follows.
TEST(DeclTree, SectionsAndDeclarationsBuildOneBalancedTree) {
  Fixture f;
  f.open_text("unit U;\ninterface\n[A] var X: Integer; [B]\nprocedure P(const [R] A: T; B: T);\n"
              "type TNode = class; TList<T: class> = record end;\nconst C = 1; R: T = (1, 2);\n"
              "resourcestring S = 'x';\nimplementation\nlabel 1;\nexports P;\nend.",
              ParseMode::normal(true));
  // Both calls work on the same parser and in this order; the second picks up at the
  // implementation and returns the finished tree.
  parse_source_file(*f.parser, SourceKind::Unit);
  const auto tree = parse_implementation(*f.parser, SourceKind::Unit);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(f.diagnostics().empty()) << f.diagnostics()[0];
  const std::vector<int> kinds = test_support::node_kinds(*tree);
  // The node kinds are given as plain numbers, so renumbering NodeKind breaks this list. Only
  // their presence is checked, not their order or count.
  for (int k : {26, 39, 28, 50, 113, 114, 23, 36, 42, 45, 24, 37, 75, 25, 38, 35, 51, 29, 49})
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), k), kinds.end()) << k;
  // The routine's range starts at its attribute [B].
  bool routine_from_attr = false;
  // X is symbol 2 and P symbol 3. "[A] var X: Integer; " takes 20 bytes from position 19 on, so
  // [B] stands at 39; a range that left the attribute out would start at "procedure", at 43.
  for (const auto& c : f.sema->calls) routine_from_attr |= c.rfind("add_loc 3 39..", 0) == 0;
  EXPECT_TRUE(routine_from_attr) << ::testing::PrintToString(f.sema->calls);
}

}  // namespace
}  // namespace korvex::parser
