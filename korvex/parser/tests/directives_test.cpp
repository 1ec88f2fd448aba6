/*
 * Runs small Pascal snippets through the parser's token reader and checks what comes out. A test
 * fills a Fixture, opens a text, and reads it through tokens() or directly through the parser. It
 * then compares the remaining tokens, the diagnostics, the compiler options or the log traces with
 * the expected ones. Directives take effect while the text is being read, so results are examined
 * after the reading step. The table tests build a fresh Fixture for each row, so defines, options
 * and diagnostics from one row cannot reach the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"
#include "support/log/log.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using ::testing::ElementsAre;

// Shared by the branch table and the $IFOPT table; the latter leaves defines empty and does not
// read it.
struct CondCase {
  std::string text;
  // Symbols defined before the text is opened. Case does not matter: with {"a"}, {$IFNDEF A} is
  // false and the row expects "y".
  std::vector<std::string> defines;
  // The tokens that survive, joined by single spaces whatever the source spacing: "a (*$IFDEF A*)
  // b (*$ENDIF*) c" gives "a c". It is empty when nothing survives.
  std::string expected;
};

// At most one branch of a chain is read. With A and B both defined, the first row's text gives
// "x", because the true $ELSEIF comes after a branch already taken. A missing name makes both
// $IFDEF and $IFNDEF false, so each falls to its $ELSE. The two version rows pin CompilerVersion
// to at least 20 and below 40.
TEST(Conditionals, SelectTheRightBranches) {
  const std::vector<CondCase> cases = {
      {"{$IFDEF A}x{$ELSEIF Defined(B)}y{$ELSE}z{$ENDIF}", {"B"}, "y"},
      {"{$IFDEF A}x{$ELSEIF Defined(B)}y{$ELSE}z{$ENDIF}", {"A", "B"}, "x"},
      {"{$IFDEF A}x{$ELSEIF Defined(B)}y{$ELSE}z{$ENDIF}", {}, "z"},
      {"{$IFNDEF A}x{$ELSE}y{$ENDIF}", {}, "x"},
      {"{$IFNDEF A}x{$ELSE}y{$ENDIF}", {"a"}, "y"},
      // Nested inside an inactive region: stays inactive whatever A is, and
      // its $ENDIF restores the outer inactive state.
      {"{$IFDEF NO}{$IFDEF A}a{$ELSE}b{$ENDIF}c{$ENDIF}d", {"A"}, "d"},
      {"{$IFDEF NO}{$IFDEF A}a{$ELSE}b{$ENDIF}c{$ENDIF}d", {}, "d"},
      {"{$IFDEF A}{$IFDEF B}ab{$ELSE}a{$ENDIF}{$ELSE}n{$ENDIF}", {"A"}, "a"},
      {"{$IFDEF}x{$ELSE}y{$ENDIF}", {}, "y"},
      {"{$IFNDEF}x{$ELSE}y{$ENDIF}", {}, "y"},
      // $IF expressions fold to a constant; only True holds.
      {"{$IF Defined(X) and (CompilerVersion >= 20)}y{$ELSE}n{$IFEND}", {"x"}, "y"},
      {"{$IF Defined(X) and (CompilerVersion >= 40)}y{$ELSE}n{$IFEND}", {"x"}, "n"},
      {"{$IF Defined(X) and (CompilerVersion >= 20)}y{$ELSE}n{$IFEND}", {}, "n"},
      {"{$IF 1}y{$ELSE}n{$ENDIF}", {}, "n"},
      {"{$IF not Defined(X)}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$IF Declared(Foo.Bar)}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$IF Declared(Missing)}y{$ELSE}n{$ENDIF}", {}, "n"},
      {"{$IF SizeOf(Integer) = 4}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$IF (1 + 2) * 3 = 9}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$IF 'ab' = 'ab'}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$IF False}a{$ELSEIF True}b{$ELSEIF True}c{$ELSE}d{$IFEND}", {}, "b"},
      // An $ELSEIF inside an inactive region cannot switch it on.
      {"{$IFDEF NO}{$IF False}a{$ELSEIF True}b{$IFEND}{$ENDIF}c", {}, "c"},
      // Defines and undefines count in active text only, in any letter case.
      {"{$DEFINE Debug}{$IFDEF DEBUG}y{$ENDIF}", {}, "y"},
      {"{$IFDEF NO}{$DEFINE X}{$ENDIF}{$IFDEF X}y{$ENDIF}", {}, ""},
      {"{$DEFINE X}{$UNDEF x}{$IFDEF X}y{$ENDIF}", {}, ""},
      {"{$DEFINE}{$IFDEF}y{$ENDIF}z", {}, "z"},
      // The (*$ form and a directive between tokens.
      {"a (*$IFDEF A*) b (*$ENDIF*) c", {}, "a c"},
  };
  for (const CondCase& c : cases) {
    Fixture f;
    // Answers Declared(...) in the conditions: Foo.Bar is found, Missing is not.
    f.declared = {"Foo.Bar"};
    for (const auto& d : c.defines) f.options.conditional_defines.emplace_back(d);
    f.open_text(c.text);
    EXPECT_EQ(f.tokens(), c.expected) << c.text;
    // No row may report anything, not even {$IFDEF} or {$DEFINE} without a name, which are passed
    // over silently.
    EXPECT_TRUE(f.diagnostics().empty()) << c.text << ": " << (f.diagnostics().empty() ? "" : f.diagnostics()[0]);
  }
}

// A branch directive with no open conditional leaves the text around it active, so all four
// letters survive. The messages come in source order and name the directive without its argument:
// {$ELSEIF True} is reported as 'ELSEIF'.
TEST(Conditionals, StrayBranchDirectivesAreReportedAndChangeNothing) {
  Fixture f;
  f.open_text("a {$ELSE} b {$ENDIF} c {$ELSEIF True} d {$IFEND}");
  EXPECT_EQ(f.tokens(), "a b c d");
  EXPECT_THAT(f.diagnostics(), ElementsAre("E1030 Invalid compiler directive: 'ELSE'",
                                           "E1030 Invalid compiler directive: 'ENDIF'",
                                           "E1030 Invalid compiler directive: 'ELSEIF'",
                                           "E1030 Invalid compiler directive: 'IFEND'"));
}

// 5000 parentheses far exceed the limit of 256 levels. The condition then does not hold, so the
// $ELSE branch is read, and "c" shows that reading goes on normally after $ENDIF.
TEST(Conditionals, ConditionNestedTooDeeplyIsCutOff) {
  Fixture f;
  f.open_text("{$IF " + std::string(5000, '(') + "1" + std::string(5000, ')') + "}a{$ELSE}b{$ENDIF} c");
  EXPECT_EQ(f.tokens(), "b c");
  ASSERT_FALSE(f.diagnostics().empty());
  EXPECT_EQ(f.diagnostics()[0], "Nesting too deep (more than 256 levels)");
  // Allows one follow-up message besides the nesting error, but not one for each abandoned level.
  EXPECT_LE(f.diagnostics().size(), 2u);
}

TEST(Conditionals, TracesShowLocationTextAndOutcome) {
  support::log::Capture log;
  Fixture f;
  f.open_text("{$IFDEF A}x{$ENDIF}\n{$DEFINE B}{$DEFINE}");
  f.tokens();
  EXPECT_TRUE(log.contains("Main.pas:1:1 `{$IFDEF A}` -> false"));
  EXPECT_TRUE(log.contains("Main.pas:2:1 Define symbol 'B'"));
  EXPECT_TRUE(log.contains("Main.pas:2:12 Ignore '{$DEFINE}'"));
}

struct OptionCase {
  std::string text;
  // Judges the options as they stand after the whole text, not at some point within it.
  std::function<bool(const CompilerOptions&)> check;
  // The exact messages in order; an empty list means the row must report nothing.
  std::vector<std::string> diagnostics;
};

// The rows rely on the defaults: align 8, min_enum_size 1 and scoped_enums off. A $POPOPT with
// nothing pushed is ignored without a message. A $PUSHOPT in inactive text saves nothing, so the
// later $POPOPT leaves SCOPEDENUMS on. {$A3} is ignored too, so {$A1}{$A3} ends with align 1.
TEST(Directives, SwitchesAndOptionStack) {
  const std::vector<OptionCase> cases = {
      {"{$SCOPEDENUMS ON}", [](const CompilerOptions& o) { return o.scoped_enums; }, {}},
      // Directives in text that is not compiled change nothing.
      {"{$IFDEF NEVER}{$SCOPEDENUMS ON}{$ENDIF}", [](const CompilerOptions& o) { return !o.scoped_enums; }, {}},
      {"{$IFDEF NEVER}{$A1}{$MINENUMSIZE 4}{$ENDIF}",
       [](const CompilerOptions& o) { return o.align == 8 && o.min_enum_size == 1; }, {}},
      {"{$PUSHOPT}{$SCOPEDENUMS ON}{$POPOPT}", [](const CompilerOptions& o) { return !o.scoped_enums; }, {}},
      {"{$SCOPEDENUMS ON}{$PUSHOPT}{$SCOPEDENUMS OFF}{$POPOPT}", [](const CompilerOptions& o) { return o.scoped_enums; }, {}},
      {"{$POPOPT}{$SCOPEDENUMS ON}", [](const CompilerOptions& o) { return o.scoped_enums; }, {}},
      {"{$IFDEF NEVER}{$PUSHOPT}{$ENDIF}{$SCOPEDENUMS ON}{$POPOPT}",
       [](const CompilerOptions& o) { return o.scoped_enums; }, {}},
      {"{$PUSHOPT}{$IFDEF NEVER}{$POPOPT}{$ENDIF}{$SCOPEDENUMS ON}",
       [](const CompilerOptions& o) { return o.scoped_enums; }, {}},
      {"{$A8,Z4}", [](const CompilerOptions& o) { return o.align == 8 && o.min_enum_size == 4; }, {}},
      {"{$A1}{$A3}", [](const CompilerOptions& o) { return o.align == 1; }, {}},
      {"{$PUSHOPT}{$A1,Z4}{$POPOPT}", [](const CompilerOptions& o) { return o.align == 8 && o.min_enum_size == 1; }, {}},
      {"{$BOGUS on}", [](const CompilerOptions&) { return true; }, {"E1030 Invalid compiler directive: 'BOGUS'"}},
      {"{$IFDEF NO}{$BOGUS}{$ENDIF}", [](const CompilerOptions&) { return true; }, {}},
      {"{$MESSAGE WARN 'careful'}{$MESSAGE 'plain'}", [](const CompilerOptions&) { return true; }, {"careful", "plain"}},
      {"{$IFDEF NO}{$MESSAGE ERROR 'no'}{$ENDIF}", [](const CompilerOptions&) { return true; }, {}},
      {"\n{$IFDEF X", [](const CompilerOptions&) { return true; },
       {"E2057 Unexpected end of file in comment started on line 2"}},
  };
  for (const OptionCase& c : cases) {
    Fixture f;
    f.open_text(c.text);
    // The result is dropped on purpose: the call is here to read the text to its end, so that its
    // directives have run before the checks below.
    f.tokens();
    EXPECT_TRUE(c.check(f.sema->compiler_options())) << c.text;
    EXPECT_EQ(f.diagnostics(), c.diagnostics) << c.text;
  }
}

// A short switch sees what the long name set: {$RANGECHECKS ON} makes R+ true. H+ holds by
// default, and Z+ holds after {$Z4}. A+, K+ and ALIGN 8 take the $ELSE branch without a
// diagnostic.
TEST(Directives, IfOpt) {
  const std::vector<CondCase> cases = {
      {"{$RANGECHECKS ON}{$IFOPT R+}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$RANGECHECKS ON}{$IFOPT R-}y{$ELSE}n{$ENDIF}", {}, "n"},
      {"{$IFOPT H+}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$Z4}{$IFOPT Z+}y{$ELSE}n{$ENDIF}", {}, "y"},
      {"{$IFOPT A+}y{$ELSE}n{$ENDIF}", {}, "n"},
      {"{$IFOPT K+}y{$ELSE}n{$ENDIF}", {}, "n"},
      {"{$IFOPT RANGECHECKS ON}y{$ELSE}n{$ENDIF}", {}, "n"},
      {"{$IFOPT ALIGN 8}y{$ELSE}n{$ENDIF}", {}, "n"},
  };
  for (const CondCase& c : cases) {
    Fixture f;
    f.open_text(c.text);
    EXPECT_EQ(f.tokens(), c.expected) << c.text;
    EXPECT_TRUE(f.diagnostics().empty()) << c.text;
  }
  // A malformed $IFOPT is reported once and counts as false, so "y" is dropped. It still opens a
  // conditional level; otherwise its $ENDIF would add a second message as a stray.
  for (std::string bad : {"{$IFOPT R8}y{$ENDIF}", "{$IFOPT BOGUS ON}y{$ENDIF}", "{$IFOPT FINITEFLOAT ON}y{$ENDIF}",
                          "{$IFOPT WARN X ON}y{$ENDIF}", "{$IFOPT RANGECHECKS}y{$ENDIF}"}) {
    Fixture f;
    f.open_text(bad);
    EXPECT_EQ(f.tokens(), "") << bad;
    EXPECT_THAT(f.diagnostics(), ElementsAre("E1030 Invalid compiler directive: 'IFOPT'")) << bad;
  }
}

// The inactive text splits into seven DisabledText tokens before the block comment: space, x,
// space, 'str', space, 12, space. The space before the line comment and the line end after it are
// two more. Comments and the closing directive keep their own kinds.
TEST(TokenStream, InactiveTextBecomesDisabledTextButCommentsStay) {
  Fixture f;
  f.open_text("{$IFDEF NO} x 'str' 12 { c } // l\n{$ENDIF}y", ParseMode::normal(true));
  Parser& p = *f.parser;
  p.read_first_token();
  while (!p.at(lexer::TokenKind::EndOfFile)) p.bump();
  // The loop stops at the end-of-file token without consuming it; this bump adds it to the tree as
  // the last event.
  p.bump();
  const syntax::SyntaxTree tree = *p.take_tree();
  std::vector<std::string> kinds;
  // No node was opened, so each event is a token; std::get would throw on a node event.
  for (const auto& e : tree.events()) kinds.push_back(lexer::debug_text(std::get<syntax::TokenEvent>(e).kind));
  EXPECT_THAT(kinds, ElementsAre("CompilerDirective(CompilerDirectiveToken(128))", "DisabledText", "DisabledText",
                                 "DisabledText", "DisabledText", "DisabledText", "DisabledText", "DisabledText",
                                 "BlockComment(BlockCommentToken(128))", "DisabledText", "LineComment", "DisabledText",
                                 "CompilerDirective(CompilerDirectiveToken(128))", "Ident", "EndOfFile"));
}

// A block is the run of /// lines directly before the token. A blank line breaks the run, so "///
// a\n\n/// b\n" leaves just "/// b\n". Indentation between the lines and their line ends, CRLF
// included, belong to the block, while indentation before the token does not.
TEST(TokenStream, DocumentationBlocks) {
  struct Case {
    std::string text;
    std::string block;  // the text the block covers
    // Text of the first real token; empty where the input holds nothing but comments.
    std::string token = "procedure";
  };
  const std::vector<Case> cases = {
      {"/// a\n  /// b\n\t/// c\nprocedure", "/// a\n  /// b\n\t/// c\n"},
      {"/// a\n\n/// b\nprocedure", "/// b\n"},
      {"/// a\n/// b", "/// a\n/// b", ""},
      {"/// a\n  x", "/// a\n", "x"},
      {"/// a\r\n/// b\r\n  procedure", "/// a\r\n/// b\r\n"},
      {"// not doc\nprocedure", ""},
      {"{$IFDEF NO}\n/// hidden\n{$ENDIF}procedure", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.open_text(c.text);
    f.parser->read_first_token();
    const Parser::DocBlock b = f.parser->doc_block();
    // Positions start at 1, so a start of 0 means that there is no block, and no range is read for
    // it.
    EXPECT_EQ(b.start == 0 ? std::string() : f.sema->range_text(b.start, b.len), c.block) << c.text;
    EXPECT_EQ(f.sema->range_text(f.parser->token().start, f.parser->token().len), c.token);
  }
}

// The expected side names the token kind, 'Semicolon', not its spelling. On the found side,
// keywords and punctuation are quoted, identifiers are quoted after the word "identifier", and
// literals are named by sort without their value. The word read counts as an identifier here.
TEST(TokenStream, FoundTextOfExpectedErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"end", "E2029 'Semicolon' expected but 'end' found"},
      {"Foo", "E2029 'Semicolon' expected but identifier 'Foo' found"},
      {"read", "E2029 'Semicolon' expected but identifier 'read' found"},
      {"12", "E2029 'Semicolon' expected but number found"},
      {"1.5", "E2029 'Semicolon' expected but real constant found"},
      {"'s'", "E2029 'Semicolon' expected but string constant found"},
      {"", "E2029 'Semicolon' expected but end-of-file found"},
      {",", "E2029 'Semicolon' expected but ',' found"},
  };
  for (const auto& [text, message] : cases) {
    Fixture f;
    f.open_text(text);
    f.parser->read_first_token();
    f.parser->expect(lexer::TokenKind::Semicolon);
    EXPECT_THAT(f.diagnostics(), ElementsAre(message)) << text;
  }
}

}  // namespace
}  // namespace korvex::parser
