/*
 * Pins the text and positions of syntax diagnostics as a user or a log reader gets them. Expected
 * strings are written out in full, so a change of wording, code, quoting or index order shows up
 * as a failing row. The tests follow a diagnostic from its parts: a kind rendered to a message, a
 * byte range turned into a zero-based line and column, both joined into a displayed line, and that
 * line sent to the log. They share no state, so they can run in any order.
 */
#include "korvex/syntax/diagnostic.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <variant>

#include "korvex/lexer/directive_body.h"
#include "support/log/log.h"

namespace korvex::syntax {
namespace {

using lexer::TokenKind;

TEST(Diagnostics, MessagesOfEveryKind) {
  using namespace diag;
  // The three ExpectedButFound rows cover the forms of its first field: a token kind is quoted, a
  // description is not, and a directive kind shows its payload too. The found text goes in as
  // given, so a caller wanting quotes passes them, as 'end' does.
  const std::pair<DiagnosticKind, std::string> cases[] = {
      {InvalidCompilerDirective{"BoGuS"}, "E1030 Invalid compiler directive: 'BoGuS'"},
      {UndeclaredIdentifier{"X"}, "E2003 Undeclared identifier 'X'"},
      {IdentifierRedeclared{"Foo"}, "E2004 Identifier redeclared 'Foo'"},
      {PackedNotAllowed{}, "E2006 PACKED not allowed here"},
      {ExpressionMustBeBoolean{}, "E2012 Type of expression must be BOOLEAN"},
      {FunctionNeedsResultType{}, "E2023 Function needs result type"},
      {InvalidFunctionResultType{}, "E2024 Invalid function result type"},
      {ProcedureCannotHaveResultType{}, "E2025 Procedure cannot have a result type"},
      {ExpectedButFound{TokenKind::Semicolon, "'end'"}, "E2029 'Semicolon' expected but 'end' found"},
      {ExpectedButFound{Expected::description(Expected::kType), "number"}, "E2029 Type expected but number found"},
      {ExpectedButFound{TokenKind::directive(lexer::DirectiveKind::Read), "end-of-file"},
       "E2029 'Directive(Read)' expected but end-of-file found"},
      {UnterminatedString{}, "E2052 Unterminated string"},
      {EndOfFileInComment{12}, "E2057 Unexpected end of file in comment started on line 12"},
      {UnsatisfiedForward{"P"}, "E2065 Unsatisfied forward or external declaration 'P'"},
      {TypeNotYetDefined{"T"}, "E2086 Type 'T' is not yet completely defined"},
      {DivisionByZero{}, "E2098 Division by zero"},
      {ProcedureOrFunctionExpected{}, "E2122 PROCEDURE or FUNCTION expected"},
      {ProcFuncPropertyOrVarExpected{}, "E2123 PROCEDURE, FUNCTION, PROPERTY, or VAR expected"},
      {RecursiveIncludeFile{"a.inc"}, "E2245 Recursive include file 'a.inc'"},
      {PrivateOrProtectedExpected{}, "E2375 PRIVATE or PROTECTED expected"},
      {CircularUnitReference{"U"}, "F2047 Circular unit reference to 'U'"},
      {LineTooLong{}, "F2069 Line too long (more than 1023 characters)"},
      {RecursivelyUsesItself{"U"}, "F2092 Program or unit 'U' recursively uses itself"},
      {UnitNotFound{"System.Foo"}, "F2613 Unit 'System.Foo' not found"},
      {FileNotFound{"part.pas"}, "x1026 File not found 'part.pas'"},
      {UserMessage{lexer::MessageKind::Warn, "careful"}, "careful"},
      {ReadError{"dir/x.inc"}, "x2041 Read error on 'dir/x.inc'"},
  };
  // One flag per alternative, marked by variant index. The table has 27 rows but three share index
  // 8, which leaves 25 distinct ones. A new alternative needs a row and a larger size here and in
  // the count below, because the subscript is not range checked.
  std::vector<bool> tags(25, false);
  for (const auto& [kind, text] : cases) {
    EXPECT_EQ(diagnostic_message(kind), text);
    tags[kind.index()] = true;
  }
  EXPECT_EQ(std::count(tags.begin(), tags.end(), true), 25);
  // The table would pass with the alternatives in another order; these two hold the positions 8
  // and 23 fixed.
  static_assert(std::is_same_v<std::variant_alternative_t<8, DiagnosticKind>, ExpectedButFound>);
  static_assert(std::is_same_v<std::variant_alternative_t<23, DiagnosticKind>, UserMessage>);
}

TEST(Diagnostics, ExpectedDescriptions) {
  // Raw numbers rather than named constants, so renumbering a description fails here.
  const std::pair<uint8_t, const char*> cases[] = {
      {105, "',' or ':'"}, {106, "',' or ':' or ':='"}, {107, "String constant"}, {108, "Identifier"},
      {109, "Identifier or number"}, {110, "Operator Name"}, {111, "Type"}, {112, "Expression"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(expected_text(Expected::description(v)), text);
  // A token kind yields its enumerator name in quotes, not its source spelling: 'End', not 'end'.
  EXPECT_EQ(expected_text(TokenKind::End), "'End'");
  EXPECT_EQ(expected_text(TokenKind::Ident), "'Ident'");
  EXPECT_EQ(expected_text(TokenKind::EndOfFile), "'EndOfFile'");
}

TEST(Diagnostics, DisplayFormAndLog) {
  const source::SourceFile file{3};
  const Diagnostic redeclared =
      format_diagnostic_message(diag::IdentifierRedeclared{"Foo"}, DiagnosticLocation{file, 11, 4, 11, 7});
  EXPECT_EQ(redeclared.severity, Severity::Error);
  EXPECT_TRUE(redeclared.related.empty());
  EXPECT_FALSE(redeclared.note.has_value());
  EXPECT_EQ(display_diagnostic(redeclared, "src/Unit1.pas"),
            "[Error] src/Unit1.pas:12:5: E2004 Identifier redeclared 'Foo'");
  // A message directive's own severity is not shown: every diagnostic is an Error.
  const Diagnostic hint = format_diagnostic_message(diag::UserMessage{lexer::MessageKind::Hint, "just so"},
                                                    DiagnosticLocation{file, 0, 0, 0, 9});
  EXPECT_EQ(display_diagnostic(hint, "a.pas"), "[Error] a.pas:1:1: just so");

  // Must exist before the two log calls, whose records are read back from it below.
  support::log::Capture capture;
  log_diagnostic(redeclared, "src/Unit1.pas");
  log_diagnostic(hint, "a.pas");
  auto records = capture.records();
  // Stops the test here if a record is missing, since the lines below index both.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "korvex_sema");
  // The log level stays Info even though the diagnostic's severity is Error.
  EXPECT_EQ(records[0].level, support::log::Level::Info);
  EXPECT_EQ(records[0].message, "[Error] src/Unit1.pas:12:5: E2004 Identifier redeclared 'Foo'");
  EXPECT_EQ(records[1].message, "[Error] a.pas:1:1: just so");
}

TEST(Diagnostics, UnknownDirectiveNameAsWritten) {
  // The name keeps its case and ends at the first character that cannot belong to it, so a leading
  // space or a non-ASCII byte leaves it empty.
  const std::pair<std::string_view, std::string> cases[] = {
      {"BoGuS_Name 1", "E1030 Invalid compiler directive: 'BoGuS_Name'"},
      {" R+", "E1030 Invalid compiler directive: ''"},
      {"\xFF\xFEx", "E1030 Invalid compiler directive: ''"},
  };
  for (const auto& [body, text] : cases) {
    lexer::Lexer lx(body);
    const lexer::DecodedDirective d = lexer::decode_directive(lx, true);
    // Checked first, since unknown_name() is read from the result just below.
    ASSERT_TRUE(d.is_unknown()) << body;
    EXPECT_EQ(diagnostic_message(diag::InvalidCompilerDirective{d.unknown_name()}), text);
  }
}

TEST(Diagnostics, LocateThroughTheLineMap) {
  const std::string_view text = "unit A;\r\ninterface\nvar X, X: Integer;\n";
  auto lines = source::LineMap::build(text);
  ASSERT_TRUE(lines.ok());
  const source::SourceFile file{1};
  // The second X: line index 2, column index 7.
  const DiagnosticLocation loc = locate(source::ResolvedRange{file, 26, 1}, *lines);
  EXPECT_EQ(loc, (DiagnosticLocation{file, 2, 7, 2, 8}));
  EXPECT_EQ(severity_name(Severity::Hint), "Hint");
  EXPECT_EQ(severity_name(Severity::Info), "Info");
  EXPECT_EQ(severity_name(Severity::Warning), "Warning");
}

}  // namespace
}  // namespace korvex::syntax
