#pragma once
// Compiler-style diagnostics: the kinds with the compiler's codes and
// wording, the Diagnostic record with its location, its display form and the
// one path to the log. No list of diagnostics is kept anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/lexer/directive.h"
#include "korvex/lexer/token_kind.h"
#include "korvex/source/line_map.h"
#include "korvex/source/source_file.h"
#include "korvex/source/source_map.h"

namespace korvex::syntax {

// What E2029 says was expected: a token kind (0 to 104, with its payload) or
// one of the descriptions 105 to 112.
struct Expected {
  static constexpr uint8_t kCommaOrColon = 105;
  static constexpr uint8_t kCommaOrColonOrAssign = 106;
  static constexpr uint8_t kStringConstant = 107;
  static constexpr uint8_t kIdentifier = 108;
  static constexpr uint8_t kIdentifierOrNumber = 109;
  static constexpr uint8_t kOperatorName = 110;
  static constexpr uint8_t kType = 111;
  static constexpr uint8_t kExpression = 112;

  uint8_t value = 0;
  uint8_t payload = 0;  // of a token kind that carries one

  constexpr Expected() = default;
  constexpr Expected(lexer::TokenKind t) : value(t.kind), payload(t.payload) {}  // NOLINT: implicit
  constexpr Expected(lexer::TokenKind::Kind k) : value(k) {}                      // NOLINT: implicit
  static constexpr Expected description(uint8_t v) {
    Expected e;
    e.value = v;
    return e;
  }
  friend bool operator==(Expected, Expected) = default;
};

// "'Semicolon'", "'Directive(Read)'", "Type", "',' or ':'".
std::string expected_text(Expected e);

// One struct per kind; the variant index is the kind's tag.
namespace diag {
struct InvalidCompilerDirective { std::string name; };          // 0 E1030
struct UndeclaredIdentifier { std::string name; };              // 1 E2003
struct IdentifierRedeclared { std::string name; };              // 2 E2004
struct PackedNotAllowed {};                                     // 3 E2006
struct ExpressionMustBeBoolean {};                              // 4 E2012
struct FunctionNeedsResultType {};                              // 5 E2023
struct InvalidFunctionResultType {};                            // 6 E2024
struct ProcedureCannotHaveResultType {};                        // 7 E2025
struct ExpectedButFound { Expected expected; std::string found; };  // 8 E2029
struct UnterminatedString {};                                   // 9 E2052
struct EndOfFileInComment { uint32_t line = 0; };               // 10 E2057
struct UnsatisfiedForward { std::string name; };                // 11 E2065
struct TypeNotYetDefined { std::string name; };                 // 12 E2086
struct DivisionByZero {};                                       // 13 E2098
struct ProcedureOrFunctionExpected {};                          // 14 E2122
struct ProcFuncPropertyOrVarExpected {};                        // 15 E2123
struct RecursiveIncludeFile { std::string path; };              // 16 E2245
struct PrivateOrProtectedExpected {};                           // 17 E2375
struct CircularUnitReference { std::string name; };             // 18 F2047
struct LineTooLong {};                                          // 19 F2069
struct RecursivelyUsesItself { std::string name; };             // 20 F2092
struct UnitNotFound { std::string name; };                      // 21 F2613
struct FileNotFound { std::string path; };                      // 22 x1026
struct UserMessage { lexer::MessageKind kind = lexer::MessageKind::Hint; std::string text; };  // 23
struct ReadError { std::string path; };                         // 24 x2041
}  // namespace diag

using DiagnosticKind = std::variant<
    diag::InvalidCompilerDirective, diag::UndeclaredIdentifier, diag::IdentifierRedeclared,
    diag::PackedNotAllowed, diag::ExpressionMustBeBoolean, diag::FunctionNeedsResultType,
    diag::InvalidFunctionResultType, diag::ProcedureCannotHaveResultType, diag::ExpectedButFound,
    diag::UnterminatedString, diag::EndOfFileInComment, diag::UnsatisfiedForward,
    diag::TypeNotYetDefined, diag::DivisionByZero, diag::ProcedureOrFunctionExpected,
    diag::ProcFuncPropertyOrVarExpected, diag::RecursiveIncludeFile,
    diag::PrivateOrProtectedExpected, diag::CircularUnitReference, diag::LineTooLong,
    diag::RecursivelyUsesItself, diag::UnitNotFound, diag::FileNotFound, diag::UserMessage,
    diag::ReadError>;
static_assert(std::variant_size_v<DiagnosticKind> == 25);
inline constexpr uint8_t kNoDiagnosticKind = 25;

// The kind's display text: "E2004 Identifier redeclared 'X'"; a user message
// is its text alone.
std::string diagnostic_message(const DiagnosticKind& kind);

enum class Severity : uint8_t { Hint, Info, Warning, Error };
std::string_view severity_name(Severity s);  // "Hint" .. "Error"

// Lines and columns count from 0; columns are byte offsets in the line.
struct DiagnosticLocation {
  source::SourceFile file;
  uint32_t from_line = 0;
  uint32_t from_column = 0;
  uint32_t to_line = 0;
  uint32_t to_column = 0;
  friend bool operator==(const DiagnosticLocation&, const DiagnosticLocation&) = default;
};

// The location of a resolved range, through its file's line map.
DiagnosticLocation locate(const source::ResolvedRange& range, const source::LineMap& lines);

struct Diagnostic {
  std::vector<std::string> related;  // left empty by the front end
  std::optional<std::string> note;   // left empty by the front end
  std::string message;
  DiagnosticLocation location;
  Severity severity = Severity::Error;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Every front-end diagnostic has severity Error, whatever its kind says.
Diagnostic format_diagnostic_message(const DiagnosticKind& kind, DiagnosticLocation location);

// "[Error] path:12:5: message" (line and column counted from 1).
std::string display_diagnostic(const Diagnostic& d, std::string_view path);

// The log target of the semantic analyser, where diagnostics are written.
inline constexpr std::string_view kDiagnosticLogTarget = "korvex_sema";

// Writes the display form to the log at information level.
void log_diagnostic(const Diagnostic& d, std::string_view path);

}  // namespace korvex::syntax
