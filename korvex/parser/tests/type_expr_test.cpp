// Type expressions, type references and structured types: tree shapes and
// diagnostics of the type dispatch.

#include "korvex/parser/type_expr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/expr_tree_render.h"
#include "korvex/parser/tests/fixture.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using TK = lexer::TokenKind;

// One type expression with everything parse_type is expected to leave behind: tree, messages and
// position.
struct Case {
  std::string text;
  // Decides which forms are allowed: `class end` is a ClassType under TypeDecl, but under Type it
  // gives an ErrorType and the parser stays at `class`.
  TypeContext::Tag context;
  std::string tree;
  std::vector<std::string> diagnostics;
  std::string rest = ";";  // the current token afterwards
};

// Parses one type from the start of the text and checks where the parser stopped, then drains the
// text to get the tree. The drained tokens add no nodes, so the shape is that of the type alone.
void run(const Case& c) {
  Fixture f;
  Parser& p = f.open_text(c.text, ParseMode::normal(true));
  p.read_first_token();
  TypeContext ctx{c.context, {}, {}, {}};
  // A type declaration also needs to know the section it stands in; the tests use the interface.
  // Under the other tag the field stays empty.
  if (c.context == TypeContext::TypeDecl) ctx.context = DeclContext{DeclContext::Interface, {}};
  parse_type(p, ctx);
  // Has to come before the drain, while the current token is still the one parse_type stopped at.
  // It shows that a type neither takes the semicolon after it nor, on an error, swallows the token
  // it could not use.
  EXPECT_EQ(f.sema->range_text(p.token().start, p.token().len), c.rest) << c.text;
  while (!p.at(TK::EndOfFile)) p.bump();
  p.bump();
  const auto tree = p.take_tree();
  const std::string shape = test_support::tree_shape(*tree);
  EXPECT_EQ(shape, c.tree) << c.text;
  EXPECT_EQ(f.diagnostics(), c.diagnostics) << c.text;
}

TEST(TypeExpressions, SimpleForms) {
  // The start of a type does not settle its form. `A.B.C` nests to the left as a
  // QualifiedTypeName, but in `A.B..C` the range operator makes the same kind of start a
  // MemberAccess, the low bound of a subrange. `>>` closes two argument lists at once, and a comma
  // before the closing parenthesis of an enumeration adds no member. `1.5..2` is refused with
  // nothing consumed, so rest is `1.5`, while `packed string` is reported but still read as the
  // type.
  const std::vector<Case> cases = {
      {"TBar;", TypeContext::TypeDecl, "(NameRef)", {}},
      {"System.TObject;", TypeContext::Type, "(QualifiedTypeName (NameRef) (NameRef))", {}},
      {"A.B.C;", TypeContext::Type, "(QualifiedTypeName (QualifiedTypeName (NameRef) (NameRef)) (NameRef))", {}},
      {"TList<TPair<K, V>>;", TypeContext::Type,
       "(GenericNameRef (TypeArgumentList (GenericNameRef (TypeArgumentList (NameRef) (NameRef)))))", {}},
      {"type TBar;", TypeContext::TypeDecl, "(DistinctType (NameRef))", {}},
      {"type AnsiString(1252);", TypeContext::TypeDecl, "(DistinctType (NameRef) (StringCodePage (LiteralExpr)))", {}},
      {"string[255];", TypeContext::Type, "(ShortStringType (ShortStringLength (LiteralExpr)))", {}},
      {"string;", TypeContext::Type, "(KeywordType)", {}},
      {"(a, b = 5, c,);", TypeContext::TypeDecl,
       "(EnumType (EnumMember) (EnumMember (LiteralExpr)) (EnumMember))", {}},
      {"Low(Byte)..High(Byte);", TypeContext::Type,
       "(SubrangeType (CallExpr (NameRef) (ArgumentList (NameRef))) (CallExpr (NameRef) (ArgumentList (NameRef))))", {}},
      {"A.B..C;", TypeContext::Type, "(SubrangeType (MemberAccess (NameRef) (NameRef)) (NameRef))", {}},
      {"-1..1;", TypeContext::Type, "(SubrangeType (UnaryExpr (LiteralExpr)) (LiteralExpr))", {}},
      {"1.5..2;", TypeContext::Type, "(ErrorType)", {"E2029 Type expected but real constant found"}, "1.5"},
      {"packed set of Byte;", TypeContext::Type, "(SetType (NameRef))", {}},
      {"packed array[0..1, Boolean] of Char;", TypeContext::Type,
       "(ArrayType (ArrayIndexList (SubrangeType (LiteralExpr) (LiteralExpr)) (NameRef)) (NameRef))", {}},
      {"packed string;", TypeContext::Type, "(KeywordType)", {"E2006 PACKED not allowed here"}},
      {"^TFoo;", TypeContext::TypeDecl, "(PointerType (NameRef))", {}},
      {"file of Byte;", TypeContext::Type, "(FileOfType (NameRef))", {}},
      {"class end;", TypeContext::Type, "(ErrorType)", {}, "class"},
      {"procedure(A: Integer) of object;", TypeContext::TypeDecl, "(ProceduralType (FormalParameters (ParameterGroup (ParameterName) (TypeAnnotation (NameRef)))))", {}},
      {"reference to procedure(A: Integer);", TypeContext::TypeDecl,
       "(MethodReferenceType (FormalParameters (ParameterGroup (ParameterName) (TypeAnnotation (NameRef)))))", {}},
      {"reference to begin;", TypeContext::TypeDecl, "(MethodReferenceType)", {"E2122 PROCEDURE or FUNCTION expected"},
       "begin"},
  };
  for (const Case& c : cases) run(c);
}

TEST(TypeExpressions, StructuredTypes) {
  // A visibility word opens a new MemberSection, and the last section of a body is empty even
  // after a member, so `class end` has one and `class helper: Integer; end` two. In the latter the
  // colon makes `helper` a field name. `class;` has no section at all, but `class(TBar);`, also
  // without `end`, has an empty one. The dispinterface case reports three messages for its absent
  // GUID at the same `end`, which still closes the type, as rest is the semicolon.
  const std::vector<Case> cases = {
      {"class;", TypeContext::TypeDecl, "(ClassType)", {}},
      {"class(TBar);", TypeContext::TypeDecl, "(ClassType (HeritageList (NameRef)) (MemberSection))", {}},
      {"class end;", TypeContext::TypeDecl, "(ClassType (MemberSection))", {}},
      {"class of TFoo;", TypeContext::TypeDecl, "(ClassRefType (NameRef))", {}},
      {"class helper(TBase) for TObject end;", TypeContext::TypeDecl,
       "(ClassHelperType (HeritageList (NameRef)) (NameRef) (MemberSection))", {}},
      {"class(TInterfacedObject, IFoo) private F: Integer; public procedure X; virtual; end;", TypeContext::TypeDecl,
       "(ClassType (HeritageList (NameRef) (NameRef)) (MemberSection (VisibilitySpecifier) (FieldSection (FieldDecl "
       "(NameList) (TypeAnnotation (NameRef))))) (MemberSection (VisibilitySpecifier) (RoutineDecl)) (MemberSection))",
       {}},
      {"class helper: Integer; end;", TypeContext::TypeDecl,
       "(ClassType (MemberSection (FieldSection (FieldDecl (NameList) (TypeAnnotation (NameRef))))) (MemberSection))", {}},
      {"class strict public end;", TypeContext::TypeDecl,
       "(ClassType (MemberSection (VisibilitySpecifier)) (MemberSection (VisibilitySpecifier)) (MemberSection))",
       {"E2375 PRIVATE or PROTECTED expected"}},
      {"class class begin end;", TypeContext::TypeDecl, "(ClassType (MemberSection (Error)) (MemberSection))",
       {"E2123 PROCEDURE, FUNCTION, PROPERTY, or VAR expected", "E2029 'End' expected but 'begin' found"},
       "begin"},
      {"interface ['{00000000-0000-0000-0000-000000000000}'] end;", TypeContext::TypeDecl,
       "(InterfaceType (InterfaceGuid (LiteralExpr)) (MemberSection))", {}},
      {"dispinterface end;", TypeContext::TypeDecl, "(InterfaceType (InterfaceGuid (ErrorExpr)) (MemberSection))",
       {"E2029 'OpenBracket' expected but 'end' found", "E2029 Expression expected but 'end' found",
        "E2029 'CloseBracket' expected but 'end' found"}},
      {"record a, b: Byte; case Tag: Integer of 1, : (x: Byte); 2: (y: Word; case Boolean of True: ()) end align 8;",
       TypeContext::Type,
       "(RecordType (MemberSection (FieldSection (FieldDecl (NameList) (TypeAnnotation (NameRef))))) (MemberSection) "
       "(VariantPart (NameRef) (RecordVariant (LiteralExpr) (FieldDecl (NameList) (TypeAnnotation (NameRef)))) "
       "(RecordVariant (LiteralExpr) (FieldDecl (NameList) (TypeAnnotation (NameRef))) (VariantPart (NameRef) "
       "(RecordVariant (NameRef))))) (LiteralExpr))",
       {}},
      {"record helper for Integer end;", TypeContext::TypeDecl, "(RecordHelperType (NameRef) (MemberSection))", {}},
      {"object(TBase) end;", TypeContext::TypeDecl, "(ObjectType (HeritageList (NameRef)) (MemberSection))", {}},
  };
  for (const Case& c : cases) run(c);
}

// Type arguments are read recursively, so the depth of the source becomes depth of the call stack.
// The parser must cut this off with a message.
TEST(TypeExpressions, DeepTypeArgumentsAreCutOff) {
  std::string text = "T";
  // Builds `T<T<T...>>>;` with 600 nested lists, so the limit has to take effect somewhere within
  // them.
  for (int i = 0; i < 600; ++i) text += "<T";
  text += std::string(600, '>') + ";";
  Fixture f;
  Parser& p = f.open_text(text, ParseMode::normal(true));
  p.read_first_token();
  parse_type(p, TypeContext{TypeContext::Type, {}, {}, {}});
  const auto d = f.diagnostics();
  // ASSERT rather than EXPECT, because d[0] is read next. Just the first message is compared; how
  // many follow while the nested calls return is left open.
  ASSERT_FALSE(d.empty());
  EXPECT_THAT(d[0], testing::HasSubstr("Nesting too deep"));
  while (!p.at(TK::EndOfFile)) p.bump();
  p.bump();
  // Even after the cut-off the nodes already begun must be closed, so that the parser can run to
  // the end and still give a tree.
  EXPECT_TRUE(p.take_tree());
}

}  // namespace
}  // namespace korvex::parser
