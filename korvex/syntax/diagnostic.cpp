/*
 * Turns a diagnostic kind into its message text, joins that with a location and renders the result
 * as one line for the log. A resolved range first becomes lines and columns through its file's
 * line map. The message is built when the Diagnostic is made, so display and logging work from the
 * finished text and no longer need the kind. Positions stay counted from 0 until the line is
 * printed.
 */
#include "korvex/syntax/diagnostic.h"

#include <fmt/core.h>

#include "support/log/log.h"

namespace korvex::syntax {
namespace {

// Merges several lambdas into one visitor. Without the using declaration, the call operators
// inherited from different bases would make a call ambiguous.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// Descriptions are tried first, then token kinds, and a number that is neither falls through to
// the last line.
std::string expected_text(Expected e) {
  switch (e.value) {
    case Expected::kCommaOrColon: return "',' or ':'";
    case Expected::kCommaOrColonOrAssign: return "',' or ':' or ':='";
    case Expected::kStringConstant: return "String constant";
    case Expected::kIdentifier: return "Identifier";
    case Expected::kIdentifierOrNumber: return "Identifier or number";
    case Expected::kOperatorName: return "Operator Name";
    case Expected::kType: return "Type";
    case Expected::kExpression: return "Expression";
    default: break;
  }
  // The bound keeps the cast within the token kinds. The payload goes along because debug_text may
  // need it to name the token.
  if (e.value <= lexer::TokenKind::EndOfFile) {
    const lexer::TokenKind t(static_cast<lexer::TokenKind::Kind>(e.value), e.payload);
    return fmt::format("'{}'", lexer::debug_text(t));
  }
  // Reached by values above the descriptions, which Expected::description() accepts unchecked: 200
  // gives "Expected(200)".
  return fmt::format("Expected({})", e.value);
}

std::string diagnostic_message(const DiagnosticKind& kind) {
  using namespace diag;
  // No lambda here takes an arbitrary type, so a kind added to the variant without its own case
  // does not compile. std::visit also needs one return type throughout, which is why fixed texts
  // are wrapped in std::string.
  return std::visit(
      Overload{
          [](const InvalidCompilerDirective& d) { return fmt::format("E1030 Invalid compiler directive: '{}'", d.name); },
          [](const UndeclaredIdentifier& d) { return fmt::format("E2003 Undeclared identifier '{}'", d.name); },
          [](const IdentifierRedeclared& d) { return fmt::format("E2004 Identifier redeclared '{}'", d.name); },
          [](const PackedNotAllowed&) { return std::string("E2006 PACKED not allowed here"); },
          [](const ExpressionMustBeBoolean&) { return std::string("E2012 Type of expression must be BOOLEAN"); },
          [](const FunctionNeedsResultType&) { return std::string("E2023 Function needs result type"); },
          [](const InvalidFunctionResultType&) { return std::string("E2024 Invalid function result type"); },
          [](const ProcedureCannotHaveResultType&) { return std::string("E2025 Procedure cannot have a result type"); },
          [](const ExpectedButFound& d) {
            // expected_text() brings its own quotes, but the found text is inserted as given.
            // Identifier with a found text of X reads "E2029 Identifier expected but X found".
            return fmt::format("E2029 {} expected but {} found", expected_text(d.expected), d.found);
          },
          [](const UnterminatedString&) { return std::string("E2052 Unterminated string"); },
          [](const EndOfFileInComment& d) {
            // The line is printed as stored, without the 1 that display_diagnostic() adds to its
            // positions.
            return fmt::format("E2057 Unexpected end of file in comment started on line {}", d.line);
          },
          [](const UnsatisfiedForward& d) {
            return fmt::format("E2065 Unsatisfied forward or external declaration '{}'", d.name);
          },
          [](const TypeNotYetDefined& d) { return fmt::format("E2086 Type '{}' is not yet completely defined", d.name); },
          [](const DivisionByZero&) { return std::string("E2098 Division by zero"); },
          [](const ProcedureOrFunctionExpected&) { return std::string("E2122 PROCEDURE or FUNCTION expected"); },
          [](const ProcFuncPropertyOrVarExpected&) {
            return std::string("E2123 PROCEDURE, FUNCTION, PROPERTY, or VAR expected");
          },
          [](const RecursiveIncludeFile& d) { return fmt::format("E2245 Recursive include file '{}'", d.path); },
          [](const PrivateOrProtectedExpected&) { return std::string("E2375 PRIVATE or PROTECTED expected"); },
          [](const CircularUnitReference& d) { return fmt::format("F2047 Circular unit reference to '{}'", d.name); },
          [](const LineTooLong&) { return std::string("F2069 Line too long (more than 1023 characters)"); },
          [](const RecursivelyUsesItself& d) {
            return fmt::format("F2092 Program or unit '{}' recursively uses itself", d.name);
          },
          [](const UnitNotFound& d) { return fmt::format("F2613 Unit '{}' not found", d.name); },
          [](const FileNotFound& d) { return fmt::format("x1026 File not found '{}'", d.path); },
          [](const UserMessage& d) { return d.text; },
          [](const ReadError& d) { return fmt::format("x2041 Read error on '{}'", d.path); },
      },
      kind);
}

std::string_view severity_name(Severity s) {
  switch (s) {
    case Severity::Hint: return "Hint";
    case Severity::Info: return "Info";
    case Severity::Warning: return "Warning";
    case Severity::Error: return "Error";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new severity is left out.
  return "Error";
}

DiagnosticLocation locate(const source::ResolvedRange& range, const source::LineMap& lines) {
  const source::LineColRange r = lines.range_positions(range.offset, range.length);
  return DiagnosticLocation{range.file, r.start_line, r.start_col, r.end_line, r.end_col};
}

Diagnostic format_diagnostic_message(const DiagnosticKind& kind, DiagnosticLocation location) {
  Diagnostic d;
  d.message = diagnostic_message(kind);
  d.location = location;
  // Holds for a UserMessage of kind Hint too, since its kind is not looked at.
  d.severity = Severity::Error;
  return d;
}

std::string display_diagnostic(const Diagnostic& d, std::string_view path) {
  return fmt::format("[{}] {}:{}:{}: {}", severity_name(d.severity), path,
                     static_cast<uint64_t>(d.location.from_line) + 1,
                     static_cast<uint64_t>(d.location.from_column) + 1, d.message);
}

void log_diagnostic(const Diagnostic& d, std::string_view path) {
  // The text is passed as an argument, not as the format string, so braces in a name or user
  // message are not read as placeholders.
  support::log::info(kDiagnosticLogTarget, "{}", display_diagnostic(d, path));
}

}  // namespace korvex::syntax
