// Statements: tree shapes of a full parse, and body skimming.

#include "korvex/parser/statement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/entry.h"
#include "korvex/parser/tests/expr_tree_render.h"
#include "korvex/parser/tests/fixture.h"
#include "korvex/parser/tests/test_grammar.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using TK = lexer::TokenKind;

// What one parse of a body leaves behind, kept as plain values so that a full and a skimmed parse
// of the same text can be compared field by field.
struct Result {
  std::string tree;  // node kinds only
  std::vector<std::string> diagnostics;
  bool at_end = false;
  std::string tokens;  // the tree's tokens, written back
};

// Reads text as a main block in a fresh fixture, with skim choosing whether the body may be passed
// over by matching ends. Whatever the block parser leaves unread is then bumped into the tree, so
// tokens can be held against the whole text even when the parse stopped early.
Result parse_block(const std::string& text, bool skim) {
  Fixture f;
  Parser& p = f.open_text(text, ParseMode::normal(true, skim));
  p.read_first_token();
  parse_main_block(p);
  Result r;
  // Must be read before the loop below, which runs to the end of the text in any case and would
  // make this true for a block that stopped too soon.
  r.at_end = p.at(TK::EndOfFile);
  while (!p.at(TK::EndOfFile)) p.bump();
  // The loop stops in front of EndOfFile; this bump puts that token into the tree as well, before
  // the tree is taken.
  p.bump();
  const auto tree = p.take_tree();
  r.tree = test_support::tree_shape(*tree);
  r.diagnostics = f.diagnostics();
  // Token starts count from 1, hence the - 1: in `begin x` the `x` has start 7 and is text[6].
  // Whitespace, comments and skipped conditional text are token events too, so a complete tree
  // gives the text back character for character.
  for (const auto& e : tree->events())
    if (const auto* t = std::get_if<syntax::TokenEvent>(&e)) r.tokens.append(text, t->start - 1, t->length);
  return r;
}

TEST(Statements, FullParseShapes) {
  struct Case {
    std::string text;
    std::string tree;
  };
  // Empty statements leave no node: `;;` gives a bare CompoundStmt, and `1, : ;` an arm holding
  // just its label. In `if a then if b then x else y` the ElseClause sits in the inner IfStmt,
  // since an else belongs to the nearest open if.
  const std::vector<Case> cases = {
      {"begin ;; end", "(CompoundStmt)"},
      {"begin x := 1; f end", "(CompoundStmt (AssignStmt (NameRef) (LiteralExpr)) (ExprStmt (NameRef)))"},
      {"begin if a then if b then x else y end",
       "(CompoundStmt (IfStmt (NameRef) (IfStmt (NameRef) (ExprStmt (NameRef)) (ElseClause (ExprStmt (NameRef))))))"},
      {"begin case x of 1, : ; 2..3: y else z end end",
       "(CompoundStmt (CaseStmt (NameRef) (CaseArm (LiteralExpr)) (CaseArm (LiteralExpr) (LiteralExpr) (ExprStmt "
       "(NameRef))) (CaseElse (ExprStmt (NameRef)))))"},
      {"begin for var i := 0 to 9 do ; for s in l do end",
       "(CompoundStmt (ForToStmt (LoopVarDecl) (LiteralExpr) (LiteralExpr)) (ForInStmt (NameRef) (NameRef)))"},
      {"begin try except end; try finally end end",
       "(CompoundStmt (TryExceptStmt (ExceptBlock)) (TryFinallyStmt (FinallyBlock)))"},
      {"begin try x except on E: Exception do ; else y end end",
       "(CompoundStmt (TryExceptStmt (ExprStmt (NameRef)) (ExceptBlock (NameRef) (ExceptElse (ExprStmt (NameRef))))))"},
      {"begin raise; raise E.Create('x') at ReturnAddress end",
       "(CompoundStmt (ReraiseStmt) (RaiseStmt (CallExpr (MemberAccess (NameRef) (NameRef)) (ArgumentList "
       "(LiteralExpr))) (RaiseAt (NameRef))))"},
      {"begin 10: x := 1; Lbl: goto 10 end",
       "(CompoundStmt (LabeledStmt (AssignStmt (NameRef) (LiteralExpr))) (LabeledStmt (GotoStmt)))"},
      {"begin with a, b do s; repeat x until y; while c do end",
       "(CompoundStmt (WithStmt (NameRef) (NameRef) (ExprStmt (NameRef))) (RepeatStmt (ExprStmt (NameRef)) (NameRef)) "
       "(WhileStmt (NameRef)))"},
      {"begin var a, b: Integer := 1; const C = 2 end",
       "(CompoundStmt (InlineVarStmt (TypeAnnotation (NameRef)) (LiteralExpr)) (InlineConstStmt (LiteralExpr)))"},
      {"asm mov eax, 1 @@l: end", "(AsmStmt)"},
  };
  for (const Case& c : cases) {
    const Result r = parse_block(c.text, false);
    EXPECT_EQ(r.tree, c.tree) << c.text;
    EXPECT_TRUE(r.diagnostics.empty()) << c.text << ": " << testing::PrintToString(r.diagnostics);
    EXPECT_TRUE(r.at_end) << c.text;
  }
}

// After `x` the list goes on only past a semicolon. `y` therefore ends it and is reported where
// `end` was due; ElementsAre also demands that no second message follows.
TEST(Statements, MissingSeparatorEndsTheList) {
  const Result r = parse_block("begin x y end", false);
  EXPECT_THAT(r.diagnostics, testing::ElementsAre("E2029 'End' expected but identifier 'y' found"));
}

// Each text has an `end` or `begin` that a plain count would get wrong or must pair with another
// opener: a member named `end` after a dot, case, try, record and asm, and a `begin` in a
// conditional branch that is not taken because X is undefined.
TEST(Statements, SkimmingMatchesBodiesToTheirEnd) {
  for (const std::string text : {"begin x.end := 1; end", "begin case a of 1: begin end; end; try x finally y end end",
                                 "begin r: record a: Integer; end; asm mov eax, [ebx] end end",
                                 "begin {$IFDEF X} begin {$ELSE} x {$ENDIF} end"}) {
    const Result r = parse_block(text, true);
    // A skimmed body has no statement nodes, so the bare CompoundStmt shows that the skim
    // succeeded and did not fall back to a full parse.
    EXPECT_EQ(r.tree, "(CompoundStmt)") << text;
    EXPECT_TRUE(r.at_end) << text;
    EXPECT_EQ(r.tokens, text);
    EXPECT_TRUE(r.diagnostics.empty()) << text << ": " << testing::PrintToString(r.diagnostics);
  }
}

TEST(Statements, FailedSkimGoesBackAndParsesTheBody) {
  // Bodies that run to the end of the text: the skim gives up there and the
  // parser reads the body again from the token after `begin`, with the
  // conditionals and defines it had there. The result is the full parse's:
  // same tree, same diagnostics, every token once.
  for (const std::string text :
       {"begin x := 1; if a then begin", "begin {$IFNDEF X} y {$DEFINE X}", "begin {$PUSHOPT} a; {$IF 1 = 1} b",
        "begin // tail\n x"}) {
    // The full parse serves as the yardstick. Take `{$IFNDEF X} y {$DEFINE X}`: the skim defines X
    // before it gives up, and if X stayed defined for the second reading, `y` would be excluded
    // and its ExprStmt would be lost.
    const Result full = parse_block(text, false);
    const Result skimmed = parse_block(text, true);
    EXPECT_EQ(skimmed.tree, full.tree) << text;
    EXPECT_EQ(skimmed.diagnostics, full.diagnostics) << text;
    // Tokens the skim had already put into the tree would appear twice here if going back did not
    // remove them.
    EXPECT_EQ(skimmed.tokens, text);
    EXPECT_TRUE(skimmed.at_end && full.at_end) << text;
  }
  // Spelled out once, so that the test does not rest on comparing two parses that could be wrong
  // in the same way.
  EXPECT_EQ(parse_block("begin x := 1; if a then begin", true).tree,
            "(CompoundStmt (AssignStmt (NameRef) (LiteralExpr)) (IfStmt (NameRef) (CompoundStmt)))");
}

TEST(Statements, SkimmedAndFullParsesDeclareTheSameSymbols) {
  const std::string text =
      "unit U; interface implementation\n"
      "initialization\n  begin x.end := 1; case a of 1: ; end; try except end; end;\n"
      "end.";
  std::vector<std::string> declared[2];
  // Pass 0 parses in full and pass 1 skims. Each has its own fixture, so the recorded calls of the
  // two do not mix.
  for (int skim = 0; skim < 2; ++skim) {
    Fixture f;
    f.open_text(text, ParseMode::normal(false, skim == 1));
    const auto payload = parse_catching_panics(*f.parser, SourceKind::Unit);
    EXPECT_FALSE(payload);
    for (const auto& c : f.sema->calls)
      if (c.rfind("declare_symbol", 0) == 0) declared[skim].push_back(c);
    EXPECT_TRUE(f.diagnostics().empty()) << testing::PrintToString(f.diagnostics());
  }
  EXPECT_EQ(declared[0], declared[1]);
}

}  // namespace
}  // namespace korvex::parser
