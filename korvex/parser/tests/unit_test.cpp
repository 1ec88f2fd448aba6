/*
 * Checks how units, programs, libraries and packages are read as a whole, judged by the calls that
 * reach a recording analyser, the diagnostics and the tree. Parsing has two steps, first the head
 * and then the implementation. parse_whole runs both on one parser, while two_passes finishes the
 * head's parser and resumes from its saved output in a second one; both ways must give equal
 * results. Other tests cover malformed clauses and recovery, where a slip must not hide the
 * declarations after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"
#include "korvex/parser/tests/test_grammar.h"
#include "korvex/parser/unit_parser.h"
#include "support/log/log.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using test_support::node_kinds;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Head and body on one parser.
std::optional<syntax::SyntaxTree> parse_whole(Parser& p, SourceKind kind) {
  // The order is fixed: the head must be read first, since the implementation goes on from the
  // token where it stopped.
  parse_source_file(p, kind);
  return parse_implementation(p, kind);
}

// Looks for a recorded call that starts with prefix. rfind with position 0 compares at the start
// alone. `use_unit A` would also match a unit called `AB`, which is why some callers end the
// prefix with a space.
bool has_call(const RecordingSema& s, std::string_view prefix) {
  for (const auto& c : s.calls)
    if (c.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(Units, UnitWithAllSections) {
  Fixture f;
  f.open_text(
      "/// Doc.\nunit Foo.Bar platform deprecated 'x';\ninterface\nuses A, B.C;\nimplementation\nuses D;\n"
      "initialization\n  Init;\nfinalization\n  Done;\nend.\nglued unit text",
      ParseMode::normal(true));
  const auto tree = parse_whole(*f.parser, SourceKind::Unit);
  ASSERT_TRUE(tree);
  // The streamed message is evaluated only when the check fails, so indexing the first diagnostic
  // of an empty list does not happen.
  EXPECT_TRUE(f.diagnostics().empty()) << f.diagnostics()[0];
  // Node numbers in event order, so a node that is missing, extra or moved makes this fail.
  // Renumbering the node kinds means updating this list.
  EXPECT_THAT(node_kinds(*tree), ElementsAre(1, 19, 6, 20, 5, 10, 6, 10, 6, 21, 5, 10, 6, 31, 32, 148, 127, 33, 148, 127));
  const auto& calls = f.sema->calls;
  // The first three calls are pinned by index because their order matters: system units come in
  // before the main unit is declared, and flags are set on the unit once it exists. Offsets count
  // from 1. The documentation line takes 9 characters with its line end, so `unit` starts at 10
  // and `Foo.Bar` at 15 with length 7. The header's `;` is character 46, and its location ends one
  // past that, at 47.
  EXPECT_EQ(calls[0], "use_system_units");
  EXPECT_EQ(calls[1], "declare_main_unit 0 Foo.Bar doc=1+9");
  EXPECT_EQ(calls[2], "sym_set_flags 1 0x28");
  EXPECT_THAT(calls, Contains("use_unit B.C"));
  EXPECT_THAT(calls, Contains("use_unit D"));
  for (std::string loc : {"add_named_loc 29 'interface uses'", "add_named_loc 30 'interface uses' B.C",
                          "add_named_loc 29 'implementation uses'", "add_named_loc 31 ", "add_named_loc 32 ",
                          "add_named_loc 33 ", "add_named_loc 34 "})
    EXPECT_TRUE(has_call(*f.sema, loc)) << loc;
  // The header's location runs from the documentation block through ";".
  EXPECT_TRUE(has_call(*f.sema, "add_loc 1 1..47 name 15+7"));
  // Text after "end." is skipped text, without a diagnostic.
  int skipped = 0;
  for (const auto& e : tree->events())
    if (const auto* t = std::get_if<syntax::TokenEvent>(&e)) skipped += t->kind.kind == lexer::TokenKind::SkippedToken;
  // `glued`, `unit` and `text`: after the final dot even a keyword is just skipped text.
  EXPECT_EQ(skipped, 3);
}

struct DiagCase {
  std::string text;
  SourceKind kind;
  // The messages expected first. If any are given, further ones may follow them; an empty list
  // means that there must be none.
  std::vector<std::string> diagnostics;
  std::string call;  // a call that must have been made, if any
};

TEST(Units, ClausesAndTheirErrors) {
  // The kind of source decides what a clause may hold: `in 'file'` is accepted in a program's uses
  // and a package's contains, but in a unit it is an error after which Foo is still used. A comma
  // before the closing semicolon passes without a message, and a program may start with its bare
  // name. The call column shows that the rest of the clause took effect despite the error.
  const std::vector<DiagCase> cases = {
      {"unit U; interface uses A, B,; implementation end.", SourceKind::Unit, {}, "use_unit B"},
      {"unit U; interface uses A B; implementation end.", SourceKind::Unit,
       {"E2029 'Semicolon' expected but identifier 'B' found"}, "use_unit A"},
      {"unit U; interface uses Foo in 'sub\\Foo.pas'; implementation end.", SourceKind::Unit,
       {"E2029 'Semicolon' expected but 'in' found"}, "use_unit Foo"},
      {"program P(input, output); uses Foo in 'sub\\Foo.pas', Bar; begin end.", SourceKind::Program, {},
       "add_main_used_unit Foo in sub\\Foo.pas"},
      {"library L; uses X; begin end.", SourceKind::Library, {}, "add_main_used_unit X"},
      {"Prog; begin end.", SourceKind::Program, {}, "declare_main_unit 1 Prog"},
      {"program P; asm end.", SourceKind::Program, {}, "push_scope 5"},
      {"unit U; interface end.", SourceKind::Unit, {"E2029 'Implementation' expected but 'end' found"}, ""},
      {"unit U; interface implementation finalization X; end.", SourceKind::Unit,
       {"E2029 'Initialization' expected but 'finalization' found"}, "push_scope 5 finalization"},
      {"unit U; interface implementation begin X; end.", SourceKind::Unit, {}, "push_scope 5"},
      {"unit U interface implementation end.", SourceKind::Unit,
       {"E2029 'Semicolon' expected but 'interface' found"}, ""},
      {"package P;\nrequires rtl, vcl;\ncontains A in 'A.pas', B;\nend.", SourceKind::Package, {},
       "add_main_used_unit A in A.pas"},
      {"package P; requires rtl,; end.", SourceKind::Package, {}, "add_named_loc 28 rtl"},
      {"package P; end", SourceKind::Package, {"E2029 'Dot' expected but end-of-file found"}, "resolve_main_uses"},
  };
  for (const DiagCase& c : cases) {
    Fixture f;
    f.open_text(c.text);
    // Set before parsing starts, so that declarations are read by the small test grammar and do
    // not add effects of their own.
    f.parser->hooks().declarations = test_support::test_declarations;
    parse_whole(*f.parser, c.kind);
    // The first diagnostic; the declaration reader may add more after a missing ";".
    const auto d = f.diagnostics();
    // Cuts the reported list to the expected length: with one expected and three reported, the
    // first is compared. If fewer were reported, min keeps the range valid and the comparison
    // fails on length.
    EXPECT_EQ(std::vector<std::string>(d.begin(), d.begin() + std::min(d.size(), c.diagnostics.size())), c.diagnostics)
        << c.text;
    // With nothing expected the comparison above sets two empty lists side by side and cannot
    // fail, so this check is needed.
    if (c.diagnostics.empty()) {
      EXPECT_TRUE(d.empty()) << c.text << ": " << d[0];
    }
    if (!c.call.empty()) {
      EXPECT_TRUE(has_call(*f.sema, c.call)) << c.text << " lacks " << c.call;
    }
  }
}

// Everything seen from outside a parse, gathered the same way by one_pass and two_passes so that
// the fields can be compared directly.
struct PassResult {
  std::vector<std::string> calls;
  std::vector<std::string> diagnostics;
  std::optional<syntax::SyntaxTree> tree;
};

// The reference run: head and body on one parser with one analyser. The caller must have added
// /p/Main.pas to the fixture.
PassResult one_pass(Fixture& f, SourceKind kind) {
  Parser& p = f.open("/p/Main.pas", ParseMode::normal(true));
  p.hooks().declarations = test_support::test_declarations;
  PassResult r;
  r.tree = parse_whole(p, kind);
  r.calls = f.sema->calls;
  r.diagnostics = f.diagnostics();
  return r;
}

// Parses the head, closes that parser and resumes the body on a new one with a new analyser. Calls
// and diagnostics of the body are appended to those of the head, which gives the order a single
// run records.
PassResult two_passes(Fixture& f, SourceKind kind) {
  Parser& head = f.open("/p/Main.pas", ParseMode::normal(true));
  head.hooks().declarations = test_support::test_declarations;
  EXPECT_FALSE(parse_catching_panics(head, kind));
  PassResult r;
  r.calls = f.sema->calls;
  r.diagnostics = f.diagnostics();
  std::unique_ptr<RecordingSema> body_sema = f.sema->for_body();
  // Kept because ownership of the analyser moves into the body parser below. The pointer is good
  // as long as body lives, which covers the reads at the end.
  RecordingSema* body_state = body_sema.get();
  // Gives up the head parser; its output holds what the body needs to go on, and is moved on in
  // turn.
  ParseOutput saved = std::move(head).finish();
  Parser body = Parser::new_for_implementation(std::move(body_sema), std::move(saved));
  // The hook was set on the head parser, and body is a different one, so it is set again.
  body.hooks().declarations = test_support::test_declarations;
  ImplResult result = parse_implementation_catching_panics(body, kind);
  EXPECT_EQ(result.index(), 0u);
  // The first alternative is the tree. In the other case the tree stays empty and the caller's
  // ASSERT stops the comparison.
  if (result.index() == 0) r.tree = std::move(std::get<0>(result));
  r.calls.insert(r.calls.end(), body_state->calls.begin(), body_state->calls.end());
  for (auto& d : body_state->diagnostic_messages()) r.diagnostics.push_back(d);
  return r;
}

TEST(Units, HeadThenResumedBodyEqualsOneParse) {
  // Each case is the main file's text and its include files as path and content. The first sets a
  // define in the head and another in an include file, and the body's conditionals depend on both:
  // if either were lost, V or W would not be declared. It also changes a switch and leaves
  // comments right before the split.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
      {"/// Doc\nunit Main;\ninterface\nuses A;\n{$DEFINE INTF}\n// comment\nconst X = 1;\n{$I decls.inc}\n"
       "{$PUSHOPT}{$SCOPEDENUMS ON}\n/// before impl\nimplementation\nuses B;\n{$IFDEF INTF}var V = 2;{$ENDIF}\n"
       "{$IFDEF FROMINC}var W = 3;{$ENDIF}\n[Attr] const Z = 4;\ninitialization\n  Foo;\nend.\njunk",
       {{"/p/decls.inc", "const B = 2;\n{$DEFINE FromInc}\n"}}},
      // The head ends inside an include file; the body reads on there and
      // returns to the including file at its end.
      {"unit Main;\ninterface\nconst X = 1;\n{$I split.inc}\nvar After = 1;\nend.\n",
       {{"/p/split.inc", "const C = 3;\nimplementation\n{$DEFINE InInc}var InInc = 1;\n"}}},
      {"program Main;\nuses A in 'a.pas';\nconst P = 1;\nbegin\n  Go;\nend.", {}},
      {"package Main;\nrequires rtl;\ncontains U in 'U.pas';\nend.", {}},
  };
  for (const auto& [text, files] : cases) {
    // Tries all three kinds and keeps the one that matches the text. `program Main` under Unit
    // fails the first equation, and under Program all three hold. The leading `///` counts as a
    // unit because the first text opens with its documentation.
    for (const SourceKind kind : {SourceKind::Unit, SourceKind::Program, SourceKind::Package}) {
      const bool fits = (text.rfind("unit", 0) == 0 || text.rfind("///", 0) == 0) == (kind == SourceKind::Unit) &&
                        (text.rfind("program", 0) == 0) == (kind == SourceKind::Program) &&
                        (text.rfind("package", 0) == 0) == (kind == SourceKind::Package);
      if (!fits) continue;
      // Two fixtures with the same files, as a shared one would mix the calls of both runs.
      Fixture a, b;
      for (Fixture* f : {&a, &b}) {
        f->add("/p/Main.pas", text);
        for (const auto& [path, content] : files) f->add(path, content);
      }
      const PassResult whole = one_pass(a, kind);
      const PassResult split = two_passes(b, kind);
      EXPECT_EQ(split.calls, whole.calls) << text;
      EXPECT_EQ(split.diagnostics, whole.diagnostics) << text;
      // ASSERT, because both trees are dereferenced in the next check.
      ASSERT_TRUE(whole.tree && split.tree) << text;
      EXPECT_TRUE(*split.tree == *whole.tree) << text;
      // Two runs that recorded nothing would also be equal; this rules that out.
      EXPECT_GE(whole.calls.size(), 3u);
    }
  }
}

TEST(Units, BodyResumesWithDefinesSwitchesAndIncludeOfTheHead) {
  Fixture f;
  // The word `implementation` stands in the include file, so the head ends there. X is read from
  // the rest of that file and Y after the return to the main one, and Z appears only if the define
  // made in the include is still known.
  f.add("/p/Main.pas", "unit Main; interface {$I split.inc} var Y; {$IFDEF InInc} var Z; {$ENDIF} end.");
  f.add("/p/split.inc", "{$SCOPEDENUMS ON}{$DEFINE InInc} implementation var X;");
  PassResult r = two_passes(f, SourceKind::Unit);
  std::vector<std::string> declared;
  // `declare_symbol ` is 15 characters long, so index 15 is the first letter of the name, enough
  // for these one-letter names.
  for (const auto& c : r.calls)
    if (c.rfind("declare_symbol", 0) == 0) declared.push_back(c.substr(15, 1));
  EXPECT_THAT(declared, ElementsAre("X", "Y", "Z"));
  EXPECT_TRUE(r.diagnostics.empty());
}

// Half-typed code: the parse goes on at the next member, routine or part of
// the unit, so everything declared after the slip is still declared. Text
// that only looks alike (anonymous methods, a class without members) is
// read as before, without a diagnostic.
TEST(Units, RecoveryAtTheNextMemberRoutineOrSection) {
  // The pieces fit together around a slip. head leaves the class TFoo open after A, so text put
  // behind it lies in the class body. members closes the class and opens the implementation, so
  // text put behind that lies among the routines. tail adds Last, which shows that the parser got
  // that far.
  const std::string head = "unit U;\ninterface\ntype\n  TFoo = class\n    procedure A;\n";
  const std::string members = "    procedure B;\n  end;\nprocedure Later;\nimplementation\n";
  const std::string tail = "procedure Last;\nbegin\nend;\nend.\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> declared;  // in order, among the calls
    // Just the number of messages; their wording is left free.
    size_t diagnostics;
  };
  // A routine heading ends a body that is still open. In the case without its end, the last `end;`
  // closes the inner begin, so Open runs on to `procedure Last` and is ended there. `class
  // procedure TFoo.B` does the same, which is why B is listed twice. In the anonymous methods'
  // case the same keywords stand inside expressions and must not end the body; P is Open's local
  // variable.
  const Case cases[] = {
      {"stray text in a class body", head + "    @@ #\n" + members + tail, {"TFoo", "A", "B", "Later", "Last"}, 1},
      {"constref is a parameter modifier", head + "    procedure S(constref X: Integer);\n" + members + tail,
       {"TFoo", "A", "S", "B", "Later", "Last"}, 0},
      {"a parameter named constref", head + "    procedure S(constref: Integer);\n" + members + tail,
       {"TFoo", "A", "S", "B", "Later", "Last"}, 0},
      {"an unknown modifier", head + "    procedure S(weird X: Integer);\n" + members + tail,
       {"TFoo", "A", "S", "B", "Later", "Last"}, 3},
      {"a body without its end",
       head + members + "procedure Open;\nbegin\n  if True then begin\n    A;\nend;\n" + tail,
       {"TFoo", "A", "B", "Later", "Open", "Last"}, 2},
      // Neither the case nor the body has its end.
      {"a case statement without its end", head + members + "procedure Open;\nbegin\n  case 1 of\n    1: A;\n" + tail,
       {"TFoo", "A", "B", "Later", "Open", "Last"}, 3},
      {"an end too many", head + members + "procedure Open;\nbegin\nend;\nend;\n" + tail,
       {"TFoo", "A", "B", "Later", "Open", "Last"}, 1},
      {"a class method after an unterminated body",
       head + members + "procedure Open;\nbegin\n  A;\nclass procedure TFoo.B;\nbegin\nend;\n" + tail,
       {"TFoo", "A", "B", "Later", "Open", "B", "Last"}, 2},
      {"anonymous methods are no routine declarations",
       head + members + "procedure Open;\nvar P: TProc;\nbegin\n  P := procedure begin A; end;\n"
                        "  P := procedure(X: Integer) begin end;\n  Run(function: Integer begin end);\nend;\n" + tail,
       {"TFoo", "A", "B", "Later", "Open", "P", "Last"}, 0},
      {"a class without members", "unit U;\ninterface\ntype\n  TBase = class;\n  TFoo = class(TBase);\n"
                                  "procedure Later;\nimplementation\n" + tail,
       {"TBase", "TFoo", "Later", "Last"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The test grammar is not installed here, since it knows only const and var sections while
    // these texts need classes and routines.
    f.open_text(c.text, ParseMode::normal(true));
    ASSERT_TRUE(parse_whole(*f.parser, SourceKind::Unit));
    std::vector<std::string> declared;
    for (const std::string& call : f.sema->calls) {
      constexpr std::string_view kDeclare = "declare_symbol ";
      if (call.rfind(kDeclare, 0) != 0) continue;
      // Takes the word after the prefix: in `declare_symbol TFoo ...` the next space is at 19, and
      // 19 - 15 gives the 4 letters of TFoo.
      declared.push_back(call.substr(kDeclare.size(), call.find(' ', kDeclare.size()) - kDeclare.size()));
    }
    // The parameters the recording analyser declares are left out.
    std::erase_if(declared, [](const std::string& n) { return n == "X" || n == "constref"; });
    EXPECT_EQ(declared, c.declared);
    EXPECT_EQ(f.diagnostics().size(), c.diagnostics) << ::testing::PrintToString(f.diagnostics());
  }
}

}  // namespace
}  // namespace korvex::parser
