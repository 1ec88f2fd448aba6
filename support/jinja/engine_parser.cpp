// Tokens to the syntax tree: statements by recursive descent with a depth
// cap, expressions by precedence climbing with a depth cap.

#include <optional>
#include <string>
#include <string_view>

#include "support/jinja/engine_ast.h"

namespace support::jinja::detail {

namespace {

// Ties a spelling used in templates to its enumerator; being generic, it lets filters and tests
// share the lookup in builtin_named.
template <class Kind>
struct NamedBuiltin {
  std::string_view name;
  Kind kind;
};

// Aliases are extra rows with the same kind, as `count` and `length` are. parse_filters refuses a
// name that has no row, so a new kind needs one before templates can use it.
constexpr NamedBuiltin<FilterKind> kFilters[] = {
    {"capitalize", FilterKind::capitalize}, {"count", FilterKind::length},  {"d", FilterKind::default_},
    {"default", FilterKind::default_},      {"e", FilterKind::escape},      {"escape", FilterKind::escape},
    {"first", FilterKind::first},           {"items", FilterKind::items},   {"join", FilterKind::join},
    {"last", FilterKind::last},             {"length", FilterKind::length}, {"list", FilterKind::list},
    {"lower", FilterKind::lower},           {"replace", FilterKind::replace}, {"reverse", FilterKind::reverse},
    {"safe", FilterKind::safe},             {"string", FilterKind::string}, {"trim", FilterKind::trim},
    {"upper", FilterKind::upper},
};

// parse_filters turns `is ==` into the name `eq`, so that row must stay.
constexpr NamedBuiltin<TestKind> kTests[] = {
    {"defined", TestKind::defined},   {"undefined", TestKind::undefined}, {"none", TestKind::none},
    {"boolean", TestKind::boolean},   {"string", TestKind::string},       {"number", TestKind::number},
    {"integer", TestKind::integer},   {"mapping", TestKind::mapping},     {"sequence", TestKind::sequence},
    {"iterable", TestKind::iterable}, {"odd", TestKind::odd},             {"even", TestKind::even},
    {"eq", TestKind::eq},             {"equalto", TestKind::eq},          {"true", TestKind::true_},
    {"false", TestKind::false_},
};

// Linear scan, first match wins. An unknown name gives nullopt, which parse_filters reports as a
// syntax error at the name.
template <class Kind, std::size_t N>
std::optional<Kind> builtin_named(const NamedBuiltin<Kind> (&table)[N], std::string_view name) {
  for (const auto& b : table)
    if (b.name == name) return b.kind;
  return std::nullopt;
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case Tok::data: return "template data";
    case Tok::var_begin: return "`{{`";
    case Tok::var_end: return "`}}`";
    case Tok::block_begin: return "`{%`";
    case Tok::block_end: return "`%}`";
    case Tok::name: return "`" + t.text + "`";
    case Tok::text: return "string";
    case Tok::integer:
    case Tok::floating: return "number";
    case Tok::op: return "`" + t.text + "`";
    case Tok::eof: return "end of input";
  }
  return "token";
}

// Cursor over a fixed token vector. Each parse method starts at i_ and leaves it on the first
// token it did not take. The vector must hold at least one token and end in Tok::eof, where peek
// and next stop. t_ does not change after construction, which keeps references returned by peek
// good while i_ moves.
class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  // With no closing keywords given, parse_body returns only at the end of input, so `end` stays
  // empty.
  Body run() {
    std::string end;
    Body body = parse_body({}, end, 0);
    return body;
  }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t i = std::min(i_ + ahead, t_.size() - 1);
    return t_[i];
  }
  // Returns a copy and does not step past the last token. The bare `++i_` used elsewhere has no
  // such stop, so it is written only after the current token was checked to be a name, an operator
  // or a closing delimiter.
  Token next() { return i_ < t_.size() - 1 ? t_[i_++] : t_.back(); }

  // Being noreturn lets functions such as parse_statement end in a call to it without returning a
  // value.
  [[noreturn]] void fail(const Token& at, const std::string& what) const {
    throw Failure{"syntax error: " + what, at.loc};
  }
  [[noreturn]] void unexpected(const Token& at) const { fail(at, "unexpected " + describe(at)); }

  bool is_op(const char* op, std::size_t ahead = 0) const {
    return peek(ahead).kind == Tok::op && peek(ahead).text == op;
  }
  // Keywords have no token kind of their own: `if`, `in` or `and` are plain names that gain their
  // meaning from where they are tested.
  bool is_name(const char* name, std::size_t ahead = 0) const {
    return peek(ahead).kind == Tok::name && peek(ahead).text == name;
  }
  void expect_op(const char* op) {
    if (!is_op(op)) fail(peek(), std::string("expected `") + op + "`, found " + describe(peek()));
    ++i_;
  }
  void expect_kind(Tok kind, const char* what) {
    if (peek().kind != kind) fail(peek(), std::string("expected ") + what + ", found " + describe(peek()));
    ++i_;
  }
  std::string expect_name() {
    if (peek().kind != Tok::name) fail(peek(), "expected a name, found " + describe(peek()));
    return next().text;
  }

  // Statements until one of `ends` (a block tag whose first name is in the
  // list) or the end of input (only when `ends` is empty). `end` receives
  // the closing keyword; the tag's `%}` is left for the caller.
  Body parse_body(std::initializer_list<const char*> ends, std::string& end, int depth) {
    // Depth is 0 for the template and one more for each enclosing if, for or macro. The check on
    // entry bounds the recursion between parse_body and parse_statement.
    if (depth > kMaxBlockDepth) fail(peek(), "statements nested too deeply");
    Body body;
    while (true) {
      const Token& t = peek();
      switch (t.kind) {
        case Tok::eof:
          // Names the last entry of the list, so callers put the real closing tag there: {elif,
          // else, endif} asks for `endif`.
          if (ends.size() != 0) fail(t, std::string("unexpected end of template, expected `") + *(ends.end() - 1) + "`");
          return body;
        case Tok::data: {
          Stmt s{StmtKind::data, t.loc};
          s.text = next().text;
          body.push_back(std::move(s));
          break;
        }
        case Tok::var_begin: {
          Stmt s{StmtKind::output, next().loc};
          s.expr = parse_expr(0);
          expect_kind(Tok::var_end, "`}}`");
          body.push_back(std::move(s));
          break;
        }
        case Tok::block_begin: {
          // Refers into t_, so it survives the `i_ += 2` below. A tag without a name, `{% %}`,
          // fails here on its `%}`.
          const Token& kw = peek(1);
          if (kw.kind != Tok::name) unexpected(kw);
          // Closing words are tried before statements, and only those of the innermost body. An
          // `endfor` directly inside an if therefore ends as an unknown statement.
          for (const char* e : ends) {
            if (kw.text == e) {
              i_ += 2;
              end = kw.text;
              return body;
            }
          }
          i_ += 2;
          body.push_back(parse_statement(kw, depth));
          break;
        }
        default:
          unexpected(t);
      }
    }
  }

  // Called with i_ just after the keyword. Each branch takes its own `%}`, that of its closing tag
  // included, so parse_body goes on with what follows the statement. The first kind given to `s`
  // is a placeholder that each branch overwrites.
  Stmt parse_statement(const Token& kw, int depth) {
    const std::string& k = kw.text;
    Stmt s{StmtKind::data, kw.loc};
    std::string end;
    if (k == "if") {
      s.kind = StmtKind::if_;
      ExprPtr cond = parse_expr(0);
      expect_kind(Tok::block_end, "`%}`");
      while (true) {
        // Each turn pairs the pending condition with the body behind it, and `elif` refills `cond`
        // after it was moved away. `if a`, `elif b`, `else` gives two branches, for a and b, and
        // the rest goes to else_body.
        Body b = parse_body({"elif", "else", "endif"}, end, depth + 1);
        s.branches.emplace_back(std::move(cond), std::move(b));
        if (end == "elif") {
          cond = parse_expr(0);
          expect_kind(Tok::block_end, "`%}`");
          continue;
        }
        if (end == "else") {
          expect_kind(Tok::block_end, "`%}`");
          // From here only `endif` closes, so a second `else` or a late `elif` is refused as an
          // unknown statement.
          s.else_body = parse_body({"endif"}, end, depth + 1);
        }
        break;
      }
      expect_kind(Tok::block_end, "`%}`");
      return s;
    }
    if (k == "for") {
      s.kind = StmtKind::for_;
      s.names.push_back(expect_name());
      while (is_op(",")) {
        ++i_;
        s.names.push_back(expect_name());
      }
      if (!is_name("in")) fail(peek(), "expected `in`, found " + describe(peek()));
      ++i_;
      // Stops before a bare `if`, which parse_expr would read as an inline condition, swallowing
      // the loop's filter. Inside parentheses an inline condition still works, because
      // parse_primary starts again at parse_expr.
      s.expr = parse_expr_no_cond(0);
      if (is_name("if")) {
        ++i_;
        s.filter = parse_expr_no_cond(0);
      }
      expect_kind(Tok::block_end, "`%}`");
      s.body = parse_body({"else", "endfor"}, end, depth + 1);
      if (end == "else") {
        expect_kind(Tok::block_end, "`%}`");
        s.else_body = parse_body({"endfor"}, end, depth + 1);
      }
      expect_kind(Tok::block_end, "`%}`");
      return s;
    }
    if (k == "set") {
      s.kind = StmtKind::set;
      s.names.push_back(expect_name());
      expect_op("=");
      s.expr = parse_expr(0);
      expect_kind(Tok::block_end, "`%}`");
      return s;
    }
    if (k == "macro") {
      s.kind = StmtKind::macro;
      s.text = expect_name();
      expect_op("(");
      // names and defaults grow together, with nullptr where there is no default, so an index
      // means the same parameter in both: `f(a, b=2)` gives {a, b} and {null, 2}. A comma before
      // the `)` is accepted.
      while (!is_op(")")) {
        s.names.push_back(expect_name());
        if (is_op("=")) {
          ++i_;
          s.defaults.push_back(parse_expr(0));
        } else {
          s.defaults.push_back(nullptr);
        }
        if (!is_op(")")) expect_op(",");
      }
      ++i_;
      expect_kind(Tok::block_end, "`%}`");
      s.body = parse_body({"endmacro"}, end, depth + 1);
      // The name may be repeated, as in `{% endmacro f %}`; a different one is not skipped and
      // fails in the next check.
      if (peek().kind == Tok::name && peek().text == s.text) ++i_;
      expect_kind(Tok::block_end, "`%}`");
      return s;
    }
    if (k == "import") {
      s.kind = StmtKind::import;
      s.expr = parse_expr(0);
      if (!is_name("as")) fail(peek(), "expected `as`, found " + describe(peek()));
      ++i_;
      s.text = expect_name();
      expect_kind(Tok::block_end, "`%}`");
      return s;
    }
    if (k == "from") {
      s.kind = StmtKind::from_import;
      s.expr = parse_expr(0);
      if (!is_name("import")) fail(peek(), "expected `import`, found " + describe(peek()));
      ++i_;
      // aliases gets one entry per name, the name itself when there is no `as`: `import hi as h,
      // greeting` gives names {hi, greeting} and aliases {h, greeting}.
      do {
        if (is_op(",")) ++i_;
        s.names.push_back(expect_name());
        if (is_name("as")) {
          ++i_;
          s.aliases.push_back(expect_name());
        } else {
          s.aliases.push_back(s.names.back());
        }
      } while (is_op(","));
      expect_kind(Tok::block_end, "`%}`");
      return s;
    }
    if (k == "include") {
      s.kind = StmtKind::include;
      s.expr = parse_expr(0);
      expect_kind(Tok::block_end, "`%}`");
      return s;
    }
    fail(kw, "unknown statement `" + k + "`");
  }

  // --- expressions -------------------------------------------------------

  ExprPtr make(ExprKind kind, Loc loc) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->loc = loc;
    return e;
  }

  // Each rung of the ladder adds one to `d`, so the cap counts nested calls, not brackets. A
  // parenthesis costs twelve: `((1))` enters parse_expr at 0, 12 and 24.
  void enter(int depth) {
    if (depth > kMaxExprDepth) fail(peek(), "expression nested too deeply");
  }

  // Lowest precedence. The args are condition, then, else, and just two without an `else`. The
  // else part goes back to parse_expr, so `a if c else b if d else e` groups as `a if c else (b if
  // d else e)`.
  ExprPtr parse_expr(int d) {
    enter(d);
    ExprPtr e = parse_or(d + 1);
    while (is_name("if")) {
      const Loc loc = next().loc;
      auto c = make(ExprKind::cond, loc);
      c->args.push_back(parse_or(d + 1));  // condition
      c->args.push_back(std::move(e));     // then
      if (is_name("else")) {
        ++i_;
        c->args.push_back(parse_expr(d + 1));
      }
      e = std::move(c);
    }
    return e;
  }

  // In "for x in y if c", the "if" belongs to the loop.
  ExprPtr parse_expr_no_cond(int d) {
    enter(d);
    return parse_or(d + 1);
  }

  ExprPtr binary(Op op, Loc loc, ExprPtr a, ExprPtr b) {
    auto e = make(ExprKind::binary, loc);
    e->op = op;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  ExprPtr parse_or(int d) {
    enter(d);
    ExprPtr e = parse_and(d + 1);
    while (is_name("or")) {
      const Loc loc = next().loc;
      // The last two arguments may be evaluated in either order, which makes no difference because
      // parse_and does not touch `e`. The loop groups to the left: `a or b or c` is `(a or b) or
      // c`.
      e = binary(Op::or_, loc, std::move(e), parse_and(d + 1));
    }
    return e;
  }

  ExprPtr parse_and(int d) {
    enter(d);
    ExprPtr e = parse_not(d + 1);
    while (is_name("and")) {
      const Loc loc = next().loc;
      e = binary(Op::and_, loc, std::move(e), parse_not(d + 1));
    }
    return e;
  }

  // Looser than comparison: `not a == b` is `not (a == b)`.
  ExprPtr parse_not(int d) {
    enter(d);
    if (is_name("not")) {
      const Loc loc = next().loc;
      auto e = make(ExprKind::unary, loc);
      e->op = Op::not_;
      e->target = parse_not(d + 1);
      return e;
    }
    return parse_compare(d + 1);
  }

  ExprPtr parse_compare(int d) {
    enter(d);
    ExprPtr e = parse_concat(d + 1);
    while (true) {
      const Token& t = peek();
      Op op;
      if (t.kind == Tok::op && t.text == "==") op = Op::eq;
      else if (t.kind == Tok::op && t.text == "!=") op = Op::ne;
      else if (t.kind == Tok::op && t.text == "<") op = Op::lt;
      else if (t.kind == Tok::op && t.text == "<=") op = Op::le;
      else if (t.kind == Tok::op && t.text == ">") op = Op::gt;
      else if (t.kind == Tok::op && t.text == ">=") op = Op::ge;
      else if (is_name("in")) op = Op::in;
      else if (is_name("not") && is_name("in", 1)) {
        // `not in` is two names: `not` is skipped here and `in` by the next() below, which gives
        // the node its position. A `not` without `in` behind it ends the comparison.
        op = Op::not_in;
        ++i_;
      } else {
        return e;
      }
      const Loc loc = next().loc;
      e = binary(op, loc, std::move(e), parse_concat(d + 1));
    }
  }

  ExprPtr parse_concat(int d) {
    enter(d);
    ExprPtr e = parse_math1(d + 1);
    while (is_op("~")) {
      const Loc loc = next().loc;
      e = binary(Op::concat, loc, std::move(e), parse_math1(d + 1));
    }
    return e;
  }

  ExprPtr parse_math1(int d) {
    enter(d);
    ExprPtr e = parse_math2(d + 1);
    while (is_op("+") || is_op("-")) {
      const Token t = next();
      // The right operand is a whole product, so `1 + 2 * 3` is `1 + (2 * 3)`.
      e = binary(t.text == "+" ? Op::add : Op::sub, t.loc, std::move(e), parse_math2(d + 1));
    }
    return e;
  }

  ExprPtr parse_math2(int d) {
    enter(d);
    ExprPtr e = parse_pow(d + 1);
    while (is_op("*") || is_op("/") || is_op("//") || is_op("%")) {
      const Token t = next();
      const Op op = t.text == "*" ? Op::mul : t.text == "/" ? Op::div : t.text == "//" ? Op::floordiv : Op::mod;
      e = binary(op, t.loc, std::move(e), parse_pow(d + 1));
    }
    return e;
  }

  ExprPtr parse_pow(int d) {
    enter(d);
    ExprPtr e = parse_unary(d + 1);
    while (is_op("**")) {
      const Loc loc = next().loc;
      e = binary(Op::pow, loc, std::move(e), parse_unary(d + 1));
    }
    return e;
  }

  ExprPtr parse_unary(int d) {
    enter(d);
    if (is_op("-") || is_op("+")) {
      const Token t = next();
      auto e = make(ExprKind::unary, t.loc);
      e->op = t.text == "-" ? Op::neg : Op::pos;
      e->target = parse_unary(d + 1);
      return parse_filters(std::move(e), d + 1);
    }
    // Filters and tests attach to the single operand before them: `a ~ b | lower` is `a ~ (b |
    // lower)`.
    return parse_filters(parse_postfix(d + 1), d + 1);
  }

  // Shared by calls, filters and tests; starts on `(` and leaves i_ after `)`. A name followed by
  // `=` is a keyword argument, while `==` is a token of its own and starts none. `f(a, b=2,)`
  // gives args {a} and kwargs {(b, 2)}.
  void parse_call_args(Expr& call, int d) {
    expect_op("(");
    while (!is_op(")")) {
      if (peek().kind == Tok::name && is_op("=", 1)) {
        std::string key = next().text;
        ++i_;
        call.kwargs.emplace_back(std::move(key), parse_expr(d + 1));
      } else {
        if (!call.kwargs.empty()) fail(peek(), "positional argument after keyword argument");
        call.args.push_back(parse_expr(d + 1));
      }
      if (!is_op(")")) expect_op(",");
    }
    ++i_;
  }

  ExprPtr parse_filters(ExprPtr e, int d) {
    enter(d);
    while (true) {
      if (is_op("|")) {
        const Loc loc = next().loc;
        const Token name_tok = peek();
        auto f = make(ExprKind::filter, loc);
        f->name = expect_name();
        const std::optional<FilterKind> kind = builtin_named(kFilters, f->name);
        if (!kind) fail(name_tok, "unknown filter `" + f->name + "`");
        // Tests store their enumerator in the same field, so the number has a meaning only
        // together with the node's kind.
        f->builtin = static_cast<std::uint8_t>(*kind);
        f->target = std::move(e);
        if (is_op("(")) parse_call_args(*f, d + 1);
        e = std::move(f);
      } else if (is_name("is")) {
        const Loc loc = next().loc;
        auto t = make(ExprKind::test, loc);
        if (is_name("not")) {
          ++i_;
          t->negate = true;
        }
        const Token name_tok = peek();
        if (is_op("==")) {
          ++i_;
          t->name = "eq";
        } else if (peek().kind == Tok::name && (peek().text == "none" || peek().text == "true" || peek().text == "false")) {
          t->name = next().text;
        } else {
          t->name = expect_name();
        }
        const std::optional<TestKind> kind = builtin_named(kTests, t->name);
        if (!kind) fail(name_tok, "unknown test `" + t->name + "`");
        t->builtin = static_cast<std::uint8_t>(*kind);
        t->target = std::move(e);
        // The argument may be in parentheses or, as in `n is eq 1`, one bare operand. Keywords
        // that can follow a test are kept out, so `x is defined and y` leaves the `and` to
        // parse_and. A bare operand takes no operators: `x is eq y + 1` is `(x is eq y) + 1`.
        if (is_op("(")) {
          parse_call_args(*t, d + 1);
        } else if (peek().kind == Tok::text || peek().kind == Tok::integer || peek().kind == Tok::floating ||
                   (peek().kind == Tok::name && !is_name("and") && !is_name("or") && !is_name("if") &&
                    !is_name("else") && !is_name("is") && !is_name("in") && !is_name("not"))) {
          t->args.push_back(parse_postfix(d + 1));
        }
        e = std::move(t);
      } else {
        return e;
      }
    }
  }

  // Builds from the left outwards, the tree so far becoming the target of each step: `lib.hi('a')`
  // is a call whose target is attribute `hi` of `lib`.
  ExprPtr parse_postfix(int d) {
    enter(d);
    ExprPtr e = parse_primary(d + 1);
    while (true) {
      if (is_op(".")) {
        const Loc loc = next().loc;
        auto a = make(ExprKind::attr, loc);
        // `xs.0` becomes the same kind of node as `xs[0]`.
        if (peek().kind == Tok::integer) {
          a->kind = ExprKind::item;
          auto k = make(ExprKind::constant, peek().loc);
          k->value = next().number;
          a->args.push_back(std::move(k));
        } else {
          a->name = expect_name();
          a->value = Value::from_text(a->name);
        }
        a->target = std::move(e);
        e = std::move(a);
      } else if (is_op("[")) {
        const Loc loc = next().loc;
        auto a = make(ExprKind::item, loc);
        a->target = std::move(e);
        a->args.push_back(parse_expr(d + 1));
        expect_op("]");
        e = std::move(a);
      } else if (is_op("(")) {
        // A call is placed at its `(`, not at the callee's name.
        auto c = make(ExprKind::call, peek().loc);
        c->target = std::move(e);
        parse_call_args(*c, d + 1);
        e = std::move(c);
      } else {
        return e;
      }
    }
  }

  ExprPtr parse_primary(int d) {
    enter(d);
    const Token t = next();
    switch (t.kind) {
      case Tok::text: {
        auto e = make(ExprKind::constant, t.loc);
        std::string s = t.text;
        while (peek().kind == Tok::text) s += next().text;  // adjacent literals join
        e->value = Value::from_text(std::move(s));
        return e;
      }
      case Tok::integer:
      case Tok::floating: {
        auto e = make(ExprKind::constant, t.loc);
        e->value = t.number;
        return e;
      }
      case Tok::name: {
        auto e = make(ExprKind::constant, t.loc);
        if (t.text == "true" || t.text == "True") e->value = Value::from_bool(true);
        else if (t.text == "false" || t.text == "False") e->value = Value::from_bool(false);
        else if (t.text == "none" || t.text == "None") e->value = Value::none();
        else {
          e->kind = ExprKind::name;
          e->name = t.text;
        }
        return e;
      }
      case Tok::op:
        if (t.text == "(") {
          // Parentheses leave no node of their own. They hold one expression, so `(1, 2)` fails at
          // the comma.
          ExprPtr e = parse_expr(d + 1);
          expect_op(")");
          return e;
        }
        if (t.text == "[") {
          auto e = make(ExprKind::list, t.loc);
          while (!is_op("]")) {
            e->args.push_back(parse_expr(d + 1));
            if (!is_op("]")) expect_op(",");
          }
          ++i_;
          return e;
        }
        if (t.text == "{") {
          auto e = make(ExprKind::map, t.loc);
          while (!is_op("}")) {
            // Keys and values alternate in args, so `{'k': 1, 'j': 2}` gives four entries.
            e->args.push_back(parse_expr(d + 1));
            expect_op(":");
            e->args.push_back(parse_expr(d + 1));
            if (!is_op("}")) expect_op(",");
          }
          ++i_;
          return e;
        }
        unexpected(t);
      default:
        unexpected(t);
    }
  }

  std::vector<Token> t_;
  std::size_t i_ = 0;
};

}  // namespace

// Takes over the tokens, which are gone when this returns. A syntax error leaves as a thrown
// Failure.
Body parse(std::vector<Token> tokens) { return Parser(std::move(tokens)).run(); }

}  // namespace support::jinja::detail
