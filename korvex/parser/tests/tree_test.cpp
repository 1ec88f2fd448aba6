/*
 * Checks where whitespace, comments and line ends land in the syntax tree. The tests drive the
 * parser by hand, token by token, then finish reads what remains and hands over the tree, whose
 * events are compared in source order. Trivia on the same line stay beside the token before them,
 * while those on later lines wait for the next token and go into a node opened in between.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using ::testing::ElementsAre;

// "Kind@parent" per event, nodes as their number.
std::vector<std::string> describe(const syntax::SyntaxTree& tree) {
  std::vector<std::string> out;
  // parent_offset counts events back to the enclosing node, with 0 for the top level. In the first
  // test the node is event 4 and the `b` inside it event 7, which prints as Ident@3.
  for (const auto& e : tree.events()) {
    if (const auto* n = std::get_if<syntax::NodeEvent>(&e))
      out.push_back("Node" + std::to_string(static_cast<int>(n->kind)) + "@" + std::to_string(n->parent_offset));
    else
      out.push_back(std::string(lexer::token_kind_name(std::get<syntax::TokenEvent>(e).kind.kind)) + "@" +
                    std::to_string(std::get<syntax::TokenEvent>(e).parent_offset));
  }
  return out;
}

// Bumps once more at the end so that EndOfFile, and any trivia still waiting in front of it, are
// recorded too. The parser must have a tree to give, as the result is dereferenced.
syntax::SyntaxTree finish(Parser& p) {
  while (!p.at(lexer::TokenKind::EndOfFile)) p.bump();
  p.bump();
  return *p.take_tree();
}

TEST(Trivia, SameLineCommentsFollowTheTokenLaterOnesGoInsideTheNextNode) {
  Fixture f;
  Parser& p = f.open_text("a // c1\n// c2\nb", ParseMode::normal(true));
  p.read_first_token();
  p.bump();
  Checkpoint cp = p.start_node(syntax::NodeKind::NameRef);
  p.bump();
  p.finish_node(cp);
  EXPECT_THAT(describe(finish(p)), ElementsAre("Ident@0", "Whitespace@0", "LineComment@0", "EndOfLine@0", "Node127@0",
                                               "LineComment@1", "EndOfLine@2", "Ident@3", "EndOfFile@0"));
}

TEST(Trivia, PeekingKeepsSourceOrder) {
  Fixture f;
  Parser& p = f.open_text("a (*x*) b c", ParseMode::normal(true));
  p.read_first_token();
  // Looking ahead reads past the comment before `a` has been bumped; the comment must still come
  // out after `a`.
  EXPECT_TRUE(p.peek().is(lexer::TokenKind::Ident));
  p.bump();
  p.bump();
  const syntax::SyntaxTree tree = finish(p);
  std::string text;
  // No node is opened in this test, so each event is a token and std::get cannot throw. The empty
  // last piece is EndOfFile.
  for (const auto& e : tree.events()) {
    const auto& t = std::get<syntax::TokenEvent>(e);
    text += f.sema->range_text(t.start, t.length) + "|";
  }
  EXPECT_EQ(text, "a| |(*x*)| |b| |c||");
}

TEST(Trivia, FileWithOnlyCommentsYieldsEndOfFileAfterThem) {
  Fixture f;
  Parser& p = f.open_text("{ c }\n// d", ParseMode::normal(true));
  p.read_first_token();
  // Comments are not tokens to the parser, so EndOfFile is current at once and a single bump in
  // finish writes them all.
  EXPECT_TRUE(p.at(lexer::TokenKind::EndOfFile));
  EXPECT_THAT(describe(finish(p)), ElementsAre("BlockComment@0", "EndOfLine@0", "LineComment@0", "EndOfFile@0"));
}

}  // namespace
}  // namespace korvex::parser
