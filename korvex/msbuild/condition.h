#pragma once
// `Condition` attributes: lexer, precedence-climbing parser and evaluator.
// A condition that cannot be parsed or evaluated logs a warning and counts
// as false; nothing here throws.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/msbuild/evaluation_context.h"

namespace korvex::msbuild {

struct ConditionToken {
  enum class Kind : uint8_t {
    Ident, Property, Str, Number, Not, And, Or, Eq, NotEq, Gt, GtEq, Lt, LtEq,
    LParen, RParen, Comma, Stray,
  };
  Kind kind;
  std::string text;    // Ident, Property, Str, Stray
  int64_t number = 0;  // Number

  bool operator==(const ConditionToken&) const = default;
};

enum class InfixOp : uint8_t { Eq, NotEq, Lt, LtEq, Gt, GtEq, And, Or };

struct ConditionExpr;
using ExprPtr = std::unique_ptr<ConditionExpr>;

struct StrExpr { std::string text; };
struct NumberExpr { int64_t value; };
struct PropertyExpr { std::string name; };
struct InfixExpr { InfixOp op; ExprPtr left, right; };
struct NotExpr { ExprPtr operand; };
struct CallExpr { std::string name; std::vector<ConditionExpr> args; };

struct ConditionExpr {
  std::variant<StrExpr, NumberExpr, PropertyExpr, InfixExpr, NotExpr, CallExpr> node;
};

struct TypeError { std::string message; };
struct UnknownFunction { std::string name; };
using EvalError = std::variant<TypeError, UnknownFunction>;

// TypeError("Expect boolean condition"), with quotes and backslashes escaped.
std::string eval_error_text(const EvalError& error);

template <class T>
using EvalResult = std::variant<T, EvalError>;

// Tokens of a condition; none when a number cannot be read as a signed
// 64-bit integer (a lone `-`, `0x` without digits, too many digits).
std::optional<std::vector<ConditionToken>> lex_condition(std::string_view text);

// The syntax tree, or none on a parse error (which carries no detail).
std::optional<ConditionExpr> parse_condition(std::string_view text);

EvalResult<bool> eval_expression(const ConditionExpr& expr, const EvaluationContext& ctx);
EvalResult<std::string> operand_text(const ConditionExpr& expr, const EvaluationContext& ctx);

// Parses and evaluates; failures log a warning under
// "korvex_msbuild::property::eval" and give false.
bool evaluate_condition(std::string_view text, const EvaluationContext& ctx);

}  // namespace korvex::msbuild
