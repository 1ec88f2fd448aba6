/*
 * Checks how the parser reads names, dotted names and attribute lists. The name tests call the
 * reading functions directly, after read_first_token() has put the first token in place. The
 * attribute tests go through AttrRun, which wraps declarations in a unit, parses it and keeps the
 * tree, the payload and the recorded analyser calls for comparison. Cursor offsets count from 0,
 * while source ranges in the main file start at 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"
#include "korvex/parser/tests/test_grammar.h"
#include "korvex/parser/unit_parser.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using test_support::node_kinds;
using ::testing::ElementsAre;

TEST(Names, IdentClasses) {
  struct Case {
    std::string text;
    IdentClass cls;
    std::string expected;       // the text read, or empty
    std::string diagnostic;     // or empty
    lexer::TokenKind::Kind tree_kind;
  };
  using TK = lexer::TokenKind;
  // A reserved word that is accepted enters the tree as Ident: `begin` does so under AnyWord but
  // keeps its own kind under Plain, where it is refused. `&begin` stays an EscapedIdent there,
  // while the text handed back loses the `&`.
  const std::vector<Case> cases = {
      {"Foo", IdentClass::Plain, "Foo", "", TK::Ident},
      {"&begin", IdentClass::Plain, "begin", "", TK::EscapedIdent},
      {"read", IdentClass::Plain, "read", "", TK::Ident},
      {"begin", IdentClass::AnyWord, "begin", "", TK::Ident},
      {"begin", IdentClass::Plain, "", "E2029 Identifier expected but 'begin' found", TK::Begin},
      {"10", IdentClass::Label, "10", "", TK::Ident},
      {"10", IdentClass::Plain, "", "E2029 Identifier expected but number found", TK::IntegerLiteral},
      {"in", IdentClass::OperatorName, "in", "", TK::Ident},
      {"not", IdentClass::OperatorName, "", "E2029 Operator Name expected but 'not' found", TK::Not},
      {";", IdentClass::Label, "", "E2029 Identifier or number expected but ';' found", TK::Semicolon},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.open_text(c.text, ParseMode::normal(true));
    Parser& p = *f.parser;
    p.read_first_token();
    const Ident id = parse_ident(p, c.cls);
    EXPECT_EQ(id.text.view(), c.expected) << c.text;
    EXPECT_EQ(f.diagnostics(), c.diagnostic.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.diagnostic})
        << c.text;
    while (!p.at(TK::EndOfFile)) p.bump();
    // The end-of-file token is bumped too before the tree is taken. No node was opened around the
    // tokens, so event 0 is the token under test.
    p.bump();
    const auto tree = p.take_tree();
    EXPECT_EQ(std::get<syntax::TokenEvent>(tree->events()[0]).kind.kind, c.tree_kind) << c.text;
  }
}

TEST(Names, QualifiedNames) {
  struct Case {
    std::string text;
    std::string value;
    uint32_t end;  // range end; the start is always 1
    std::vector<std::string> diagnostics;
  };
  // The range end is exclusive: `System . { c } Classes` fills positions 1 to 22 and ends at 23,
  // comment included. A missing part after the dot keeps the dot in both value and range, and `&`
  // counts for the range but not for the value.
  const std::vector<Case> cases = {
      {"System . { c } Classes;", "System.Classes", 23, {}},
      {"A.;", "A.", 3, {"E2029 Identifier expected but ';' found"}},
      {"&Type.&Of;", "Type.Of", 10, {}},
      {";", "", 1, {"E2029 Identifier expected but ';' found"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.open_text(c.text);
    f.parser->read_first_token();
    const source::QualifiedIdent q = parse_qualified_ident(*f.parser, completion::UnitName{});
    EXPECT_EQ(q.value_text.view(), c.value) << c.text;
    EXPECT_EQ(q.range, (source::SourceRange{1, c.end})) << c.text;
    EXPECT_FALSE(q.kibitz);
    EXPECT_EQ(f.diagnostics(), c.diagnostics) << c.text;
    EXPECT_TRUE(f.parser->at(lexer::TokenKind::Semicolon)) << c.text;
  }
}

TEST(Names, HoverAtTheEndOfTheFirstPartReadsTheWholeName) {
  Fixture f;
  // Offset 3 is the end of Foo, right before the dot. The cursor sets kibitz but does not cut the
  // name off, so the range still covers seven characters, 1 to 8.
  f.open_text("Foo.Bar;", ParseMode::code_insight({KibitzMode::Hover, test_support::main_file(), 3}));
  f.parser->read_first_token();
  const source::QualifiedIdent q = parse_qualified_ident(*f.parser, completion::UnitName{});
  EXPECT_EQ(q.value_text.view(), "Foo.Bar");
  EXPECT_TRUE(q.kibitz);
  EXPECT_EQ(q.range, (source::SourceRange{1, 8}));
  EXPECT_TRUE(f.diagnostics().empty());
}

// Attributes read by the test declaration reader inside a unit's interface.
struct AttrRun {
  Fixture f;
  std::optional<syntax::SyntaxTree> tree;
  std::optional<ParsePayload> payload;

  // The hook must be set before the parse, since it reads the declarations. The implementation is
  // parsed on the same parser, but not after a payload or in a code-insight mode; tree stays empty
  // then, and also when the body returns another alternative than index 0.
  explicit AttrRun(const std::string& decls, ParseMode mode = ParseMode::normal(true)) {
    f.add("/p/Main.pas", "unit Main; interface\n" + decls);
    Parser& p = f.open("/p/Main.pas", mode);
    p.hooks().declarations = test_support::test_declarations;
    payload = parse_catching_panics(p, SourceKind::Unit);
    if (!payload && !p.mode().is_kibitz()) {
      const ImplResult r = parse_implementation_catching_panics(p, SourceKind::Unit);
      if (r.index() == 0) tree = std::get<0>(r);
    }
  }
  std::vector<std::string> calls_with(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& c : f.sema->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

TEST(Attributes, ReadBeforeDeclarations) {
  {
    // The text before the declarations has 21 characters, so the doc comment starts at 22. P is at
    // 40 and the semicolon at 45, which gives the range 22..46: the declaration starts at its doc
    // comment, not at `const`.
    AttrRun r("/// Doc\n[A]\nconst P = 1;\nimplementation end.");
    EXPECT_THAT(r.calls_with("declare_symbol"), ElementsAre("declare_symbol P code=2 payload=0 attrs=1 doc=22"));
    EXPECT_THAT(r.calls_with("add_loc 2"), ElementsAre("add_loc 2 22..46 name 40+1"));
    ASSERT_TRUE(r.tree);
    // The marker node became the declaration's node, the section its first child.
    EXPECT_THAT(node_kinds(*r.tree), ElementsAre(1, 19, 6, 20, 37, 15, 17, 127, 21));
  }
  {
    AttrRun r("[A] [B(1, 'x')] const P = 1;\nimplementation end.");
    EXPECT_THAT(r.calls_with("make_attribute"), ElementsAre("make_attribute 1 args=0", "make_attribute 2 args=2"));
    EXPECT_TRUE(r.f.diagnostics().empty());
  }
  {
    AttrRun r("[Result: NotNull] const P = 1;\nimplementation end.");
    EXPECT_THAT(r.calls_with("resolve_type_name"), ElementsAre("resolve_type_name NotNull attribute"));
    EXPECT_THAT(node_kinds(*r.tree), ElementsAre(1, 19, 6, 20, 37, 15, 16, 17, 127, 21));
  }
  {
    // The empty list and the comma before `]` are accepted without a message and add no attribute.
    // Sys.Other is looked up part by part, Other in the result for Sys.
    AttrRun r("[Test(Name = 'x'), Sys.Other()] [] [C,] const P = 1;\nimplementation end.");
    EXPECT_THAT(r.calls_with("make_attribute"),
                ElementsAre("make_attribute 1 args=1", "make_attribute 4 args=0", "make_attribute 5 args=0"));
    EXPECT_THAT(r.calls_with("resolve_type_name"),
                ElementsAre("resolve_type_name Test attribute", "resolve_type_name Sys attribute",
                            "resolve_type_name 3.Other attribute", "resolve_type_name C attribute"));
    EXPECT_TRUE(r.f.diagnostics().empty());
  }
  {
    // Both messages name `]` because neither the failed argument nor the missing parenthesis
    // consumes it. It can then close the list, and the attribute still counts for P.
    AttrRun r("[A(] const P = 1;\nimplementation end.");
    EXPECT_THAT(r.f.diagnostics(), ElementsAre("E2029 Expression expected but ']' found",
                                               "E2029 'CloseParen' expected but ']' found"));
    EXPECT_THAT(r.calls_with("declare_symbol"), ElementsAre("declare_symbol P code=2 payload=0 attrs=1 doc=0"));
  }
}

TEST(Attributes, NothingAfterTheListGivesAnErrorNodeAndTheParseGoesOn) {
  {
    AttrRun r("const P = 1;\n[A]\nimplementation end.");
    ASSERT_TRUE(r.tree);
    // 179 takes the place that 37 has when a declaration follows the list.
    EXPECT_THAT(node_kinds(*r.tree), ElementsAre(1, 19, 6, 20, 37, 179, 15, 17, 127, 21));
    EXPECT_TRUE(r.f.diagnostics().empty());
  }
  {
    AttrRun r("[A(1)] [B");
    EXPECT_FALSE(r.payload);
    ASSERT_TRUE(r.tree);
    EXPECT_THAT(node_kinds(*r.tree), ElementsAre(1, 19, 6, 20, 179, 15, 17, 127, 130, 15, 17, 127, 21));
  }
}

TEST(Attributes, CompletionStops) {
  struct Case {
    std::string decls;
    std::string completion;
  };
  const std::vector<Case> cases = {
      {"[", "Type(TypeRef(Attribute))"},
      {"[A(1, ", "Argument { index: 1 }"},
      {"[A(X = ", "Argument { index: 0 }"},
  };
  for (const Case& c : cases) {
    // The prefix has 21 characters, so for `[` the cursor is at offset 22, the end of the text. A
    // comma before the cursor makes the argument index 1; a name such as `X =` does not raise it.
    const uint32_t pos = static_cast<uint32_t>(std::string("unit Main; interface\n").size() + c.decls.size());
    AttrRun r(c.decls, ParseMode::code_insight({KibitzMode::Completion, test_support::main_file(), pos}));
    ASSERT_TRUE(r.payload && r.payload->is_kibitz()) << c.decls;
    EXPECT_EQ(debug_text(r.f.sema->kibitz_context().completion_kind), c.completion) << c.decls;
  }
}

}  // namespace
}  // namespace korvex::parser
