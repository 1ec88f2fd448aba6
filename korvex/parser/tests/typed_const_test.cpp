// Typed-constant values: arrays, records, `()` and parenthesised expressions.

#include "korvex/parser/typed_const.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/expr_tree_render.h"
#include "korvex/parser/tests/fixture.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using TK = lexer::TokenKind;

TEST(TypedConstants, FormsAndTreeShapes) {
  struct Case {
    std::string text;
    // The expected return value: true if the text turned out to be an ordinary expression, false
    // for an array, record or empty constant.
    bool plain;
    std::string tree;
    std::vector<std::string> diagnostics;
  };
  // An opening parenthesis alone decides nothing. `(5)` is a ParenExpr and may go on as `(5) + 1`,
  // while a comma makes an array. `(A.B: 1)` and `(A.B, 2)` share their first three tokens after
  // the parenthesis, and only the colon or comma tells a field name from an element. Without the
  // semicolon in `(X: 0 Y: 0)` there is one message, and the second field is still read.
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
    // Checked before the drain: the value must end right at the semicolon, which is left to the
    // caller.
    EXPECT_TRUE(p.at(TK::Semicolon)) << c.text;
    while (!p.at(TK::EndOfFile)) p.bump();
    p.bump();
    const auto tree = p.take_tree();
    // The nodes alone are compared, so the semicolon and EndOfFile bumped above do not show in the
    // shape.
    const std::string shape = test_support::tree_shape(*tree);
    EXPECT_EQ(shape, c.tree) << c.text;
    EXPECT_EQ(f.diagnostics(), c.diagnostics) << c.text;
  }
}

}  // namespace
}  // namespace korvex::parser
