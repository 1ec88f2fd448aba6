// Typed-constant values: arrays, records, `()` and parenthesised expressions.

#include "korvex/parser/typed_const.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using TK = lexer::TokenKind;

std::string render(const syntax::SyntaxTree& t, uint32_t n) {
  if (std::holds_alternative<syntax::TokenEvent>(t[n])) return {};
  std::string out = "(" + std::string(syntax::node_kind_name(std::get<syntax::NodeEvent>(t[n]).kind));
  for (uint32_t c : t.children(n)) {
    const std::string s = render(t, c);
    if (!s.empty()) out += " " + s;
  }
  return out + ")";
}

TEST(TypedConstants, FormsAndTreeShapes) {
  struct Case {
    std::string text;
    bool plain;
    std::string tree;
    std::vector<std::string> diagnostics;
  };
  const std::vector<Case> cases = {
      {"(1, 2, 3);", false, "(ArrayConstant (LiteralExpr) (LiteralExpr) (LiteralExpr))", {}},
      {"((1, 2), (3, 4));", false,
       "(ArrayConstant (ArrayConstant (LiteralExpr) (LiteralExpr)) (ArrayConstant (LiteralExpr) (LiteralExpr)))", {}},
      {"(5);", true, "(ParenExpr (LiteralExpr))", {}},
      {"(5) + 1;", true, "(BinaryExpr (ParenExpr (LiteralExpr)) (LiteralExpr))", {}},
      {"(X: 0; Y: 0;);", false, "(RecordConstant (RecordConstantField (QualifiedName) (LiteralExpr)) (RecordConstantField (QualifiedName) (LiteralExpr)))",
       {}},
      {"(Inner: (A: 1); B: 2);", false,
       "(RecordConstant (RecordConstantField (QualifiedName) (RecordConstant (RecordConstantField (QualifiedName) (LiteralExpr)))) "
       "(RecordConstantField (QualifiedName) (LiteralExpr)))",
       {}},
      {"(A.B: 1);", false, "(RecordConstant (RecordConstantField (QualifiedName) (LiteralExpr)))", {}},
      {"(A.B, 2);", false, "(ArrayConstant (MemberAccess (NameRef) (NameRef)) (LiteralExpr))", {}},
      {"();", false, "(EmptyConstant)", {}},
      {"(X: 0 Y: 0);", false, "(RecordConstant (RecordConstantField (QualifiedName) (LiteralExpr)) (RecordConstantField (QualifiedName) (LiteralExpr)))",
       {"E2029 'Semicolon' expected but identifier 'Y' found"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    Parser& p = f.open_text(c.text, ParseMode::normal(true));
    p.read_first_token();
    EXPECT_EQ(parse_typed_constant(p), c.plain) << c.text;
    EXPECT_TRUE(p.at(TK::Semicolon)) << c.text;
    while (!p.at(TK::EndOfFile)) p.bump();
    p.bump();
    const auto tree = p.take_tree();
    std::string shape;
    for (uint32_t i = 0; i < tree->size(); i = tree->end_of(i)) {
      const std::string s = render(*tree, i);
      if (s.empty()) continue;
      if (!shape.empty()) shape += " ";
      shape += s;
    }
    EXPECT_EQ(shape, c.tree) << c.text;
    EXPECT_EQ(f.diagnostics(), c.diagnostics) << c.text;
  }
}

}  // namespace
}  // namespace korvex::parser
