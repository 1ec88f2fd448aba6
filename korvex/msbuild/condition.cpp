/*
 * Evaluates a condition string to a boolean in three stages: `lex_condition` makes tokens,
 * `Parser` builds an expression tree, and `eval_expression` walks it against the evaluation
 * context. Comparison operands and function arguments go through `operand_text`, which turns them
 * into strings, whereas logical operators need boolean subexpressions. Lexing and parsing report
 * failure as an empty optional, and evaluation reports it as an `EvalError` value handed up
 * unchanged. `evaluate_condition` is where both kinds of failure become a logged warning and a
 * false result.
 */
#include "korvex/msbuild/condition.h"

#include <charconv>

#include "korvex/msbuild/unicode_space.h"
#include "korvex/utils/utf8.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"

namespace korvex::msbuild {
namespace {

constexpr std::string_view kConditionLog = "korvex_msbuild::property::eval";

// Deeper nesting than this is refused as a parse error, so hostile input
// cannot exhaust the stack in the parser, the evaluator or the destructors.
constexpr int kMaxDepth = 256;

using Kind = ConditionToken::Kind;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Succeeds when the whole text is one number that fits. `from_chars` takes a leading `-` but no
// `+` and no `0x` prefix, so callers strip those; empty text and overflow both give none.
std::optional<int64_t> read_int(std::string_view digits, int base) {
  int64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Puts a backslash before quotes and backslashes, so `a"b` becomes `"a\"b"`.
std::string condition_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Works for a single parse: it walks the tokens once with `pos_` and moves their text into the
// tree, leaving the consumed tokens without it.
class Parser {
 public:
  explicit Parser(std::vector<ConditionToken> tokens) : tokens_(std::move(tokens)) {}

  // The subtree and its height; none on a parse error.
  struct Parsed {
    ConditionExpr expr;
    int height;
  };

  // Reads one operand, then keeps folding infix operators of at least `min_prec` into `left`. For
  // `$(A) == 'x' Or $(B) == 'y'`, the first `==` (3) is folded, then `Or` (1) parses its right
  // side with minimum 2, which takes in the second `==`.
  std::optional<Parsed> parse_expression(int min_prec, int depth) {
    // Limits recursion on the way down, for nested parentheses, `!` and call arguments. The height
    // test below is needed as well, because a long operator chain grows the tree without recursing
    // deeper.
    if (depth > kMaxDepth) return std::nullopt;
    std::optional<Parsed> left = parse_operand(depth);
    if (!left) return std::nullopt;
    while (pos_ < tokens_.size()) {
      std::optional<InfixOp> op = infix_op(tokens_[pos_].kind);
      // A token that is no infix operator ends this expression and stays unread, so that the
      // caller can take it, as the parenthesis case does with `)`.
      if (!op) break;
      const int prec = precedence(*op);
      if (prec < min_prec) break;
      ++pos_;
      // Asking for one level more on the right makes equal operators group to the left: `a And b
      // And c` becomes `(a And b) And c`.
      std::optional<Parsed> right = parse_expression(prec + 1, depth + 1);
      if (!right) return std::nullopt;
      // A leaf has height 1 and each operator in a flat chain adds one, so 255 operators reach the
      // limit of 256 and the next one is refused.
      const int height = std::max(left->height, right->height) + 1;
      if (height > kMaxDepth) return std::nullopt;
      left = Parsed{ConditionExpr{InfixExpr{*op, std::make_unique<ConditionExpr>(std::move(left->expr)),
                                            std::make_unique<ConditionExpr>(std::move(right->expr))}},
                    height};
    }
    return left;
  }

 private:
  static std::optional<InfixOp> infix_op(Kind k) {
    switch (k) {
      case Kind::Eq: return InfixOp::Eq;
      case Kind::NotEq: return InfixOp::NotEq;
      case Kind::Lt: return InfixOp::Lt;
      case Kind::LtEq: return InfixOp::LtEq;
      case Kind::Gt: return InfixOp::Gt;
      case Kind::GtEq: return InfixOp::GtEq;
      case Kind::And: return InfixOp::And;
      case Kind::Or: return InfixOp::Or;
      default: return std::nullopt;
    }
  }
  // A higher number binds tighter. The comparison operators share level 3, and `!` uses 4, above
  // all of them.
  static int precedence(InfixOp op) {
    if (op == InfixOp::Or) return 1;
    if (op == InfixOp::And) return 2;
    return 3;
  }

  // Advances only on a match, so a failed call leaves the token for the next test.
  bool eat(Kind k) {
    if (pos_ < tokens_.size() && tokens_[pos_].kind == k) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::optional<Parsed> parse_operand(int depth) {
    if (pos_ >= tokens_.size()) return std::nullopt;
    ConditionToken& tok = tokens_[pos_++];
    switch (tok.kind) {
      case Kind::Str: return Parsed{ConditionExpr{StrExpr{std::move(tok.text)}}, 1};
      case Kind::Number: return Parsed{ConditionExpr{NumberExpr{tok.number}}, 1};
      case Kind::Property: return Parsed{ConditionExpr{PropertyExpr{std::move(tok.text)}}, 1};
      case Kind::Not: {
        // No infix operator reaches level 4, so `!` takes just the next operand: `!$(A) == 'x'`
        // groups as `(!$(A)) == 'x'`, which then fails to evaluate. Negating a comparison needs
        // parentheses.
        std::optional<Parsed> operand = parse_expression(4, depth + 1);
        if (!operand) return std::nullopt;
        return Parsed{ConditionExpr{NotExpr{std::make_unique<ConditionExpr>(std::move(operand->expr))}},
                      operand->height + 1};
      }
      case Kind::LParen: {
        // Parentheses restart at the lowest precedence and leave no node of their own, so they use
        // up depth but add no height.
        std::optional<Parsed> inner = parse_expression(0, depth + 1);
        if (!inner || !eat(Kind::RParen)) return std::nullopt;
        return inner;
      }
      case Kind::Ident: {
        std::string name = std::move(tok.text);
        // A name is valid just as a call, so a bare word such as `true` is a parse error.
        if (!eat(Kind::LParen)) return std::nullopt;
        CallExpr call{std::move(name), {}};
        int height = 1;
        // An empty argument list parses; the number of arguments is checked during evaluation.
        if (!eat(Kind::RParen)) {
          for (;;) {
            std::optional<Parsed> arg = parse_expression(0, depth + 1);
            if (!arg) return std::nullopt;
            height = std::max(height, arg->height + 1);
            call.args.push_back(std::move(arg->expr));
            // A comma demands another argument, so `Exists('a',)` fails when the next operand
            // turns out to be `)`.
            if (eat(Kind::Comma)) continue;
            if (eat(Kind::RParen)) break;
            return std::nullopt;
          }
        }
        if (height > kMaxDepth) return std::nullopt;
        return Parsed{ConditionExpr{std::move(call)}, height};
      }
      default:
        return std::nullopt;
    }
  }

  std::vector<ConditionToken> tokens_;
  size_t pos_ = 0;
};

// Signed 64-bit decimal: an optional sign, then digits only.
std::optional<int64_t> read_numeric_operand(std::string_view text) {
  // `from_chars` refuses `+`, so it is removed here. The digit test then stops `+-5` from being
  // read as -5.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty() || !is_digit(text[0])) return std::nullopt;
  }
  return read_int(text, 10);
}

TypeError type_error(std::string_view message) { return TypeError{std::string(message)}; }

}  // namespace

std::string eval_error_text(const EvalError& error) {
  if (const auto* t = std::get_if<TypeError>(&error)) return "TypeError(" + condition_quoted(t->message) + ")";
  return "UnknownFunction(" + condition_quoted(std::get<UnknownFunction>(error).name) + ")";
}

// Scans left to right, testing for space before anything else. Characters that fit no rule become
// `Stray` tokens for the parser to deal with; just an unreadable number makes the whole call fail.
std::optional<std::vector<ConditionToken>> lex_condition(std::string_view text) {
  std::vector<ConditionToken> out;
  size_t i = 0;
  const size_t n = text.size();
  auto next_is = [&](size_t at, char c) { return at < n && text[at] == c; };
  while (i < n) {
    if (size_t sp = space_length_at(text, i)) {
      i += sp;
      continue;
    }
    const char c = text[i];
    switch (c) {
      case '!':
      case '<':
      case '>': {
        // Looks one character ahead so that `<=` is one token instead of `<` followed by a stray
        // `=`.
        const bool eq = next_is(i + 1, '=');
        Kind k = c == '!' ? (eq ? Kind::NotEq : Kind::Not)
                 : c == '<' ? (eq ? Kind::LtEq : Kind::Lt)
                            : (eq ? Kind::GtEq : Kind::Gt);
        out.push_back({k, {}});
        i += eq ? 2 : 1;
        continue;
      }
      case '=':
        if (next_is(i + 1, '=')) {
          out.push_back({Kind::Eq, {}});
          i += 2;
        } else {
          out.push_back({Kind::Stray, "="});
          ++i;
        }
        continue;
      case '(': out.push_back({Kind::LParen, {}}); ++i; continue;
      case ')': out.push_back({Kind::RParen, {}}); ++i; continue;
      case ',': out.push_back({Kind::Comma, {}}); ++i; continue;
      case '$': {
        if (!next_is(i + 1, '(')) {
          out.push_back({Kind::Stray, "$"});
          ++i;
          continue;
        }
        const size_t start = i + 2;
        // The name ends at the first `)`, with no nesting, and is trimmed: `$( Config )` gives
        // `Config`. Without a `)` the name runs to the end of the text.
        size_t close = text.find(')', start);
        if (close == std::string_view::npos) close = n;
        out.push_back({Kind::Property, std::string(trim_unicode_space(text.substr(start, close - start)))});
        i = close < n ? close + 1 : n;
        continue;
      }
      case '\'': {
        const size_t start = i + 1;
        // There is no escape character, so the next quote closes the string, and an unclosed one
        // runs to the end. The text is kept untrimmed and unexpanded; `operand_text` expands
        // properties in it later.
        size_t close = text.find('\'', start);
        if (close == std::string_view::npos) close = n;
        out.push_back({Kind::Str, std::string(text.substr(start, close - start))});
        i = close < n ? close + 1 : n;
        continue;
      }
      default:
        break;
    }
    if (c == '-' || is_digit(c)) {
      std::optional<int64_t> value;
      // Hexadecimal digits are passed on without their prefix, so `0x1F` is read from `1F` as 31.
      if (c == '0' && (next_is(i + 1, 'x') || next_is(i + 1, 'X'))) {
        size_t end = i + 2;
        while (end < n && is_hex_digit(text[end])) ++end;
        if (end == i + 2) return std::nullopt;
        value = read_int(text.substr(i + 2, end - i - 2), 16);
        i = end;
      } else {
        size_t end = i + 1;
        while (end < n && is_digit(text[end])) ++end;
        // The slice includes the sign. A lone `-` therefore reaches `read_int` with no digits and
        // is refused.
        value = read_int(text.substr(i, end - i), 10);
        i = end;
      }
      if (!value) return std::nullopt;
      out.push_back({Kind::Number, {}, *value});
      continue;
    }
    if (is_ascii_letter(c) || c == '_') {
      size_t end = i + 1;
      // A hyphen continues a word, so `a-b` is one identifier and not three tokens.
      while (end < n && (is_ascii_letter(text[end]) || is_digit(text[end]) || text[end] == '_' || text[end] == '-'))
        ++end;
      std::string_view word = text.substr(i, end - i);
      if (support::names_equal(word, "and")) {
        out.push_back({Kind::And, {}});
      } else if (support::names_equal(word, "or")) {
        out.push_back({Kind::Or, {}});
      } else {
        out.push_back({Kind::Ident, std::string(word)});
      }
      i = end;
      continue;
    }
    // Takes a whole UTF-8 step, so a multi-byte character stays together in one token. The step
    // length must be at least 1 for the loop to advance.
    const korvex::utils::Utf8Step d = korvex::utils::utf8_step(text, i);
    out.push_back({Kind::Stray, std::string(text.substr(i, d.length))});
    i += d.length;
  }
  return out;
}

// Empty or blank text yields no tokens and hence no operand, so it counts as a parse error and not
// as a true condition.
std::optional<ConditionExpr> parse_condition(std::string_view text) {
  std::optional<std::vector<ConditionToken>> tokens = lex_condition(text);
  if (!tokens) return std::nullopt;
  Parser parser(std::move(*tokens));
  std::optional<Parser::Parsed> parsed = parser.parse_expression(0, 0);
  if (!parsed) return std::nullopt;
  return std::move(parsed->expr);
}

// Yields the text of a string, number or property; any other node is a type error. Numbers are
// written back in decimal, so `0x10` becomes "16" and equals `'16'` but not `'0x10'`. Property
// references inside a quoted string are expanded here, whereas a bare property's value is used as
// it is stored.
EvalResult<std::string> operand_text(const ConditionExpr& expr, const EvaluationContext& ctx) {
  if (const auto* s = std::get_if<StrExpr>(&expr.node)) {
    std::optional<std::string> text = expand_properties(s->text, ctx);
    if (!text) return type_error("operand too long after property expansion");
    return std::move(*text);
  }
  if (const auto* num = std::get_if<NumberExpr>(&expr.node)) return std::to_string(num->value);
  if (const auto* p = std::get_if<PropertyExpr>(&expr.node)) return std::string(ctx.properties.value_or_empty(p->name));
  return type_error("expected scalar operand");
}

EvalResult<bool> eval_expression(const ConditionExpr& expr, const EvaluationContext& ctx) {
  if (const auto* infix = std::get_if<InfixExpr>(&expr.node)) {
    if (infix->op == InfixOp::And || infix->op == InfixOp::Or) {
      // The right side is evaluated only if the left does not settle the result, so an error there
      // goes unnoticed in `'a' == 'b' And Unknown()`. An error on the left is returned at once.
      EvalResult<bool> left = eval_expression(*infix->left, ctx);
      if (!std::holds_alternative<bool>(left)) return left;
      const bool l = std::get<bool>(left);
      // `And` is settled by false and `Or` by true; in both cases the result equals the left
      // value.
      if (infix->op == InfixOp::And ? !l : l) return l;
      return eval_expression(*infix->right, ctx);
    }
    // Both operands become text before the operator is looked at, and if both fail the left error
    // is the one reported.
    EvalResult<std::string> left = operand_text(*infix->left, ctx);
    if (auto* e = std::get_if<EvalError>(&left)) return std::move(*e);
    EvalResult<std::string> right = operand_text(*infix->right, ctx);
    if (auto* e = std::get_if<EvalError>(&right)) return std::move(*e);
    const std::string& l = std::get<std::string>(left);
    const std::string& r = std::get<std::string>(right);
    switch (infix->op) {
      // Equality compares text even when both sides look numeric, so `'1' == '01'` is false.
      case InfixOp::Eq: return support::names_equal(l, r);
      case InfixOp::NotEq: return !support::names_equal(l, r);
      default: break;
    }
    // Ordering needs a decimal integer on both sides. An empty property, `'10.0'` or a quoted
    // `'0x10'` gives a type error instead of a textual comparison.
    std::optional<int64_t> a = read_numeric_operand(l);
    std::optional<int64_t> b = read_numeric_operand(r);
    if (!a || !b) return type_error("expected numeric operand");
    switch (infix->op) {
      case InfixOp::Lt: return *a < *b;
      case InfixOp::LtEq: return *a <= *b;
      case InfixOp::Gt: return *a > *b;
      default: return *a >= *b;
    }
  }
  if (const auto* n = std::get_if<NotExpr>(&expr.node)) {
    EvalResult<bool> v = eval_expression(*n->operand, ctx);
    // An error passes through without being negated, so `!Unknown()` still ends as a false
    // condition.
    if (!std::holds_alternative<bool>(v)) return v;
    return !std::get<bool>(v);
  }
  if (const auto* call = std::get_if<CallExpr>(&expr.node)) {
    if (support::names_equal(call->name, "HasTrailingSlash")) {
      if (call->args.size() != 1) return type_error("HasTrailingSlash expects single argument.");
      EvalResult<std::string> arg = operand_text(call->args[0], ctx);
      if (auto* e = std::get_if<EvalError>(&arg)) return std::move(*e);
      const std::string& s = std::get<std::string>(arg);
      // The emptiness test must come first, because `back()` on an empty string is undefined.
      return !s.empty() && (s.back() == '\\' || s.back() == '/');
    }
    if (support::names_equal(call->name, "Exists")) {
      if (call->args.size() != 1) return type_error("Exists expects single argument.");
      EvalResult<std::string> arg = operand_text(call->args[0], ctx);
      if (auto* e = std::get_if<EvalError>(&arg)) return std::move(*e);
      return ctx.file_system.exists(resolve_against_current_file(std::get<std::string>(arg), ctx));
    }
    return UnknownFunction{call->name};
  }
  // Strings, numbers and properties are not read as booleans: `$(Flag)` alone ends here even if
  // its value is "true", so it has to be compared, as in `$(Flag) == 'true'`.
  return type_error("Expect boolean condition");
}

// False can mean either a condition that does not hold or one that failed; only the log tells them
// apart.
bool evaluate_condition(std::string_view text, const EvaluationContext& ctx) {
  std::optional<ConditionExpr> expr = parse_condition(text);
  if (!expr) {
    support::log::warn(kConditionLog, "Failed to parse condition `{}` in {}", text, ctx.current_file);
    return false;
  }
  EvalResult<bool> value = eval_expression(*expr, ctx);
  if (const auto* e = std::get_if<EvalError>(&value)) {
    support::log::warn(kConditionLog, "Failed to evaluate the condition. {} condition={}", eval_error_text(*e),
                       condition_quoted(text));
    return false;
  }
  return std::get<bool>(value);
}

}  // namespace korvex::msbuild
