#include "korvex/syntax/syntax_tree.h"

#include <gtest/gtest.h>

#include "support/error/panic.h"

namespace korvex::syntax {
namespace {

using lexer::TokenKind;

const NodeEvent& node(const SyntaxTree& t, uint32_t i) { return std::get<NodeEvent>(t[i]); }
const TokenEvent& tok(const SyntaxTree& t, uint32_t i) { return std::get<TokenEvent>(t[i]); }

std::string panic_message(void (*f)()) {
  try {
    f();
  } catch (const support::Panic& p) {
    return p.message;
  }
  return "no panic";
}

TEST(TreeBuilder, NodeWithTwoTokens) {
  TreeBuilder b;
  b.token(TokenKind::Whitespace, 1, 1);
  b.start_node(NodeKind::UsesClause);
  b.token(TokenKind::Uses, 2, 4);
  b.token(TokenKind::Semicolon, 6, 1);
  b.finish_node();
  SyntaxTree t = std::move(b).finish();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(tok(t, 0).parent_offset, 0u);
  EXPECT_EQ(node(t, 1), (NodeEvent{NodeKind::UsesClause, 0, 3}));
  EXPECT_EQ(tok(t, 2).parent_offset, 1u);
  EXPECT_EQ(tok(t, 3).parent_offset, 2u);
  EXPECT_EQ(t.parent(3), 1u);
  EXPECT_EQ(t.parent(1), std::nullopt);
  EXPECT_EQ(t.children(1), (std::vector<uint32_t>{2, 3}));
}

TEST(TreeBuilder, WrapAFinishedNode) {
  // Outer node at 0; events 1..3 before the operand; operand node at 4 with
  // one token; the wrapping node then takes one more token.
  TreeBuilder b;
  b.start_node(NodeKind::ExprStmt);
  b.token(TokenKind::Ident, 1, 1);
  b.token(TokenKind::Whitespace, 2, 1);
  b.token(TokenKind::Assign, 3, 2);
  b.start_node(NodeKind::NameRef);
  b.token(TokenKind::Ident, 5, 1);
  b.finish_node();
  b.start_node_at(4, NodeKind::BinaryExpr);
  b.token(TokenKind::Plus, 6, 1);
  b.finish_node();
  b.finish_node();
  SyntaxTree t = std::move(b).finish();
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(node(t, 4), (NodeEvent{NodeKind::BinaryExpr, 4, 4}));
  EXPECT_EQ(node(t, 5), (NodeEvent{NodeKind::NameRef, 1, 2}));
  EXPECT_EQ(tok(t, 6).parent_offset, 1u);
  EXPECT_EQ(tok(t, 7).parent_offset, 3u);
  EXPECT_EQ(node(t, 0).finish_offset, 8u);
  EXPECT_EQ(t.children(4), (std::vector<uint32_t>{5, 7}));
}

TEST(TreeBuilder, WrappingKeepsTrailingEventsAttached) {
  // Trivia recorded after the operand, before the wrap, now lie inside the
  // new node and must point at it, not one event past their old parent.
  TreeBuilder b;
  b.start_node(NodeKind::ExprStmt);
  b.token(TokenKind::Whitespace, 1, 1);
  b.start_node(NodeKind::NameRef);
  b.token(TokenKind::Ident, 2, 1);
  b.finish_node();
  b.token(TokenKind::Whitespace, 3, 1);
  b.start_node_at(2, NodeKind::BinaryExpr);
  b.token(TokenKind::Plus, 4, 1);
  b.finish_node();
  b.finish_node();
  SyntaxTree t = std::move(b).finish();
  ASSERT_EQ(t.size(), 7u);
  for (uint32_t i = 1; i < t.size(); ++i) {
    auto p = t.parent(i);
    ASSERT_TRUE(p.has_value()) << i;
    EXPECT_TRUE(std::holds_alternative<NodeEvent>(t[*p])) << i;
    EXPECT_LT(*p, i);
    EXPECT_LE(i, t.end_of(*p) - 1) << i;
  }
  EXPECT_EQ(t.children(2), (std::vector<uint32_t>{3, 5, 6}));
  EXPECT_EQ(t.children(0), (std::vector<uint32_t>{1, 2}));
}

TEST(TreeBuilder, FinishAtLeavesTrailingTriviaOutside) {
  TreeBuilder b;
  b.start_node(NodeKind::VarSection);
  b.start_node(NodeKind::VarDecl);
  b.token(TokenKind::Ident, 1, 1);
  const uint32_t end = b.position();
  b.token(TokenKind::Whitespace, 2, 1);
  b.finish_node_at(end);
  b.finish_node();
  SyntaxTree t = std::move(b).finish();
  EXPECT_EQ(node(t, 1).finish_offset, 2u);
  EXPECT_EQ(node(t, 0).finish_offset, 4u);
}

TEST(TreeBuilder, SetKindOnce) {
  TreeBuilder b;
  b.start_node(NodeKind::None);
  b.finish_node();
  b.set_kind(0, NodeKind::ArrayConstant);
  EXPECT_EQ(panic_message([] {
              TreeBuilder x;
              x.start_node(NodeKind::None);
              x.finish_node();
              x.set_kind(0, NodeKind::ArrayConstant);
              x.set_kind(0, NodeKind::RecordConstant);
            }),
            "assertion failed: *kind == NodeKind::None");
  EXPECT_EQ(node(std::move(b).finish(), 0).kind, NodeKind::ArrayConstant);
}

TEST(TreeBuilder, MisuseFailsWithItsMessage) {
  const std::pair<void (*)(), const char*> cases[] = {
      {[] { TreeBuilder().finish_node(); }, "finish_node called without start_node"},
      {[] {
         TreeBuilder x;
         x.start_node(NodeKind::UnitFile);
         (void)std::move(x).finish();
       },
       "assertion failed: self.parents.is_empty()"},
      {[] {
         TreeBuilder x;
         x.start_node(NodeKind::UnitFile);
         x.start_node(NodeKind::UnitHeader);
         x.finish_node();
         x.start_node_at(0, NodeKind::Error);
       },
       "assertion failed: last < index"},
      {[] {
         TreeBuilder x;
         x.token(TokenKind::Ident, 1, 1);
         x.set_kind(0, NodeKind::Error);
       },
       "assertion failed: *kind == NodeKind::None"},
      {[] {
         TreeBuilder x;
         x.start_node(NodeKind::UnitFile);
         x.finish_node_at(0);
       },
       "assertion failed: end_index > start && end_index <= self.events.len()"},
      {[] {
         TreeBuilder x;
         x.token(TokenKind::Ident, 1, 1);
         x.start_node(NodeKind::UnitFile);
         x.drop_tokens_from(0);
       },
       "assertion failed: only tokens are dropped"},
      {[] { TreeBuilder().drop_tokens_from(1); }, "assertion failed: index <= self.events.len()"},
  };
  for (auto [f, msg] : cases) EXPECT_EQ(panic_message(f), msg);
  EXPECT_EQ(panic_message([] {
              TreeBuilder x;
              x.token(TokenKind::Ident, 1, 1);
              x.start_node_at(0, NodeKind::Error);
            }).rfind("assertion failed", 0),
            0u);
}

// "(Kind child child ...)" with tokens as their start position, checking on
// the way that every event's parent offset points at the node that holds it.
std::string dump(const SyntaxTree& t, uint32_t n) {
  if (const auto* tk = std::get_if<TokenEvent>(&t[n])) return std::to_string(tk->start);
  std::string out = "(" + std::string(node_kind_name(node(t, n).kind));
  for (uint32_t c : t.children(n)) {
    EXPECT_EQ(t.parent(c), n) << c;
    out += " " + dump(t, c);
  }
  return out + ")";
}

std::string dump(const SyntaxTree& t) {
  std::string out;
  for (uint32_t i = 0; i < t.size(); i = t.end_of(i)) {
    EXPECT_EQ(t.parent(i), std::nullopt) << i;
    out += (out.empty() ? "" : " ") + dump(t, i);
  }
  return out;
}

TEST(TreeBuilder, NestedAndRepeatedWrapsLandInFrontOfTheirOperand) {
  // a + b.c + d, with the selector wrapped inside the right operand of the
  // first sum and both sums wrapping the same start.
  TreeBuilder b;
  b.start_node(NodeKind::ExprStmt);
  b.token(TokenKind::Whitespace, 0, 1);
  const uint32_t start = b.position();
  b.start_node(NodeKind::NameRef);
  b.token(TokenKind::Ident, 1, 1);
  b.finish_node();
  b.token(TokenKind::Whitespace, 2, 1);
  b.start_node_at(start, NodeKind::BinaryExpr);
  b.token(TokenKind::Plus, 3, 1);
  const uint32_t right = b.position();
  b.start_node(NodeKind::NameRef);
  b.token(TokenKind::Ident, 4, 1);
  b.finish_node();
  b.start_node_at(right, NodeKind::MemberAccess);
  b.token(TokenKind::Dot, 5, 1);
  b.token(TokenKind::Ident, 6, 1);
  b.finish_node();
  b.finish_node();
  b.start_node_at(start, NodeKind::BinaryExpr);
  b.token(TokenKind::Plus, 7, 1);
  b.start_node(NodeKind::NameRef);
  b.token(TokenKind::Ident, 8, 1);
  b.finish_node();
  const uint32_t end = b.position();
  b.token(TokenKind::Whitespace, 9, 1);
  b.finish_node_at(end);
  b.finish_node();
  b.token(TokenKind::Semicolon, 10, 1);
  SyntaxTree t = std::move(b).finish();
  EXPECT_EQ(dump(t),
            "(ExprStmt 0 (BinaryExpr (BinaryExpr (NameRef 1) 2 3 (MemberAccess (NameRef 4) 5 6)) 7 (NameRef 8)) 9) 10");
  EXPECT_EQ(t.size(), 18u);
}

TEST(TreeBuilder, AWrappedNodeNamesItsOutermostWrapperAndAWrapperIsNoBase) {
  // A wrapped node and its wrappers link to each other while the tree is
  // built: the node's index must keep naming the outermost wrapper (for
  // set_kind), a wrapper must never be taken for a wrapped node, and a
  // second wrap of a node nested in a wrapped one must keep its own chain.
  TreeBuilder b;
  b.start_node(NodeKind::NameRef);  // 0
  b.token(TokenKind::Ident, 0, 1);
  b.finish_node();
  b.start_node_at(0, NodeKind::MemberAccess);  // 2
  b.token(TokenKind::Dot, 1, 1);
  b.start_node(NodeKind::NameRef);  // 4
  b.token(TokenKind::Ident, 2, 1);
  b.finish_node();
  b.start_node_at(4, NodeKind::None);  // 6
  b.token(TokenKind::Dot, 3, 1);
  b.finish_node();
  b.finish_node();
  b.start_node_at(0, NodeKind::None);  // 9
  b.token(TokenKind::Plus, 4, 1);
  b.finish_node();
  b.set_kind(0, NodeKind::BinaryExpr);
  b.set_kind(4, NodeKind::MemberAccess);
  EXPECT_EQ(panic_message([] {
              TreeBuilder x;
              x.start_node(NodeKind::NameRef);
              x.finish_node();
              x.start_node_at(0, NodeKind::MemberAccess);
              x.finish_node();
              x.start_node_at(1, NodeKind::BinaryExpr);
            }).rfind("assertion failed: matches!", 0),
            0u);
  EXPECT_EQ(dump(std::move(b).finish()), "(BinaryExpr (MemberAccess (NameRef 0) 1 (MemberAccess (NameRef 2) 3)) 4)");
}

TEST(TreeBuilder, LongLeftChainsWrapInLinearTime) {
  // 1+1+...+1 and A.B.B...B wrap the same start once per operator. Moving
  // the events after it on every wrap, as inserting into the middle would,
  // is a million times two million event moves here: hours.
  constexpr uint32_t kWraps = 1'000'000;
  TreeBuilder b;
  b.start_node(NodeKind::ExprStmt);
  const uint32_t start = b.position();
  b.start_node(NodeKind::NameRef);
  b.token(TokenKind::Ident, 0, 1);
  b.finish_node();
  for (uint32_t i = 1; i <= kWraps; ++i) {
    b.start_node_at(start, NodeKind::BinaryExpr);
    b.token(TokenKind::Plus, i, 1);
    b.finish_node();
  }
  b.finish_node();
  SyntaxTree t = std::move(b).finish();
  ASSERT_EQ(t.size(), 3 + 2 * kWraps);
  // The outermost wrapper comes first and spans everything but the
  // statement's node; the innermost holds the first operand.
  EXPECT_EQ(node(t, 1), (NodeEvent{NodeKind::BinaryExpr, 1, t.size() - 1}));
  const uint32_t innermost = kWraps;
  EXPECT_EQ(node(t, innermost), (NodeEvent{NodeKind::BinaryExpr, 1, 4}));
  EXPECT_EQ(node(t, innermost + 1), (NodeEvent{NodeKind::NameRef, 1, 2}));
  EXPECT_EQ(tok(t, innermost + 2).start, 0u);
  EXPECT_EQ(tok(t, innermost + 3).start, 1u);
  EXPECT_EQ(t.parent(innermost + 3), innermost);
  EXPECT_EQ(tok(t, t.size() - 1).start, kWraps);
  EXPECT_EQ(t.parent(t.size() - 1), 1u);
  EXPECT_EQ(t.children(1), (std::vector<uint32_t>{2, t.size() - 1}));
}

TEST(TreeBuilder, TokensTakenBackAnywhereAreForgottenAndRecordingGoesOn) {
  // Read-ahead taken back at any point of a long recording, block edges
  // included: what follows continues right after the kept events.
  for (uint32_t keep : {0u, 1u, 4095u, 4096u, 4097u, 8191u, 8192u, 9999u, 10'000u}) {
    TreeBuilder b;
    for (uint32_t i = 0; i < 10'000; ++i) b.token(TokenKind::Ident, i, 1);
    b.drop_tokens_from(keep);
    EXPECT_EQ(b.position(), keep);
    for (uint32_t i = 0; i < 3; ++i) b.token(TokenKind::Comma, 20'000 + i, 1);
    const SyntaxTree t = std::move(b).finish();
    ASSERT_EQ(t.size(), keep + 3) << keep;
    for (uint32_t i = 0; i < t.size(); ++i)
      ASSERT_EQ(tok(t, i).start, i < keep ? i : 20'000 + (i - keep)) << keep << " " << i;
  }
}

TEST(TreeBuilder, ACopyGoesOnIndependently) {
  // A saved parse state is copied for the body pass: the copy must own its
  // events (also across block edges) and keep the open node.
  for (uint32_t n : {0u, 3u, 4095u, 4096u, 10'000u}) {
    TreeBuilder b;
    b.start_node(NodeKind::UnitFile);
    for (uint32_t i = 0; i < n; ++i) b.token(TokenKind::Ident, i, 1);
    TreeBuilder copy = b;
    b.token(TokenKind::Semicolon, 50'000, 1);
    b.finish_node();
    copy.token(TokenKind::Dot, 60'000, 1);
    copy.finish_node();
    const SyntaxTree original = std::move(b).finish();
    const SyntaxTree copied = std::move(copy).finish();
    ASSERT_EQ(original.size(), n + 2);
    ASSERT_EQ(copied.size(), n + 2);
    EXPECT_EQ(node(copied, 0), (NodeEvent{NodeKind::UnitFile, 0, n + 2}));
    EXPECT_EQ(tok(original, n + 1).start, 50'000u);
    EXPECT_EQ(tok(copied, n + 1).start, 60'000u);
    for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(original[i], copied[i]) << n << " " << i;
  }
}

TEST(TreeBuilder, ACopyChangingSharedEventsLeavesTheOriginalAsItWas) {
  // A copy shares the chunks recorded before it. Whatever it changes there
  // (the open node finished, a node named or wrapped, tokens taken back and
  // recorded over), and the chunks it gives back when done (which the
  // thread's next builder takes), must not reach the builder it came from.
  enum class Change { FinishOpen, SetKind, Wrap, DropAndRecord };
  auto record = [](TreeBuilder& b, uint32_t n) {
    b.start_node(NodeKind::UnitFile);
    b.start_node(NodeKind::None);
    b.token(TokenKind::Ident, 0, 1);
    b.finish_node();
    for (uint32_t i = 1; i <= n; ++i) b.token(TokenKind::Ident, i, 1);
  };
  auto change = [](TreeBuilder& b, Change c) {
    switch (c) {
      case Change::FinishOpen:
        b.token(TokenKind::Dot, 70'000, 1);
        break;
      case Change::SetKind:
        b.set_kind(1, NodeKind::ArrayConstant);
        break;
      case Change::Wrap:
        b.start_node_at(1, NodeKind::BinaryExpr);
        b.token(TokenKind::Plus, 70'000, 1);
        b.finish_node();
        break;
      case Change::DropAndRecord:
        b.drop_tokens_from(3);
        for (uint32_t i = 0; i < 5; ++i) b.token(TokenKind::Comma, 80'000 + i, 1);
        break;
    }
    b.finish_node();
  };
  for (uint32_t n : {3u, 4093u, 4094u, 10'000u}) {
    for (bool shrunk : {false, true}) {
      for (Change c : {Change::FinishOpen, Change::SetKind, Change::Wrap, Change::DropAndRecord}) {
        SCOPED_TRACE(testing::Message() << n << " tokens, shrunk " << shrunk << ", change " << static_cast<int>(c));
        TreeBuilder original, plain, plain_changed;
        for (TreeBuilder* b : {&original, &plain, &plain_changed}) record(*b, n);
        if (shrunk) original.shrink_to_fit();
        {
          TreeBuilder copy = original;
          change(copy, c);
          change(plain_changed, c);
          const SyntaxTree want = std::move(plain_changed).finish();
          EXPECT_TRUE(std::move(copy).finish() == want);
        }
        // The thread's next builder records over whatever chunks were given
        // back, also when it grows a cut chunk.
        TreeBuilder next;
        next.token(TokenKind::Semicolon, 90'000, 1);
        next.shrink_to_fit();
        for (uint32_t i = 0; i < 3 * 4096; ++i) next.token(TokenKind::Semicolon, 90'000, 1);
        (void)std::move(next).finish();
        for (TreeBuilder* b : {&original, &plain}) {
          b->token(TokenKind::Semicolon, 50'000, 1);
          b->finish_node();
        }
        const SyntaxTree want = std::move(plain).finish();
        const SyntaxTree got = std::move(original).finish();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
      }
    }
  }
}

TEST(TreeBuilder, AShrunkBuilderHoldsItsEventsOnlyAndGoesOn) {
  // A head's builder is kept in its saved state and shrunk first; the body
  // pass records on in a copy, and read-ahead may be taken back, down into
  // a whole chunk before the cut one. Each way must give the tree an
  // unshrunk builder gives, across chunk edges.
  enum class After { Record, Copy, DropThenRecord, DropShrinkThenRecord, ShrinkTwice };
  auto tokens = [](TreeBuilder& b, uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i) b.token(TokenKind::Ident, i, 1);
  };
  for (uint32_t n : {0u, 3u, 4095u, 4096u, 4097u, 10'000u}) {
    for (After after :
         {After::Record, After::Copy, After::DropThenRecord, After::DropShrinkThenRecord, After::ShrinkTwice}) {
      SCOPED_TRACE(testing::Message() << n << " events, way " << static_cast<int>(after));
      TreeBuilder shrunk, plain;
      for (TreeBuilder* b : {&shrunk, &plain}) {
        b->start_node(NodeKind::UnitFile);
        tokens(*b, 1, n);
      }
      shrunk.shrink_to_fit();
      EXPECT_EQ(shrunk.capacity(), n + 1);
      TreeBuilder copy;
      TreeBuilder* go_on = &shrunk;
      switch (after) {
        case After::Copy:
          copy = shrunk;
          go_on = &copy;
          break;
        case After::DropThenRecord:
        case After::DropShrinkThenRecord:
          shrunk.drop_tokens_from(1);
          plain.drop_tokens_from(1);
          if (after == After::DropShrinkThenRecord) {
            shrunk.shrink_to_fit();
            EXPECT_EQ(shrunk.capacity(), 1u);
          }
          break;
        case After::ShrinkTwice:
          shrunk.shrink_to_fit();
          EXPECT_EQ(shrunk.capacity(), n + 1);
          break;
        case After::Record:
          break;
      }
      for (TreeBuilder* b : {go_on, &plain}) {
        tokens(*b, 100'000, 12'000);
        b->finish_node();
      }
      const SyntaxTree want = std::move(plain).finish();
      const SyntaxTree got = std::move(*go_on).finish();
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
  }
}

TEST(TreeBuilder, AShrunkBuilderGivesNoCutChunkToTheNextParse) {
  // Chunks of a dropped or finished builder serve the thread's next one;
  // a cut last chunk is smaller than a whole one and must not be among them.
  for (bool finish : {false, true}) {
    for (uint32_t n : {3u, 4097u}) {
      SCOPED_TRACE(testing::Message() << n << " events, finished " << finish);
      {
        TreeBuilder kept;
        for (uint32_t i = 0; i < n; ++i) kept.token(TokenKind::Ident, i, 1);
        kept.shrink_to_fit();
        if (finish) (void)std::move(kept).finish();
      }
      TreeBuilder next;
      for (uint32_t i = 0; i < 3 * 4096; ++i) next.token(TokenKind::Comma, i, 1);
      const SyntaxTree t = std::move(next).finish();
      ASSERT_EQ(t.size(), 3u * 4096u);
      EXPECT_EQ(tok(t, 3 * 4096 - 1).start, 3u * 4096u - 1u);
    }
  }
}

TEST(SyntaxTree, EqualityIgnoresPayloadOnlyWhereNoneIsCarried) {
  auto tree = [](TokenKind k) {
    TreeBuilder b;
    b.token(k, 1, 2);
    return std::move(b).finish();
  };
  EXPECT_EQ(tree(TokenKind(TokenKind::Ident, 0)), tree(TokenKind(TokenKind::Ident, 7)));
  EXPECT_NE(tree(TokenKind::directive(lexer::DirectiveKind::Read)),
            tree(TokenKind::directive(lexer::DirectiveKind::Write)));
  EXPECT_NE(tree(TokenKind::string_literal(false, true)), tree(TokenKind::string_literal(false, false)));
  EXPECT_NE(tree(TokenKind::Ident), tree(TokenKind::EscapedIdent));
  TreeBuilder b;
  b.token(TokenKind::Ident, 1, 3);
  EXPECT_NE(tree(TokenKind::Ident), std::move(b).finish());
}

}  // namespace
}  // namespace korvex::syntax
