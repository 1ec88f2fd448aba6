/*
 * Pins how the lexer cuts a text into tokens, with tables of inputs and expected streams and with
 * tests of its window. A table row goes through lex_all, which makes a new Lexer and reads in the
 * row's mode, and then through render, whose string is compared. The single tests mostly call
 * set_window and lex_token directly, to check where the cursor stops and which ranges are refused.
 * The last test feeds pseudo-random bytes to the modes and checks only that the tokens cover the
 * window without gaps.
 */
#include "korvex/lexer/lexer.h"

#include <gtest/gtest.h>

#include "korvex/lexer/tests/lex_helpers.h"
#include "support/error/panic.h"

namespace korvex::lexer {
namespace {

using testing::lex_all;
using testing::render;

struct Case {
  LexMode mode;
  // A view with its own length, so a text can hold a zero byte. Such a row needs the sv suffix on
  // both literals, since a plain literal would end at the first zero.
  std::string_view text;
  std::string_view expected;  // render() form
};

class LexTable : public ::testing::TestWithParam<Case> {};

TEST_P(LexTable, Tokens) {
  const Case& c = GetParam();
  EXPECT_EQ(render(lex_all(c.text, c.mode)), c.expected) << "input: " << c.text;
}

constexpr LexMode N = LexMode::Normal;
constexpr LexMode T = LexMode::TypeArguments;
constexpr LexMode C = LexMode::ControlChar;
constexpr LexMode A = LexMode::AsmBlock;
constexpr LexMode D = LexMode::DirectiveBody;

using namespace std::string_view_literals;

// The number in a string, comment or directive token is its packed flags: 128 for terminated, plus
// 1 for the multi-line or paren-star form. A dot after digits joins the number unless the next
// byte gives it another meaning: "1.;" starts with one float, while "1..2", "1.x" and "1.)" keep
// the integer 1 and start a new token at the dot. One or three quotes right before a line break
// open a multi-line string, and an equal run closes it, so a fourth quote after a closing '''
// begins another string.
const Case kNormal[] = {
    // Line ends and blanks.
    {N, "\r\n", "EndOfLine(CrLf):\r\n"},
    {N, "\n\r", "EndOfLine(Lf):\n EndOfLine(Cr):\r"},
    {N, "\r\r\n", "EndOfLine(Cr):\r EndOfLine(CrLf):\r\n"},
    {N, "\t\f\0 x"sv, "Whitespace:\t\f\0  Ident:x"sv},
    // Names.
    {N, "begin BEGIN BeGiN", "Begin:begin Whitespace:  Begin:BEGIN Whitespace:  Begin:BeGiN"},
    {N, "&begin", "EscapedIdent:&begin"},
    {N, "&&begin", "EscapedIdent:&&begin"},
    {N, "& x", "EscapedIdent:& Whitespace:  Ident:x"},
    {N, "begin1 beginx _begin", "Ident:begin1 Whitespace:  Ident:beginx Whitespace:  Ident:_begin"},
    {N, "Stra\xC3\x9F" "e:=1", "Ident:Stra\xC3\x9F" "e Assign::= IntegerLiteral:1"},
    {N, "\xC3\xA9t\xC3\xA9", "Ident:\xC3\xA9t\xC3\xA9"},
    {N, "read private", "Directive(Read):read Whitespace:  Directive(Private):private"},
    // Numbers.
    {N, "1..2", "IntegerLiteral:1 DotDot:.. IntegerLiteral:2"},
    {N, "1.5", "FloatLiteral:1.5"},
    {N, "1e", "FloatLiteral:1e"},
    {N, "1e+", "FloatLiteral:1e+"},
    {N, "1.5e3", "FloatLiteral:1.5e3"},
    {N, "2E-7_0", "FloatLiteral:2E-7_0"},
    {N, "1.x", "IntegerLiteral:1 Dot:. Ident:x"},
    {N, "1.e5", "IntegerLiteral:1 Dot:. Ident:e5"},
    {N, "1._", "IntegerLiteral:1 Dot:. Ident:_"},
    {N, "1.\xC3\xA9", "IntegerLiteral:1 Dot:. Ident:\xC3\xA9"},
    {N, "1.)", "IntegerLiteral:1 CloseBracket:.)"},
    {N, "1.", "FloatLiteral:1."},
    {N, "1. ", "FloatLiteral:1. Whitespace: "},
    {N, "1.;", "FloatLiteral:1. Semicolon:;"},
    {N, "1_000", "IntegerLiteral:1_000"},
    {N, "$FF_FF", "IntegerLiteral:$FF_FF"},
    {N, "%1010_0101", "IntegerLiteral:%1010_0101"},
    {N, "%102", "IntegerLiteral:%10 IntegerLiteral:2"},
    {N, "&777", "IntegerLiteral:&777"},
    {N, "&1", "IntegerLiteral:&1"},
    {N, "&1.5", "FloatLiteral:&1.5"},
    {N, "$ ", "IntegerLiteral:$ Whitespace: "},
    {N, "0FFh", "IntegerLiteral:0 Ident:FFh"},
    // Strings.
    {N, "'it''s'#13#$0A'x'^M", "StringLiteral(StringLiteralToken(128)):'it''s'#13#$0A'x'^M"},
    {N, "'abc\nx", "StringLiteral(StringLiteralToken(0)):'abc EndOfLine(Lf):\n Ident:x"},
    {N, "'abc", "StringLiteral(StringLiteralToken(0)):'abc"},
    {N, "''", "StringLiteral(StringLiteralToken(128)):''"},
    {N, "''\nx", "StringLiteral(StringLiteralToken(128)):'' EndOfLine(Lf):\n Ident:x"},
    {N, "'''\nline ''\n'''x", "StringLiteral(StringLiteralToken(129)):'''\nline ''\n''' Ident:x"},
    {N, "'''\r\nA\r\n''''", "StringLiteral(StringLiteralToken(129)):'''\r\nA\r\n''' StringLiteral(StringLiteralToken(0)):'"},
    {N, "'\nA'B", "StringLiteral(StringLiteralToken(129)):'\nA' Ident:B"},
    {N, "'''\nno end", "StringLiteral(StringLiteralToken(1)):'''\nno end"},
    {N, "'''' x", "StringLiteral(StringLiteralToken(128)):'''' Whitespace:  Ident:x"},
    {N, "#", "StringLiteral(StringLiteralToken(128)):#"},
    {N, "#$", "StringLiteral(StringLiteralToken(128)):#$"},
    {N, "#1_0#$f_f'a'", "StringLiteral(StringLiteralToken(128)):#1_0#$f_f'a'"},
    {N, "'a'^", "StringLiteral(StringLiteralToken(128)):'a'^"},
    {N, "'a'^\n", "StringLiteral(StringLiteralToken(128)):'a'^ EndOfLine(Lf):\n"},
    {N, "'a''", "StringLiteral(StringLiteralToken(0)):'a''"},
    // Punctuation.
    {N, "(.x.)", "OpenBracket:(. Ident:x CloseBracket:.)"},
    {N, ":=:<=<>< >=>", "Assign::= Colon:: LessThanOrEqual:<= NotEqual:<> LessThan:< Whitespace:  GreaterThanOrEqual:>= GreaterThan:>"},
    {N, ",;()[]+-*/=@^.", "Comma:, Semicolon:; OpenParen:( CloseParen:) OpenBracket:[ CloseBracket:] Plus:+ Minus:- Multiply:* Divide:/ Equal:= At:@ Caret:^ Dot:."},
    {N, "!?\\`|}~\x7f\"", "Illegal:! Illegal:? Illegal:\\ Illegal:` Illegal:| Illegal:} Illegal:~ Illegal:\x7f Illegal:\""},
    // Comments and directives.
    {N, "{$R+}", "CompilerDirective(CompilerDirectiveToken(128)):{$R+}"},
    {N, "(*$R+*)", "CompilerDirective(CompilerDirectiveToken(129)):(*$R+*)"},
    {N, "{ x", "BlockComment(BlockCommentToken(0)):{ x"},
    {N, "{$IFDEF X", "CompilerDirective(CompilerDirectiveToken(0)):{$IFDEF X"},
    {N, "(* x", "BlockComment(BlockCommentToken(1)):(* x"},
    {N, "(*)x*)", "BlockComment(BlockCommentToken(129)):(*)x*)"},
    {N, "{ (* }x*)", "BlockComment(BlockCommentToken(128)):{ (* } Ident:x Multiply:* CloseParen:)"},
    {N, "(* { *)", "BlockComment(BlockCommentToken(129)):(* { *)"},
    {N, "{a\n}b", "BlockComment(BlockCommentToken(128)):{a\n} Ident:b"},
    {N, "// c\r\nx", "LineComment:// c EndOfLine(CrLf):\r\n Ident:x"},
    {N, "/// doc\n", "DocComment:/// doc EndOfLine(Lf):\n"},
    {N, "//// no\n", "LineComment://// no EndOfLine(Lf):\n"},
    {N, "///", "DocComment:///"},
    {N, "//", "LineComment://"},
    {N, "a>=b", "Ident:a GreaterThanOrEqual:>= Ident:b"},
    // Comments inside directives: the first closer of the directive's own form ends it.
    {N, "{$IFDEF X (* c *)}y", "CompilerDirective(CompilerDirectiveToken(128)):{$IFDEF X (* c *)} Ident:y"},
    {N, "(*$IFDEF X {c} *)y", "CompilerDirective(CompilerDirectiveToken(129)):(*$IFDEF X {c} *) Ident:y"},
    {N, "{$DEFINE X // c}y", "CompilerDirective(CompilerDirectiveToken(128)):{$DEFINE X // c} Ident:y"},
    {N, "{$IFDEF X {c}}", "CompilerDirective(CompilerDirectiveToken(128)):{$IFDEF X {c} Illegal:}"},
    {N, "(*$*)", "CompilerDirective(CompilerDirectiveToken(129)):(*$*)"},
    {N, "{$", "CompilerDirective(CompilerDirectiveToken(0)):{$"},
    {N, "(*$", "CompilerDirective(CompilerDirectiveToken(1)):(*$"},
};
INSTANTIATE_TEST_SUITE_P(Normal, LexTable, ::testing::ValuesIn(kNormal));

// Rows for the modes other than Normal, with one Normal row to show that "^M" is a string only
// where control characters are expected. In AsmBlock mode a number keeps its trailing letters, so
// "0FFh" is one token here and two in kNormal, and "1.5" falls into three. DirectiveBody mode
// reads comment openers as plain characters, so "//" is two Divide tokens.
const Case kModes[] = {
    // Type arguments: ">" never joins "=".
    {T, "TList<T>=nil", "Ident:TList LessThan:< Ident:T GreaterThan:> Equal:= Nil:nil"},
    {T, ">=", "GreaterThan:> Equal:="},
    {T, "<=", "LessThanOrEqual:<="},
    // Control characters.
    {C, "^M", "StringLiteral(StringLiteralToken(128)):^M"},
    {C, "^M^J'x'#10", "StringLiteral(StringLiteralToken(128)):^M^J'x'#10"},
    {C, "^", "StringLiteral(StringLiteralToken(128)):^"},
    {C, "^\n", "StringLiteral(StringLiteralToken(128)):^ EndOfLine(Lf):\n"},
    {N, "^M", "Caret:^ Ident:M"},
    // Assembler blocks.
    {A, "@@loop:", "LabelId:@@loop Colon::"},
    {A, "@x@1_", "LabelId:@x@1_"},
    {A, "0FFh 101b 17o 10H", "IntegerLiteral:0FFh Whitespace:  IntegerLiteral:101b Whitespace:  IntegerLiteral:17o Whitespace:  IntegerLiteral:10H"},
    {A, "1b0fh 3ch 1e", "IntegerLiteral:1b0fh Whitespace:  IntegerLiteral:3ch Whitespace:  IntegerLiteral:1e"},
    {A, "1.5", "IntegerLiteral:1 Dot:. IntegerLiteral:5"},
    {A, "\"a\"\"b\"", "StringLiteral(StringLiteralToken(128)):\"a\"\"b\""},
    {A, "\"ab\nc", "StringLiteral(StringLiteralToken(0)):\"ab EndOfLine(Lf):\n Ident:c"},
    {A, "\"", "StringLiteral(StringLiteralToken(0)):\""},
    {A, "'s'", "StringLiteral(StringLiteralToken(128)):'s'"},
    // Directive bodies: no comments.
    {D, "{", "Illegal:{"},
    {D, "//", "Divide:/ Divide:/"},
    {D, "(*x*)", "OpenParen:( Multiply:* Ident:x Multiply:* CloseParen:)"},
    {D, "(.", "OpenBracket:(."},
    {D, "X {c} ", "Ident:X Whitespace:  Illegal:{ Ident:c Illegal:} Whitespace: "},
    {D, "X // c", "Ident:X Whitespace:  Divide:/ Divide:/ Whitespace:  Ident:c"},
    {D, "'a'#13", "StringLiteral(StringLiteralToken(128)):'a'#13"},
    {D, "Defined(X) and (CompilerVersion >= 20)", "Ident:Defined OpenParen:( Ident:X CloseParen:) Whitespace:  And:and Whitespace:  OpenParen:( Ident:CompilerVersion Whitespace:  GreaterThanOrEqual:>= Whitespace:  IntegerLiteral:20 CloseParen:)"},
};
INSTANTIATE_TEST_SUITE_P(Modes, LexTable, ::testing::ValuesIn(kModes));

TEST(Lexer, WindowEndsAreTheTextsEnd) {
  // A "." that ends the window is a decimal point, though more text follows.
  const std::string_view text = "x := 1.5; y := 1..2";
  Lexer lx(text);
  lx.set_window(5, 7);  // "1."
  EXPECT_EQ(lx.lex_token(), TokenKind::FloatLiteral);
  EXPECT_EQ(lx.position().cursor, 7u);
  EXPECT_TRUE(lx.is_exhausted());
  EXPECT_EQ(lx.lex_token(), TokenKind::NoToken);
  // A comment cut by the window is unterminated and stops at the window end.
  Lexer c("{ab} c");
  // The "}" sits at offset 3, just outside this window of bytes 0 to 2.
  c.set_window(0, 3);
  EXPECT_EQ(c.lex_token(), TokenKind::block_comment(false, false));
  EXPECT_EQ(c.position().cursor, 3u);
  EXPECT_EQ(c.position().window_end, 3u);
  // Positions are offsets into the whole text.
  Lexer p(text);
  // The window covers "1..2", so the first token ends at 16, not at 1, and source_length still
  // gives all 19 bytes rather than the 4 in the window.
  p.set_window(15, 19);
  EXPECT_EQ(p.lex_token(), TokenKind::IntegerLiteral);
  EXPECT_EQ(p.position().cursor, 16u);
  EXPECT_EQ(p.lex_token(), TokenKind::DotDot);
  EXPECT_EQ(p.source_length(), text.size());
}

TEST(Lexer, RescanInAnotherMode) {
  const std::string_view text = "A<B>=C";
  Lexer lx(text);
  lx.set_window(3, 6);
  EXPECT_EQ(lx.lex_token(LexMode::TypeArguments), TokenKind::GreaterThan);
  // Setting the window again is the rewind: the first call left the cursor at 4, after the ">".
  // Without it the second call would start at the "=".
  lx.set_window(3, 6);
  EXPECT_EQ(lx.lex_token(LexMode::Normal), TokenKind::GreaterThanOrEqual);
}

TEST(Lexer, WindowOutsideTheTextPanics) {
  Lexer lx("abc");
  try {
    // The end may equal the length but not pass it: 4 is refused for 3 bytes, while the empty
    // window from 3 to 3 below is accepted and exhausted at once.
    lx.set_window(2, 4);
    FAIL() << "no panic";
  } catch (const support::Panic& p) {
    // The whole message is compared, so rewording the assertion breaks this test.
    EXPECT_EQ(p.message, "assertion failed: range.start <= range.end && range.end <= self.text.len() as u32");
  }
  // The same lexer is used again after a caught panic, so a refused window must leave it usable.
  EXPECT_THROW(lx.set_window(3, 2), support::Panic);
  lx.set_window(3, 3);
  EXPECT_TRUE(lx.is_exhausted());
}

TEST(Lexer, EmptyTextHasNoTokens) {
  Lexer lx("");
  EXPECT_TRUE(lx.is_exhausted());
  EXPECT_EQ(lx.lex_token(), TokenKind::NoToken);
}

TEST(Lexer, LongQuoteRunsAreOrdinaryStrings) {
  // 65 quotes then a line break: too long an opener for a multi-line string.
  std::string text(65, '\'');
  text += "\nx";
  auto toks = lex_all(text);
  ASSERT_GE(toks.size(), 1u);
  EXPECT_FALSE(toks[0].kind.string_bits().is_multiline());
  // 63 quotes open one, closed by the next run of 63.
  std::string ok(63, '\'');
  ok += "\nbody\n" + std::string(63, '\'');
  toks = lex_all(ok);
  // A single token means that opener, body and closer were taken whole, 63 + 6 + 63 = 132 bytes.
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].kind, TokenKind::string_literal(true, true));
}

}  // namespace
}  // namespace korvex::lexer

namespace korvex::lexer {
namespace {

// Random texts over the bytes that start or end tokens: in every mode the
// tokens tile the text, each call makes progress, and a window cut anywhere
// is respected.
TEST(Lexer, RandomTextsTileInEveryMode) {
  // Bytes are drawn one by one, so \x80, \xC3 and \xBF also form broken UTF-8, which must still
  // give tokens that move the cursor forward.
  static constexpr char kAlphabet[] = "'#^{}()*$%&./\\\r\n\"@<>=:;,+-_[]09aeEbBhHfxX \t\x80\xC3\xBF!";
  // A constant seed gives the same texts on each run, so a failure repeats. It must not be 0,
  // because the xorshift steps below turn 0 into 0 again.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string text(next() % 48, ' ');
    // Less one for the literal's closing zero byte, which is not part of the alphabet.
    for (char& c : text) c = kAlphabet[next() % (sizeof(kAlphabet) - 1)];
    // Ranges from 0 to the full size: a text of 10 bytes has 11 possible cuts, the last of which
    // leaves it whole. A cut may fall inside a comment, a string or a UTF-8 sequence.
    const auto cut = static_cast<uint32_t>(text.empty() ? 0 : next() % (text.size() + 1));
    // Modes are cast from the numbers 0 to 4, so a further LexMode value is covered only if this
    // bound is raised.
    for (uint8_t m = 0; m <= 4; ++m) {
      Lexer lx(text);
      lx.set_window(0, cut);
      uint32_t at = 0;
      for (;;) {
        const TokenKind k = lx.lex_token(static_cast<LexMode>(m));
        const uint32_t pos = lx.position().cursor;
        if (k.kind == TokenKind::NoToken) break;
        // Strict progress also bounds the loop: with a cut of 5 it ends after at most 5 tokens,
        // and a call that consumes nothing stops the test instead of looping for ever.
        ASSERT_GT(pos, at) << "mode " << int(m) << " text " << ::testing::PrintToString(text);
        ASSERT_LE(pos, cut) << "mode " << int(m) << " text " << ::testing::PrintToString(text);
        at = pos;
      }
      // NoToken must come at the cut and not before it: token ends of 2, 3 and 5 tile a cut of 5,
      // while stopping at 3 fails.
      ASSERT_EQ(at, cut) << "mode " << int(m) << " text " << ::testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace korvex::lexer
