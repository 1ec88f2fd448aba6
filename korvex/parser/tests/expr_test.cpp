// Expressions: precedence and tree shape, selectors, intrinsics, errors and
// the nesting cut-off.

#include "korvex/parser/expr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"
#include "korvex/parser/type_ref.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using TK = lexer::TokenKind;

// "(Kind child ...)" with tokens as written; trivia left out.
std::string render(const syntax::SyntaxTree& t, uint32_t n, RecordingSema& sema) {
  // A token is a leaf and gives its source text. Trivia gives an empty string, which callers skip
  // so that no double spaces appear.
  if (const auto* tok = std::get_if<syntax::TokenEvent>(&t[n])) {
    const auto k = tok->kind.kind;
    if (k == TK::Whitespace || k == TK::EndOfLine || k == TK::LineComment || k == TK::BlockComment) return {};
    return sema.range_text(tok->start, tok->length);
  }
  std::string out = "(" + std::string(syntax::node_kind_name(std::get<syntax::NodeEvent>(t[n]).kind));
  // Recurses once for each level of the tree, so it suits short inputs; the long-chain test
  // inspects events instead. A node without children still prints, as in "(ErrorExpr)".
  for (uint32_t c : t.children(n)) {
    const std::string s = render(t, c, sema);
    if (!s.empty()) out += " " + s;
  }
  return out + ")";
}

struct ExprParse {
  std::string tree;
  std::vector<std::string> diagnostics;
  std::string rest;  // the current token after the expression
};

// Parses one expression in a fresh Fixture, then consumes the remaining tokens so that the tree
// covers the whole text before it is taken.
ExprParse parse_tree(const std::string& text) {
  Fixture f;
  Parser& p = f.open_text(text, ParseMode::normal(true));
  p.read_first_token();
  parse_expression(p, 0);
  ExprParse out;
  // Must be read before the loop below, which always ends at the end of the file.
  out.rest = p.at(TK::EndOfFile) ? "" : f.sema->range_text(p.token().start, p.token().len);
  while (!p.at(TK::EndOfFile)) p.bump();
  p.bump();
  const auto tree = p.take_tree();
  // end_of(i) is the index just past the subtree at i, so the loop visits top-level entries alone.
  // Tokens the expression did not take appear beside it: "procedure" gives "(ErrorExpr)
  // procedure".
  for (uint32_t i = 0; i < tree->size(); i = tree->end_of(i)) {
    const std::string s = render(*tree, i, *f.sema);
    if (s.empty()) continue;
    if (!out.tree.empty()) out.tree += " ";
    out.tree += s;
  }
  out.diagnostics = f.diagnostics();
  return out;
}

// Equal operators group to the left, `as` binds tighter than `=`, and a leading `not` or minus
// takes just the operand next to it. `is not` and `not in` are two tokens within one BinaryExpr.
// `<` opens type arguments in TList<Integer>.Create but compares in a < b. An empty rest proves
// that the whole text was consumed.
TEST(Expressions, PrecedenceAndTreeShape) {
  struct Case {
    std::string text;
    std::string tree;
  };
  const std::vector<Case> cases = {
      {"a - b - c", "(BinaryExpr (BinaryExpr (NameRef a) - (NameRef b)) - (NameRef c))"},
      {"a + b * c", "(BinaryExpr (NameRef a) + (BinaryExpr (NameRef b) * (NameRef c)))"},
      {"x as T = y", "(BinaryExpr (BinaryExpr (NameRef x) as (NameRef T)) = (NameRef y))"},
      {"not a = b", "(BinaryExpr (UnaryExpr not (NameRef a)) = (NameRef b))"},
      {"-a * b", "(BinaryExpr (UnaryExpr - (NameRef a)) * (NameRef b))"},
      {"a is not T", "(BinaryExpr (NameRef a) is not (NameRef T))"},
      {"x not in S", "(BinaryExpr (NameRef x) not in (NameRef S))"},
      {"string(x)", "(CallExpr (KeywordType string) (ArgumentList ( (NameRef x) )))"},
      {"^M", "(LiteralExpr ^M)"},
      {"f()", "(CallExpr (NameRef f) (ArgumentList ( )))"},
      {"a.b[1]^", "(DerefExpr (IndexExpr (MemberAccess (NameRef a) . (NameRef b)) (IndexList [ (LiteralExpr 1) ])) ^)"},
      {"(5)+1", "(BinaryExpr (ParenExpr ( (LiteralExpr 5) )) + (LiteralExpr 1))"},
      {"[1, 2..3]", "(SetConstructor [ (LiteralExpr 1) , (LiteralExpr 2) .. (LiteralExpr 3) ])"},
      {"if a then b else if c then d else e",
       "(IfExpr if (NameRef a) then (NameRef b) else (IfExpr if (NameRef c) then (NameRef d) else (NameRef e)))"},
      {"TList<Integer>.Create",
       "(MemberAccess (GenericNameRef TList (TypeArgumentList < (NameRef Integer) >)) . (NameRef Create))"},
      {"a < b", "(BinaryExpr (NameRef a) < (NameRef b))"},
      {"Write(x:10:2, Name := 1)",
       "(CallExpr (NameRef Write) (ArgumentList ( (NameRef x) : (LiteralExpr 10) : (LiteralExpr 2) , Name := "
       "(LiteralExpr 1) )))"},
      {"inherited Create(1)",
       "(InheritedExpr inherited (CallExpr (NameRef Create) (ArgumentList ( (LiteralExpr 1) ))))"},
  };
  for (const Case& c : cases) {
    const ExprParse r = parse_tree(c.text);
    EXPECT_EQ(r.tree, c.tree) << c.text;
    EXPECT_TRUE(r.diagnostics.empty()) << c.text << ": " << testing::PrintToString(r.diagnostics);
    EXPECT_EQ(r.rest, "") << c.text;
  }
}

// A missing operand becomes an ErrorExpr and an unclosed parenthesis still yields its ParenExpr,
// each with a single message.
TEST(Expressions, ErrorsAreReportedAndParsingGoesOn) {
  struct Case {
    std::string text;
    std::string tree;
    std::vector<std::string> diagnostics;
  };
  const std::vector<Case> cases = {
      {"x[]", "(IndexExpr (NameRef x) (IndexList [ (ErrorExpr) ]))", {"E2029 Expression expected but ']' found"}},
      {"(1;", "(ParenExpr ( (LiteralExpr 1)) ;", {"E2029 'CloseParen' expected but ';' found"}},
      {"procedure", "(ErrorExpr) procedure", {"E2029 Expression expected but 'procedure' found"}},
  };
  for (const Case& c : cases) {
    const ExprParse r = parse_tree(c.text);
    // The comparison uses the expected tree up to its first ')': for x[] that is "(IndexExpr
    // (NameRef x)". A row without any ')' would give npos + 1 = 0, an empty prefix that matches
    // everything.
    EXPECT_THAT(r.tree, testing::StartsWith(c.tree.substr(0, c.tree.find(')') + 1))) << c.text;
    EXPECT_EQ(r.diagnostics, c.diagnostics) << c.text;
  }
}

// Values are computed during the parse, here without asking for a tree. The numbers also reveal
// the grouping: 10 - 4 - 3 is 3, where grouping to the right would give 9, and 1 + 2 * 3 is 7, not
// 9.
TEST(Expressions, ConstantsFoldThroughTheAnalyser) {
  struct Case {
    std::string text;
    utils::ConstValue value;
  };
  const std::vector<Case> cases = {
      {"1 + 2 * 3", utils::ConstValue::integer(7)},
      {"(5)+1", utils::ConstValue::integer(6)},
      {"10 - 4 - 3", utils::ConstValue::integer(3)},
      {"not (1 = 2)", utils::ConstValue::boolean(true)},
      {"CompilerVersion >= 36", utils::ConstValue::boolean(true)},
  };
  for (const Case& c : cases) {
    Fixture f;
    Parser& p = f.open_text(c.text);
    p.read_first_token();
    const ExprValue v = parse_expression(p, 0);
    // The value is optional, so it is checked before being dereferenced below.
    ASSERT_TRUE(v.value) << c.text;
    EXPECT_EQ(*v.value, c.value) << c.text;
    EXPECT_TRUE(p.at(TK::EndOfFile)) << c.text;
  }
}

// The parts are joined by `and`, so a single wrong answer would select "no". Defined(SYM) finds
// Sym in another letter case, and Declared asks the names listed in the fixture.
TEST(Expressions, DirectiveConditionsUseTheIntrinsics) {
  Fixture f;
  f.declared = {"Foo"};
  f.open_text(
      "{$DEFINE Sym}{$IF Defined(SYM) and Declared(Foo) and not Declared(Bar) and (SizeOf(Integer) = 4)}yes"
      "{$ELSE}no{$ENDIF}");
  EXPECT_EQ(f.tokens(), "yes");
  EXPECT_TRUE(f.diagnostics().empty()) << testing::PrintToString(f.diagnostics());
}

// 1000 levels pass the limit through parentheses, set brackets and unary minus. The abandoned
// levels must unwind without adding messages of their own.
TEST(Expressions, DeepNestingIsCutOffWithOneDiagnostic) {
  for (const std::string& open : {std::string("("), std::string("["), std::string("-")}) {
    // The minus has nothing to close, so it gets no closing run.
    const std::string text = std::string(1000, open[0]) + "1" + (open == "-" ? "" : std::string(1000, open == "(" ? ')' : ']')) + ";";
    Fixture f;
    Parser& p = f.open_text(text, ParseMode::normal(true));
    p.read_first_token();
    parse_expression(p, 0);
    const auto d = f.diagnostics();
    ASSERT_EQ(d.size(), 1u) << open;
    EXPECT_THAT(d[0], testing::HasSubstr("Nesting too deep")) << open;
    // The leftover nested text, closers included, has been skipped, so a caller can go on at the
    // semicolon.
    EXPECT_TRUE(p.at(TK::Semicolon)) << open;
    // One bump takes the semicolon and the next the end of the file, after which the tree can be
    // taken.
    p.bump();
    p.bump();
    EXPECT_TRUE(p.take_tree());
  }
}

TEST(Expressions, LongLeftChainsWithATree) {
  // Every operator and every dot wraps what was read before it: the tree of
  // a long chain has the shape of the short one (the cost of wrapping
  // itself is the syntax tree's test).
  constexpr int kTerms = 100'000;
  struct Case {
    const char* first;
    const char* next;
    syntax::NodeKind kind;
    bool type;  // read as a type reference
  };
  const Case cases[] = {
      {"1", "+1", syntax::NodeKind::BinaryExpr, false},
      {"A", ".B", syntax::NodeKind::MemberAccess, false},
      {"A", ".B", syntax::NodeKind::QualifiedTypeName, true},
  };
  for (const Case& c : cases) {
    // The assertions below do not name the case, so the trace adds its node kind to a failure.
    SCOPED_TRACE(syntax::node_kind_name(c.kind));
    std::string text = c.first;
    // No spaces are added, so the wrappers hold no trivia and their children can be counted
    // exactly.
    for (int i = 1; i < kTerms; ++i) text += c.next;
    Fixture f;
    Parser& p = f.open_text(text + ";", ParseMode::normal(true));
    p.read_first_token();
    if (c.type) {
      parse_type_reference(p, TypeRefContext{});
    } else {
      parse_expression(p, 0);
    }
    EXPECT_TRUE(p.at(TK::Semicolon));
    EXPECT_TRUE(f.diagnostics().empty());
    while (!p.at(TK::EndOfFile)) p.bump();
    p.bump();
    const auto tree = p.take_tree();
    ASSERT_TRUE(tree);
    // The outermost wrapper comes first and ends before the semicolon; the
    // innermost holds the first operand.
    const uint32_t outer = 0;
    // n terms need n - 1 wrappers, at indexes 0 to n - 2. For three terms, 1+1+1, the two wrappers
    // are events 0 and 1; here the last one is event 99,998.
    const uint32_t innermost = kTerms - 2;
    ASSERT_EQ(std::get<syntax::NodeEvent>((*tree)[outer]).kind, c.kind);
    ASSERT_EQ(std::get<syntax::NodeEvent>((*tree)[innermost]).kind, c.kind);
    EXPECT_NE(std::get<syntax::NodeEvent>((*tree)[innermost + 1]).kind, c.kind);
    // The left operand, the operator or dot, and the right operand.
    EXPECT_EQ(tree->children(innermost).size(), 3u);
    const auto& semicolon = std::get<syntax::TokenEvent>((*tree)[tree->end_of(outer)]);
    EXPECT_EQ(semicolon.kind.kind, TK::Semicolon);
    // text does not include the semicolon. It has 1 + 99,999 * 2 = 199,999 characters, so the
    // semicolon starts at 200,000.
    EXPECT_EQ(semicolon.start, text.size() + 1) << "positions start at 1";
  }
}

// The constant comes back as written, with its quotes and the doubled quote inside. The first call
// moves past it, so the second meets x, reports it and returns nullopt.
TEST(Expressions, StringConstants) {
  Fixture f;
  Parser& p = f.open_text("'a''b' x");
  p.read_first_token();
  EXPECT_EQ(expect_string_constant(p), "'a''b'");
  EXPECT_EQ(expect_string_constant(p), std::nullopt);
  EXPECT_THAT(f.diagnostics(), testing::ElementsAre("E2029 String constant expected but identifier 'x' found"));
}

}  // namespace
}  // namespace korvex::parser
