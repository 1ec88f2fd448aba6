/*
 * Turns Handlebars templates into text in two stages. Registration parses the source into a tree
 * of nodes that own copies of their text; a whitespace pass then trims the text beside ~ marks and
 * around tags that stand alone on a line, and the tree is stored by name. Rendering walks the tree
 * against a value and appends to one string, with a chain of frames for the current context and
 * its ancestors and a separate record for @root and the loop variables. The whitespace pass must
 * come between parsing and rendering, since it rewrites the text that rendering emits.
 */
#include "support/handlebars/handlebars.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/core.h>

namespace support::handlebars {

// ---------------------------------------------------------------------------
// Syntax tree

struct Call;

// What the parser makes of a dotted or slashed name. For ../a.b it holds depth 1 and the parts a
// and b; "this" and "." add no part, so this.a has the single part a.
struct PathExpr {
  bool data = false;       // @name
  std::size_t depth = 0;   // leading ../ steps
  std::vector<std::string> parts;  // empty: the context itself
  // Exactly the source text. Closing tags are compared with it, and comparing it with the only
  // part is what tells a from this.a or [a].
  std::string original;
  // A plain name that may be a helper: one part, no data, no depth, not "this".
  bool simple = false;
};

// A tagged choice: `kind` says which of the other fields is meaningful.
struct Expr {
  enum class Kind : std::uint8_t { Path, Literal, Sub };
  Kind kind = Kind::Path;
  PathExpr path;
  Value literal;
  // Call contains an Expr and is still incomplete here, which std::shared_ptr accepts where a
  // member by value could not compile. Null unless kind is Sub.
  std::shared_ptr<Call> sub;
};

// A head followed by its arguments, as in: name a b key=c. Hash entries stay in the order written
// and duplicates are not removed, so the reader of the list decides which one counts.
struct Call {
  Expr head;
  std::vector<Expr> params;
  std::vector<std::pair<std::string, Expr>> hash;
};

struct Strip {
  bool open = false;   // ~ after the opening braces
  bool close = false;  // ~ before the closing braces
};

struct Node;
// Node is still incomplete here; std::vector allows that for a member as long as Node is completed
// before the vector is used.
struct Program {
  std::vector<Node> body;
};

// One flat record for text and tags alike, with `kind` selecting the fields in use. A block owns
// its bodies through unique_ptr, so nodes can be moved but not copied.
struct Node {
  enum class Kind : std::uint8_t { Content, Mustache, Block, Partial, Comment };
  Kind kind = Kind::Content;
  // Content: the text as written and as it will be output.
  std::string original;
  // The copy that the whitespace pass trims and rendering emits. `original` stays untouched
  // because the test for a tag alone on its line must see the text as written, whatever has been
  // trimmed already.
  std::string value;
  // Left and right are seen from the tag: left_stripped means the end of this text was cut, as it
  // stands left of a tag, and right_stripped means its start was.
  bool left_stripped = false;
  bool right_stripped = false;
  // Mustache, Block
  Call call;
  bool escaped = true;
  Strip strip;  // Mustache, Partial, Comment
  // Block: `program` runs when the block is taken, `inverse` otherwise; an
  // inverted section ({{^x}}) has only an inverse.
  std::unique_ptr<Program> program;
  std::unique_ptr<Program> inverse;
  // The outer sides of the opening and closing tags affect the block's neighbours; the inner
  // sides, and both sides of the else tag, affect its bodies.
  Strip open_strip, inverse_strip, close_strip;
  // Partial
  std::string partial_name;
  // Evaluated in the caller's context at render time; without it the partial sees the caller's
  // context itself.
  std::optional<Expr> partial_context;
  std::vector<std::pair<std::string, Expr>> partial_hash;
  // Set by the whitespace pass for a partial alone on an indented line, and put before the lines
  // of its output.
  std::string indent;
};

struct Template {
  std::string name;
  Program root;
};

// ---------------------------------------------------------------------------
// Values as printed and escaped

namespace {

// Integers have branches of their own because going through double would round those beyond 2^53.
void print_number(const Value& v, std::string& out) {
  switch (v.kind()) {
    case json::Kind::Unsigned:
      out += fmt::format("{}", v.as_unsigned());
      return;
    case json::Kind::Signed:
      out += fmt::format("{}", v.as_signed());
      return;
    default: {
      const double d = v.as_double();
      // Handled first, because fmt would print these values as nan and inf.
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d < 0 ? "-Infinity" : "Infinity";
      } else if (d == std::floor(d) && std::fabs(d) < 1e21) {
        // A whole value prints without fraction or exponent, so 3.0 gives 3. JavaScript also
        // changes to exponent notation at 1e21. Negative zero is replaced by 0.0, since this
        // format would print it as -0.
        out += fmt::format("{:.0f}", d == 0 ? 0.0 : d);
      } else {
        // The default format is the shortest text that reads back as the same double, so 0.1
        // prints as 0.1.
        out += fmt::format("{}", d);
      }
    }
  }
}

}  // namespace

// Appends the plain text of a value, unescaped. Null adds nothing, and an object gives a fixed
// text instead of its members.
void print_value(const Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Kind::Null:
      return;
    case json::Kind::Bool:
      out += value.as_bool() ? "true" : "false";
      return;
    case json::Kind::String:
      out += value.as_string();
      return;
    case json::Kind::Object:
      out += "[object Object]";
      return;
    case json::Kind::Array: {
      // Items joined by ","; nested lists flatten the same way. Iterative, so
      // a deep list costs no stack.
      struct Step {
        const json::Array* list;
        std::size_t next;
      };
      // Holds the lists being printed, each with the index of its next item. For [1,[2,3]]: 1 is
      // printed, a comma is added for the second item, the inner list is pushed and prints 2,3,
      // then both are popped, giving 1,2,3.
      std::vector<Step> stack{{&value.as_array(), 0}};
      while (!stack.empty()) {
        Step& top = stack.back();
        if (top.next == top.list->size()) {
          stack.pop_back();
          continue;
        }
        // The comma depends on the position, not on what was printed, so [1,null,2] gives 1,,2.
        if (top.next > 0) out += ',';
        // The index moves on before the push below, because push_back may reallocate the stack and
        // leave `top` dangling.
        const Value& item = (*top.list)[top.next++];
        if (item.is_array()) {
          stack.push_back({&item.as_array(), 0});
        } else {
          // This recursion goes one level deep at most, since the item is not a list.
          print_value(item, out);
        }
      }
      return;
    }
    default:
      print_number(value, out);
  }
}

// An & is replaced as well, so text that already holds &lt; comes out as &amp;lt; and is displayed
// as written. Bytes of multi-byte characters pass through the default branch unchanged.
void escape_html(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      case '`': out += "&#x60;"; break;
      case '=': out += "&#x3D;"; break;
      default: out += c;
    }
  }
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_html(text, out);
  return out;
}

// The first entry wins when a key was written twice. The result points into `hash`, so it holds
// only while this object lives and its hash is not changed. Null means the key was not given; a
// key given with a missing value is stored by call_helper as a default Value.
const Value* HelperCall::hash_value(std::string_view key) const {
  for (const auto& [k, v] : hash)
    if (k == key) return &v;
  return nullptr;
}

support::Error param_not_found_error(std::string_view helper, std::string_view param) {
  return support::Error(fmt::format("Failed to access parameter '{}' of helper '{}'", param, helper));
}
support::Error missing_variable_error(std::string_view name) {
  return support::Error(fmt::format("Variable \"{}\" not found in strict mode", name));
}
support::Error invalid_param_error(std::string_view message) { return support::Error(std::string(message)); }
// Shared by the places where a helper's result would have to become a value or drive a block:
// sub-expressions, helper names used as arguments, and block tags naming a registered helper.
support::Error not_implemented_error() {
  return support::Error("Unimplemented: a helper that writes its output was used where a value is expected");
}
support::Error io_render_error(const support::Error& cause) {
  return support::Error::with_cause("Failed to write the rendered text", cause);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Reads the text once from left to right, adding nodes to the innermost open block. It keeps views
// of the name and text, so both must outlive it, and parse() moves the result out, so an instance
// serves for one call.
class TemplateParser {
 public:
  TemplateParser(std::string_view name, std::string_view text) : name_(name), text_(text) {}

  support::Result<Program> parse();

 private:
  // A block whose closing tag has not been read yet. `name` is what that tag must repeat, `at` is
  // the offset of the opening tag for the unclosed-block error, and `in_inverse` says which body
  // receives new nodes.
  struct OpenBlock {
    Node node;
    std::string name;
    std::size_t at = 0;
    bool in_inverse = false;
  };

  support::Error error(std::size_t at, std::string_view reason, std::string_view segment) const;
  std::vector<Node>& current_body();
  support::Result<Expr> parse_expr(std::string_view inner, std::size_t& i, std::size_t at, std::size_t level);
  support::Result<Call> parse_call(std::string_view inner, std::size_t at, std::size_t level);
  support::Status parse_params(std::string_view inner, std::size_t& i, std::size_t at, std::size_t level,
                               std::vector<Expr>& params, std::vector<std::pair<std::string, Expr>>& hash,
                               char stop);

  std::string_view name_;
  std::string_view text_;
  Program root_;
  // Innermost block last. The size is also the nesting depth that parse() checks against
  // kMaxBlockDepth.
  std::vector<OpenBlock> open_;
};

support::Error TemplateParser::error(std::size_t at, std::string_view reason, std::string_view segment) const {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return support::Error(
      fmt::format("Template error in \"{}\" at line {}, column {}: {}\n    {}", name_, line, column, reason, segment));
}

// Use the reference at once: opening or closing a block changes where nodes go. The choice relies
// on in_inverse being set only when `inverse` has been created.
std::vector<Node>& TemplateParser::current_body() {
  if (open_.empty()) return root_.body;
  OpenBlock& top = open_.back();
  return top.in_inverse ? top.node.inverse->body : top.node.program->body;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Characters that end an identifier (the reference lexer's ID rule).
bool is_id_stop(char c) {
  // Since @ . and / end an identifier, parse_expr deals with the data mark and the separators
  // itself. The hyphen is not in the set, so foo-bar is one name.
  return is_space(c) || std::string_view("!\"#%&'()*+,./;<=>@[\\]^`{|}~").find(c) != std::string_view::npos;
}

void skip_space(std::string_view s, std::size_t& i) {
  while (i < s.size() && is_space(s[i])) ++i;
}

// Reads one expression starting at s[i] and leaves i just past it. `at` is the tag's offset and
// serves only error messages, while `level` counts the parentheses around this expression. The
// first character decides: a parenthesis, a quote, or else a word that is tried as a number, then
// as a keyword, then as a path.
support::Result<Expr> TemplateParser::parse_expr(std::string_view s, std::size_t& i, std::size_t at,
                                                 std::size_t level) {
  Expr e;
  if (i >= s.size()) return error(at, "expected an expression", s);
  const char c = s[i];
  if (c == '(') {
    // parse_expr and parse_call call each other once per parenthesis level, so this bound limits
    // the recursion and with it the stack.
    if (level >= kMaxBlockDepth) return error(at, "sub-expressions nested too deeply", s);
    ++i;
    std::size_t start = i;
    int nest = 1;
    char quote = 0;
    // Finds the matching parenthesis, passing over those inside quotes. In (f ")" (g)) the quoted
    // one is skipped and `nest` goes 1, 2, 1, 0.
    for (; i < s.size(); ++i) {
      if (quote) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        else if (s[i] == quote) quote = 0;
      } else if (s[i] == '"' || s[i] == '\'') {
        quote = s[i];
      } else if (s[i] == '(') {
        ++nest;
      } else if (s[i] == ')' && --nest == 0) {
        break;
      }
    }
    if (i >= s.size()) return error(at, "unclosed sub-expression", s);
    auto call = parse_call(s.substr(start, i - start), at, level + 1);
    if (!call.ok()) return std::move(call).error();
    ++i;
    e.kind = Expr::Kind::Sub;
    e.sub = std::make_shared<Call>(std::move(*call));
    return e;
  }
  if (c == '"' || c == '\'') {
    std::string text;
    std::size_t j = i + 1;
    for (; j < s.size() && s[j] != c; ++j) {
      // A backslash is dropped only before the delimiter: "a\"b" gives a"b, while \n stays two
      // characters, a backslash and an n.
      if (s[j] == '\\' && j + 1 < s.size() && s[j + 1] == c) ++j;
      text += s[j];
    }
    if (j >= s.size()) return error(at, "unterminated string literal", s);
    i = j + 1;
    e.kind = Expr::Kind::Literal;
    e.literal = Value(std::move(text));
    return e;
  }
  // Number, keyword literal or path.
  std::size_t j = i;
  while (j < s.size() && !is_space(s[j]) && s[j] != ')' && s[j] != '=') ++j;
  const std::string_view word = s.substr(i, j - i);
  // Accepts an optional minus, digits, and optionally a point with further digits. So -3 and 2.50
  // are numbers, while 1e3 and a lone minus are not and go on to be read as paths.
  auto is_number = [](std::string_view w) {
    std::size_t k = 0;
    if (k < w.size() && w[k] == '-') ++k;
    const std::size_t digits = k;
    while (k < w.size() && w[k] >= '0' && w[k] <= '9') ++k;
    if (k == digits) return false;
    if (k < w.size() && w[k] == '.') {
      const std::size_t frac = ++k;
      while (k < w.size() && w[k] >= '0' && w[k] <= '9') ++k;
      if (k == frac) return false;
    }
    return k == w.size();
  };
  if (is_number(word)) {
    i = j;
    e.kind = Expr::Kind::Literal;
    // Without a point the value stays an integer, signed only when a minus is written: 7 is
    // unsigned, -7 signed, 7.0 a double.
    if (word.find('.') == std::string_view::npos) {
      e.literal = word[0] == '-' ? Value(static_cast<std::int64_t>(std::stoll(std::string(word))))
                                 : Value(static_cast<std::uint64_t>(std::stoull(std::string(word))));
    } else {
      e.literal = Value(std::stod(std::string(word)));
    }
    return e;
  }
  if (word == "true" || word == "false" || word == "null" || word == "undefined") {
    i = j;
    e.kind = Expr::Kind::Literal;
    // For null and undefined alike the literal stays default-constructed.
    if (word == "true") e.literal = Value(true);
    else if (word == "false") e.literal = Value(false);
    return e;
  }
  // Path: [@](../)*segment((.|/)segment)*
  PathExpr& p = e.path;
  // A separate cursor, because `original` and the error text are cut from i, the start of the
  // path.
  std::size_t k = i;
  if (k < s.size() && s[k] == '@') {
    p.data = true;
    ++k;
  }
  bool first = true;
  // Ends at the first real name. After that, "..", "." and "this" are rejected, so ../../a is
  // valid and a/../b is not.
  bool leading = true;  // still in the ../ and this/ prefix
  while (true) {
    std::string seg;
    if (k < s.size() && s[k] == '[') {
      // A bracketed segment may hold spaces and dots, and [this] or [..] counts as an ordinary
      // name without its special meaning.
      const std::size_t close = s.find(']', k);
      if (close == std::string_view::npos) return error(at, "unclosed [ in a path", s);
      seg = std::string(s.substr(k + 1, close - k - 1));
      k = close + 1;
      leading = false;
      p.parts.push_back(std::move(seg));
    } else {
      std::size_t start = k;
      if (s.substr(k, 2) == "..") {
        k += 2;
      } else if (k < s.size() && s[k] == '.' && (k + 1 == s.size() || is_space(s[k + 1]) || s[k + 1] == '/' || s[k + 1] == ')')) {
        // A single dot is the context only before a slash, a space, a parenthesis or the end. For
        // .a the segment stays empty, which is the error below.
        k += 1;
      } else {
        while (k < s.size() && !is_id_stop(s[k])) ++k;
      }
      seg = std::string(s.substr(start, k - start));
      if (seg.empty()) return error(at, fmt::format("expected a name at '{}'", s.substr(i)), s);
      if (seg == "..") {
        if (!leading) return error(at, "invalid path: '..' after a name", s);
        ++p.depth;
      } else if (seg == "." || seg == "this") {
        if (!leading) return error(at, fmt::format("invalid path: '{}' after a name", seg), s);
      } else {
        leading = false;
        p.parts.push_back(std::move(seg));
      }
    }
    first = false;
    // A separator is taken only when a segment can follow it. The dot in "a." is therefore left
    // standing and reported below as unexpected.
    if (k < s.size() && (s[k] == '.' || s[k] == '/') && k + 1 < s.size() && !is_space(s[k + 1])) {
      ++k;
      continue;
    }
    break;
  }
  (void)first;
  p.original = std::string(s.substr(i, k - i));
  // Comparing with `original` excludes other spellings of the same part: this.a, ./a and [a] are
  // not simple and so bypass helper lookup.
  p.simple = !p.data && p.depth == 0 && p.parts.size() == 1 && p.original == p.parts[0];
  if (k < s.size() && !is_space(s[k]) && s[k] != ')') {
    return error(at, fmt::format("unexpected '{}' in '{}'", s[k], s), s);
  }
  i = k;
  return e;
}

// Appends arguments until `stop` or the end of `s`. Callers pass 0, a character that ordinary
// template text does not contain, so the text is normally read to its end.
support::Status TemplateParser::parse_params(std::string_view s, std::size_t& i, std::size_t at, std::size_t level,
                                             std::vector<Expr>& params,
                                             std::vector<std::pair<std::string, Expr>>& hash, char stop) {
  while (true) {
    skip_space(s, i);
    if (i >= s.size() || s[i] == stop) return {};
    // key=value?
    std::size_t j = i;
    while (j < s.size() && !is_id_stop(s[j])) ++j;
    // An identifier is a key only with = directly after it; spaces may follow the = but not
    // precede it. i has not moved when this test fails, so the same text is then read as a
    // positional argument.
    if (j > i && j < s.size() && s[j] == '=') {
      std::string key(s.substr(i, j - i));
      i = j + 1;
      skip_space(s, i);
      auto value = parse_expr(s, i, at, level);
      if (!value.ok()) return std::move(value).error();
      hash.emplace_back(std::move(key), std::move(*value));
      continue;
    }
    if (!hash.empty()) return error(at, "a positional parameter after a hash parameter", s);
    auto value = parse_expr(s, i, at, level);
    if (!value.ok()) return std::move(value).error();
    params.push_back(std::move(*value));
  }
}

// `s` is the inside of a tag or parenthesis without its marks. The first expression becomes the
// head and the rest arguments; blank text fails in parse_expr.
support::Result<Call> TemplateParser::parse_call(std::string_view s, std::size_t at, std::size_t level) {
  std::size_t i = 0;
  skip_space(s, i);
  Call call;
  auto head = parse_expr(s, i, at, level);
  if (!head.ok()) return std::move(head).error();
  call.head = std::move(*head);
  SUPPORT_TRY(parse_params(s, i, at, level, call.params, call.hash, 0));
  return call;
}

// Alternates between plain text and tags. Each turn finds the next {{, stores the text before it,
// locates the closing braces and acts on the first character inside. Blocks wait on open_ and join
// their parent's body only when their closing tag arrives, so open_ must be empty at the end of
// the text.
support::Result<Program> TemplateParser::parse() {
  std::size_t pos = 0;
  // An empty range adds no node, so adjacent tags are direct neighbours in the body and neither
  // finds white space beside it.
  auto add_content = [&](std::size_t from, std::size_t to) {
    if (to <= from) return;
    Node n;
    n.kind = Node::Kind::Content;
    n.original = std::string(text_.substr(from, to - from));
    n.value = n.original;
    current_body().push_back(std::move(n));
  };
  while (pos < text_.size()) {
    const std::size_t open = text_.find("{{", pos);
    if (open == std::string_view::npos) {
      add_content(pos, text_.size());
      break;
    }
    add_content(pos, open);
    std::size_t p = open + 2;
    const bool triple = p < text_.size() && text_[p] == '{';
    if (triple) ++p;
    Strip strip;
    if (p < text_.size() && text_[p] == '~') {
      strip.open = true;
      ++p;
    }
    // Comments may hold "}}" when written {{!-- --}}.
    if (!triple && p < text_.size() && text_[p] == '!') {
      std::size_t end;
      // Offset just past the comment's text: of the closing ~ when there is one, otherwise of the
      // closing braces. The shared code below steps over either.
      std::size_t after;
      if (text_.substr(p, 3) == "!--") {
        end = text_.find("--", p + 3);
        // A -- without closing braces after it belongs to the comment. The search resumes one
        // character on, not two, so that ---}} is closed by its last two dashes.
        while (end != std::string_view::npos &&
               !(text_.substr(end + 2, 2) == "}}" || text_.substr(end + 2, 3) == "~}}"))
          end = text_.find("--", end + 1);
        if (end == std::string_view::npos) return error(open, "unclosed comment", text_.substr(open, 20));
        after = end + 2;
      } else {
        end = text_.find("}}", p);
        if (end == std::string_view::npos) return error(open, "unclosed comment", text_.substr(open, 20));
        after = end;
        if (end > p && text_[end - 1] == '~') after = end - 1;
      }
      if (text_[after] == '~') {
        strip.close = true;
        ++after;
      }
      // The comment's text is dropped, but the node is kept because the whitespace pass needs its
      // position and its ~ marks.
      Node n;
      n.kind = Node::Kind::Comment;
      n.strip = strip;
      current_body().push_back(std::move(n));
      pos = after + 2;
      continue;
    }
    // The closing braces, outside string literals.
    std::size_t q = p;
    char quote = 0;
    const std::string_view closer = triple ? "}}}" : "}}";
    std::size_t close = std::string_view::npos;
    // Braces inside quotes do not close the tag, so {{f "}}"}} is one tag. Another {{ stops the
    // search, so an unclosed tag is reported where it starts instead of swallowing the next one.
    for (; q < text_.size(); ++q) {
      const char c = text_[q];
      if (quote) {
        if (c == '\\' && q + 1 < text_.size()) ++q;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (text_.substr(q, closer.size()) == closer) {
        close = q;
        break;
      } else if (text_.substr(q, 2) == "{{") {
        break;
      }
    }
    if (close == std::string_view::npos) {
      return error(open, triple ? "expected '}}}'" : "expected '}}'", text_.substr(open, std::min<std::size_t>(40, text_.size() - open)));
    }
    std::size_t inner_end = close;
    // The comparison with p keeps the single ~ of {{~}} from counting as both the opening and the
    // closing mark.
    if (inner_end > p && text_[inner_end - 1] == '~') {
      strip.close = true;
      --inner_end;
    }
    const std::string_view segment = text_.substr(open, close + closer.size() - open);
    std::string_view inner = text_.substr(p, inner_end - p);
    // Set before the tag is examined, so that the branches below can simply continue.
    pos = close + closer.size();

    auto trim = [](std::string_view s) {
      while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
      while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
      return s;
    };
    inner = trim(inner);
    if (inner.empty()) return error(open, "empty expression", segment);
    // Inside triple braces a leading # ^ / > or & has no special meaning, so a fixed character
    // stands in for it.
    const char sigil = triple ? '{' : inner[0];

    // A ^ with something after it opens an inverted section; a ^ alone is handled below as another
    // spelling of else.
    if (sigil == '#' || (sigil == '^' && trim(inner.substr(1)) != "")) {
      if (inner.size() > 1 && (inner[1] == '>' || inner[1] == '*'))
        return error(open, "partial blocks and decorators are not supported", segment);
      if (open_.size() >= kMaxBlockDepth) return error(open, "blocks nested too deeply", segment);
      auto call = parse_call(inner.substr(1), open, 0);
      if (!call.ok()) return std::move(call).error();
      OpenBlock block;
      block.at = open;
      // A head that is not a path gives an empty name, which {{/}} closes.
      block.name = call->head.kind == Expr::Kind::Path ? call->head.path.original : std::string();
      block.node.kind = Node::Kind::Block;
      block.node.call = std::move(*call);
      block.node.open_strip = strip;
      if (sigil == '^') {
        // An inverted section has no `program` at all. Later steps recognize it by that null
        // pointer and rely on one of the two bodies being present.
        block.node.inverse = std::make_unique<Program>();
        block.in_inverse = true;
      } else {
        block.node.program = std::make_unique<Program>();
      }
      open_.push_back(std::move(block));
      continue;
    }
    if (sigil == '^' || inner == "else") {
      if (open_.empty()) return error(open, "'else' outside a block", segment);
      OpenBlock& top = open_.back();
      // An ordinary block starts with `program` only, so having both bodies means that an else was
      // already read.
      if (top.node.inverse && top.node.program) return error(open, "a second 'else' in one block", segment);
      if (!top.node.program) return error(open, "'else' in an inverted section", segment);
      top.node.inverse = std::make_unique<Program>();
      top.node.inverse_strip = strip;
      top.in_inverse = true;
      continue;
    }
    if (sigil == '/') {
      const std::string_view name = trim(inner.substr(1));
      if (open_.empty()) return error(open, fmt::format("'{}' closes no block", name), segment);
      // Names are compared as written: {{#a.b}} is closed by {{/a.b}} but not by {{/a/b}}.
      if (name != open_.back().name) {
        return error(open, fmt::format("{} doesn't match {}", open_.back().name, name), segment);
      }
      // Moved out before pop_back destroys its holder and added after it, because only then does
      // current_body() return the parent's body.
      Node node = std::move(open_.back().node);
      node.close_strip = strip;
      open_.pop_back();
      current_body().push_back(std::move(node));
      continue;
    }
    if (sigil == '>') {
      std::string_view rest = trim(inner.substr(1));
      std::size_t i = 0;
      Node n;
      n.kind = Node::Kind::Partial;
      n.strip = strip;
      // The name is a string literal or the text up to the first space. It is not read as a path,
      // so dots and slashes belong to it. i then stands behind the name, where parse_params goes
      // on.
      if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
        auto lit = parse_expr(rest, i, open, 0);
        if (!lit.ok()) return std::move(lit).error();
        n.partial_name = lit->literal.as_string();
      } else {
        while (i < rest.size() && !is_space(rest[i])) ++i;
        n.partial_name = std::string(rest.substr(0, i));
      }
      if (n.partial_name.empty()) return error(open, "a partial without a name", segment);
      std::vector<Expr> params;
      SUPPORT_TRY(parse_params(rest, i, open, 0, params, n.partial_hash, 0));
      if (params.size() > 1) return error(open, "a partial takes at most one context", segment);
      if (!params.empty()) n.partial_context = std::move(params[0]);
      current_body().push_back(std::move(n));
      continue;
    }
    Node n;
    n.kind = Node::Kind::Mustache;
    n.strip = strip;
    // {{{x}}} and {{&x}} both print without escaping. The & is removed so that parse_call sees
    // only the expression.
    if (triple || sigil == '&') {
      n.escaped = false;
      if (sigil == '&') inner = trim(inner.substr(1));
    }
    auto call = parse_call(inner, open, 0);
    if (!call.ok()) return std::move(call).error();
    n.call = std::move(*call);
    current_body().push_back(std::move(n));
  }
  if (!open_.empty()) {
    const OpenBlock& top = open_.back();
    return error(top.at, fmt::format("unclosed block '{}'", top.name), text_.substr(top.at, 40));
  }
  return std::move(root_);
}

// ---------------------------------------------------------------------------
// Whitespace control and standalone lines

// Byte length of a JavaScript white-space character starting at s[i], or 0.
std::size_t ws_at(std::string_view s, std::size_t i) {
  // Bytes are compared as unsigned, because char may be signed and a byte such as 0xc2 would then
  // match none of these constants.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i >= s.size()) return 0;
  const unsigned char c = b(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && i + 1 < s.size() && b(i + 1) == 0xa0) return 2;
  if (c == 0xe1 && i + 2 < s.size() && b(i + 1) == 0x9a && b(i + 2) == 0x80) return 3;
  if (c == 0xe2 && i + 2 < s.size()) {
    const unsigned char c1 = b(i + 1), c2 = b(i + 2);
    // U+2000 to U+200A, U+2028, U+2029 and U+202F share the first two bytes; U+205F on the next
    // line does not.
    if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) return 3;
    if (c1 == 0x81 && c2 == 0x9f) return 3;
  }
  if (c == 0xe3 && i + 2 < s.size() && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;
  if (c == 0xef && i + 2 < s.size() && b(i + 1) == 0xbb && b(i + 2) == 0xbf) return 3;
  return 0;
}

// Length of the white-space run that starts the text.
std::size_t leading_ws(std::string_view s, bool* saw_newline = nullptr) {
  std::size_t i = 0;
  while (std::size_t n = ws_at(s, i)) {
    if (saw_newline && s[i] == '\n') *saw_newline = true;
    i += n;
  }
  return i;
}

// Length of the white-space run that ends the text. Walks back over UTF-8
// sequences by trying the three possible starts.
std::size_t trailing_ws(std::string_view s, bool* saw_newline = nullptr) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t n = 0;
    // A start is accepted only when the white space found there reaches exactly to `end`. For x
    // followed by the bytes c2 a0, length 1 sees a0 and fails, and length 2 sees the no-break
    // space and matches.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
      if (ws_at(s, end - len) == len) {
        n = len;
        break;
      }
    }
    if (n == 0) break;
    if (saw_newline && s[end - n] == '\n') *saw_newline = true;
    end -= n;
  }
  return s.size() - end;
}

// The text ends with a line break followed only by white space (or, when
// `at_start` is allowed, is all white space).
bool ends_line(std::string_view s, bool at_start) {
  // "a\n  " ends a line and "a  " does not; blanks alone do so only with `at_start`.
  bool newline = false;
  const std::size_t n = trailing_ws(s, &newline);
  return newline || (at_start && n == s.size());
}
// The text starts with white space up to a line break (or, when `at_end` is
// allowed, is all white space).
bool starts_line(std::string_view s, bool at_end) {
  bool newline = false;
  const std::size_t n = leading_ws(s, &newline);
  return newline || (at_end && n == s.size());
}

// Whether the node before `i` (the body's end when i is npos... see callers)
// is white space closing a line. No previous node: the root's start counts.
bool prev_is_ws(const std::vector<Node>& body, std::size_t i, bool is_root) {
  // A nested body begins right after its opening tag, on the same line, so only the root's
  // beginning counts as the start of a line.
  if (i == 0) return is_root;
  const Node& prev = body[i - 1];
  if (prev.kind != Node::Kind::Content) return false;
  // Blanks without a line break count only in the root's first node, which begins the template;
  // elsewhere another tag stands before them on the line. Since `original` is read, earlier
  // trimming does not influence the answer.
  const bool has_sibling = i >= 2;
  return ends_line(prev.original, !(has_sibling || !is_root));
}

// The mirror image of prev_is_ws, looking at the node after i. Passing kNone asks about the first
// node, as kNone + 1 wraps round to 0.
bool next_is_ws(const std::vector<Node>& body, std::size_t i, bool is_root) {
  // `i` is the position before the node looked at; body.size() means none.
  const std::size_t n = i + 1;
  if (n >= body.size()) return is_root;
  const Node& next = body[n];
  if (next.kind != Node::Kind::Content) return false;
  const bool has_sibling = n + 1 < body.size();
  return starts_line(next.original, !(has_sibling || !is_root));
}

// Strips the start of the content node at `k`.
void omit_right(std::vector<Node>& body, std::size_t k, bool multiple) {
  if (k >= body.size()) return;
  Node& n = body[k];
  // With `multiple`, used for ~, the whole run of white space goes; otherwise only blanks and at
  // most one line break. The flag stops a further call of the second kind from taking another
  // line.
  if (n.kind != Node::Kind::Content || (!multiple && n.right_stripped)) return;
  const std::size_t before = n.value.size();
  if (multiple) {
    n.value.erase(0, leading_ws(n.value));
  } else {
    // For "  \n\nx" this removes "  \n" and leaves "\nx", so an empty line after the tag's own
    // line survives.
    std::size_t j = 0;
    while (j < n.value.size() && (n.value[j] == ' ' || n.value[j] == '\t')) ++j;
    if (j < n.value.size() && n.value[j] == '\r' && j + 1 < n.value.size() && n.value[j + 1] == '\n') ++j;
    if (j < n.value.size() && n.value[j] == '\n') ++j;
    n.value.erase(0, j);
  }
  n.right_stripped = n.value.size() != before;
}

// Strips the end of the content node at `k`; true when something went.
bool omit_left(std::vector<Node>& body, std::size_t k, bool multiple) {
  if (k >= body.size()) return false;
  Node& n = body[k];
  // False is also the answer when an earlier call has done the cutting, which control_program uses
  // when it sets a partial's indent.
  if (n.kind != Node::Kind::Content || (!multiple && n.left_stripped)) return false;
  const std::size_t before = n.value.size();
  if (multiple) {
    n.value.resize(n.value.size() - trailing_ws(n.value));
  } else {
    // Only blanks go, not the line break before them: that one ends the line above, and the tag's
    // own break is left to omit_right.
    std::size_t j = n.value.size();
    while (j > 0 && (n.value[j - 1] == ' ' || n.value[j - 1] == '\t')) --j;
    n.value.resize(j);
  }
  n.left_stripped = n.value.size() != before;
  return n.left_stripped;
}

// Stands for "no node": as the largest index it fails the bounds test of omit_left, and in
// next_is_ws it wraps to the first node.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
std::size_t first_index(const std::vector<Node>&) { return 0; }
std::size_t last_index(const std::vector<Node>& body) { return body.empty() ? kNone : body.size() - 1; }

// What a node asks of its neighbours. `open` and `close` request full trimming before and after
// it. The standalone flags are one half of a condition; the other half, the text around the node,
// is known only in control_program.
struct StripInfo {
  bool open = false;
  bool close = false;
  bool open_standalone = false;
  bool close_standalone = false;
  bool inline_standalone = false;
};

void control_program(Program& program, bool is_root);

// Trims inside the block, nested bodies first, and returns what concerns its outside. For an
// inverted section `main` is its only body and `inverse` is null, so the rest needs no separate
// case.
StripInfo control_block(Node& block) {
  if (block.program) control_program(*block.program, false);
  if (block.inverse) control_program(*block.inverse, false);
  Program& main = block.program ? *block.program : *block.inverse;
  Program* inverse = block.program ? block.inverse.get() : nullptr;

  StripInfo s;
  s.open = block.open_strip.open;
  s.close = block.close_strip.close;
  // Candidates only: the parent decides with what stands around the block.
  s.open_standalone = next_is_ws(main.body, kNone, false);
  s.close_standalone = prev_is_ws((inverse ? *inverse : main).body, (inverse ? *inverse : main).body.size(), false);

  if (block.open_strip.close) omit_right(main.body, first_index(main.body), true);
  if (inverse) {
    if (block.inverse_strip.open) omit_left(main.body, last_index(main.body), true);
    if (block.inverse_strip.close) omit_right(inverse->body, first_index(inverse->body), true);
    if (block.close_strip.open) omit_left(inverse->body, last_index(inverse->body), true);
    // A standalone {{else}}.
    if (prev_is_ws(main.body, main.body.size(), false) && next_is_ws(inverse->body, kNone, false)) {
      // The blanks before the else tag and the line break after it go, so its line leaves nothing
      // behind in either body.
      omit_left(main.body, last_index(main.body), false);
      omit_right(inverse->body, first_index(inverse->body), false);
    }
  } else if (block.close_strip.open) {
    omit_left(main.body, last_index(main.body), true);
  }
  return s;
}

// Decides from the original text and trims the values beside each tag. In "a\n  {{! c}}\nb" the
// comment stands alone: its blanks and the break after it go, and the output is "a\nb".
void control_program(Program& program, bool is_root) {
  std::vector<Node>& body = program.body;
  for (std::size_t i = 0; i < body.size(); ++i) {
    Node& current = body[i];
    StripInfo strip;
    switch (current.kind) {
      case Node::Kind::Content:
        continue;
      case Node::Kind::Mustache:
        strip.open = current.strip.open;
        strip.close = current.strip.close;
        break;
      case Node::Kind::Partial:
      case Node::Kind::Comment:
        strip.open = current.strip.open;
        strip.close = current.strip.close;
        // A comment or partial can take its whole line with it. A mustache cannot, since the text
        // it prints belongs to that line.
        strip.inline_standalone = true;
        break;
      case Node::Kind::Block:
        strip = control_block(current);
        break;
    }
    const bool prev_ws = prev_is_ws(body, i, is_root);
    const bool next_ws = next_is_ws(body, i, is_root);
    // The opening and closing lines of a block are judged separately, each from the text inside
    // together with the text outside, so one can stand alone while the other does not.
    const bool open_standalone = strip.open_standalone && prev_ws;
    const bool close_standalone = strip.close_standalone && next_ws;
    const bool inline_standalone = strip.inline_standalone && prev_ws && next_ws;

    if (strip.close) omit_right(body, i + 1, true);
    if (strip.open && i > 0) omit_left(body, i - 1, true);

    if (inline_standalone) {
      omit_right(body, i + 1, false);
      // The order of the conditions matters: omit_left must also run for comments. It returns true
      // only if blanks were cut just now, so after a ~ that already removed them the partial gets
      // no indent.
      if (i > 0 && omit_left(body, i - 1, false) && current.kind == Node::Kind::Partial) {
        // The partial's output takes the indent of its line.
        const std::string& before = body[i - 1].original;
        std::size_t j = before.size();
        while (j > 0 && (before[j - 1] == ' ' || before[j - 1] == '\t')) --j;
        current.indent = before.substr(j);
      }
    }
    if (open_standalone) {
      Program& main = current.program ? *current.program : *current.inverse;
      omit_right(main.body, first_index(main.body), false);
      if (i > 0) omit_left(body, i - 1, false);
    }
    if (close_standalone) {
      omit_right(body, i + 1, false);
      Program& last = current.inverse ? *current.inverse : *current.program;
      omit_left(last.body, last_index(last.body), false);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rendering

namespace {

// Lives on the stack of the render call that made it and points to its parent there, so it must
// not be kept after that call returns.
struct Frame {
  const Value* context;
  const Frame* parent;  // the enclosing context, for ../
};

// Copied for each loop turn rather than changed in place, so that after a nested loop the outer
// one still has its own index and key.
struct Data {
  const Value* root = nullptr;
  bool in_loop = false;
  std::size_t index = 0;
  bool first = false;
  bool last = false;
  // Set only while looping over an object.
  const std::string* key = nullptr;
};

// A value found by reference, or made by the engine (data variables).
struct ValueRef {
  // Null without an owned value means not found.
  const Value* ptr = nullptr;
  Value owned;
  bool has_owned = false;
  // Points into this object when the value is owned, so the result must not outlive it and has to
  // be fetched again after a move.
  const Value* get() const { return has_owned ? &owned : ptr; }
};

// Follows JavaScript except that an empty array is false, so a plain {{#if list}} tests for items.
// An empty object is true, and so is the string "0".
bool truthy(const Value* v) {
  if (!v) return false;
  switch (v->kind()) {
    case json::Kind::Null: return false;
    case json::Kind::Bool: return v->as_bool();
    case json::Kind::String: return !v->as_string().empty();
    case json::Kind::Array: return !v->as_array().empty();
    case json::Kind::Object: return true;
    case json::Kind::Unsigned: return v->as_unsigned() != 0;
    case json::Kind::Signed: return v->as_signed() != 0;
    case json::Kind::Float: return v->as_double() != 0 && !std::isnan(v->as_double());
  }
  return false;
}

class StringOutput final : public Output {
 public:
  explicit StringOutput(std::string& out) : out_(out) {}
  support::Status write(std::string_view text) override {
    out_ += text;
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace

// Walks the tree for one render_to call. Nested bodies and partials come back to program(), so the
// output follows the order of the tree, and depth_ is the only member that changes.
class Renderer {
 public:
  Renderer(const Registry& registry, std::string_view name) : registry_(registry), name_(name) {}

  support::Status program(const Program& p, const Frame& frame, const Data& data, std::string& out);

 private:
  support::Result<ValueRef> eval(const Expr& e, const Frame& frame, const Data& data);
  ValueRef lookup(const PathExpr& p, const Frame& frame, const Data& data);
  support::Status mustache(const Node& n, const Frame& frame, const Data& data, std::string& out);
  support::Status block(const Node& n, const Frame& frame, const Data& data, std::string& out);
  support::Status partial(const Node& n, const Frame& frame, const Data& data, std::string& out);
  support::Status call_helper(const Helper& helper, const Call& call, const Frame& frame, const Data& data,
                              std::string& out);
  support::Status iterate(const Value* v, const Node& n, const Frame& frame, const Data& data, std::string& out);

  const Registry& registry_;
  std::string_view name_;
  // Bodies in progress at this moment, blocks and partials together. Without a limit on it, a
  // partial that includes itself would recurse without end.
  std::size_t depth_ = 0;
};

// Returns an empty reference when a step finds nothing, so a missing name is not an error here.
// For ../list.1 it goes to the parent frame, finds list and takes its second item.
ValueRef Renderer::lookup(const PathExpr& p, const Frame& frame, const Data& data) {
  ValueRef r;
  if (p.data) {
    if (p.parts.empty()) return r;
    const std::string& head = p.parts[0];
    if (head == "root") {
      r.ptr = data.root;
    } else if (data.in_loop && head == "index") {
      // Made on demand, as the loop variables are not stored as Values. Outside a loop these names
      // are simply not found.
      r.owned = Value(static_cast<std::uint64_t>(data.index));
      r.has_owned = true;
    } else if (data.in_loop && head == "first") {
      r.owned = Value(data.first);
      r.has_owned = true;
    } else if (data.in_loop && head == "last") {
      r.owned = Value(data.last);
      r.has_owned = true;
    } else if (data.key && head == "key") {
      r.owned = Value(*data.key);
      r.has_owned = true;
    } else {
      return r;
    }
    if (p.parts.size() == 1) return r;
    // Fields below a data value: only @root has any.
    const Value* v = r.get();
    // A loop variable is not an object, so the first step turns v into null and no pointer into
    // the local `r` escapes.
    for (std::size_t i = 1; v && i < p.parts.size(); ++i) {
      v = v->is_object() ? v->as_object().find(p.parts[i]) : nullptr;
    }
    ValueRef out;
    out.ptr = v;
    return out;
  }
  const Frame* f = &frame;
  // Surplus ../ steps stop at the outermost frame instead of failing.
  for (std::size_t i = 0; i < p.depth && f->parent; ++i) f = f->parent;
  const Value* v = f->context;
  for (const std::string& part : p.parts) {
    if (!v) break;
    if (v->is_object()) {
      v = v->as_object().find(part);
    } else if (v->is_array()) {
      const json::Array& a = v->as_array();
      std::size_t idx = 0;
      bool numeric = !part.empty();
      // Reads a decimal index, giving up before idx * 10 + 9 could overflow. A part that is not a
      // number, or an index past the end, gives null.
      for (char c : part) {
        if (c < '0' || c > '9' || idx > (SIZE_MAX - 9) / 10) {
          numeric = false;
          break;
        }
        idx = idx * 10 + static_cast<std::size_t>(c - '0');
      }
      v = numeric && idx < a.size() ? &a[idx] : nullptr;
    } else {
      v = nullptr;
    }
  }
  r.ptr = v;
  return r;
}

// Gives the value of an argument or of a tag's head. A literal is returned as a pointer into the
// tree, without a copy.
support::Result<ValueRef> Renderer::eval(const Expr& e, const Frame& frame, const Data& data) {
  switch (e.kind) {
    case Expr::Kind::Literal: {
      ValueRef r;
      r.ptr = &e.literal;
      return r;
    }
    case Expr::Kind::Sub:
      return not_implemented_error();
    case Expr::Kind::Path:
      break;
  }
  // A registered helper hides a field of the same name; this.name still reaches the field, because
  // that path is not simple.
  if (e.path.simple && registry_.helpers_.count(e.path.parts[0])) return not_implemented_error();
  return lookup(e.path, frame, data);
}

// Evaluates the positional arguments, then the hash, and stops at the first error before the
// helper runs. A value that is not found is passed as a default Value.
support::Status Renderer::call_helper(const Helper& helper, const Call& call, const Frame& frame, const Data& data,
                                      std::string& out) {
  HelperCall hc;
  hc.name = call.head.path.original;
  hc.params.reserve(call.params.size());
  for (const Expr& e : call.params) {
    auto v = eval(e, frame, data);
    if (!v.ok()) return std::move(v).error();
    const Value* p = v->get();
    hc.params.push_back(p ? *p : Value());
  }
  for (const auto& [key, e] : call.hash) {
    auto v = eval(e, frame, data);
    if (!v.ok()) return std::move(v).error();
    const Value* p = v->get();
    hc.hash.emplace_back(key, p ? *p : Value());
  }
  // The helper writes straight into the output: its text is not escaped here, whichever braces the
  // tag uses.
  StringOutput sink(out);
  const RenderState state{name_, frame.context ? *frame.context : Value()};
  return helper.call(hc, state, sink);
}

// Tries helpers first, then the value. Arguments make sense only for a helper, so an unknown name
// with arguments is an error, while without them a missing value prints nothing.
support::Status Renderer::mustache(const Node& n, const Frame& frame, const Data& data, std::string& out) {
  const Call& call = n.call;
  if (call.head.kind == Expr::Kind::Path && call.head.path.simple) {
    auto it = registry_.helpers_.find(call.head.path.parts[0]);
    if (it != registry_.helpers_.end()) return call_helper(*it->second, call, frame, data, out);
  }
  if (!call.params.empty() || !call.hash.empty()) {
    return support::Error(fmt::format("Helper not found: \"{}\"",
                                      call.head.kind == Expr::Kind::Path ? call.head.path.original : "(literal)"));
  }
  auto v = eval(call.head, frame, data);
  if (!v.ok()) return std::move(v).error();
  const Value* value = v->get();
  if (!value) return {};
  if (!n.escaped) {
    print_value(*value, out);
  } else if (value->is_string()) {
    escape_html(value->as_string(), out);
  } else {
    // Printed first and escaped as a whole, because a list can contain strings: ["a<b"] comes out
    // as a&lt;b.
    std::string text;
    print_value(*value, text);
    escape_html(text, out);
  }
  return {};
}

// Runs the body once per item with the item as context and the current frame as its parent, so ../
// leads back out. With no items, or a value that is neither list nor object, the else body runs in
// the unchanged context.
support::Status Renderer::iterate(const Value* v, const Node& n, const Frame& frame, const Data& data,
                                  std::string& out) {
  const std::size_t count = v && v->is_array() ? v->as_array().size() : v && v->is_object() ? v->as_object().size() : 0;
  if (count == 0) {
    if (n.inverse) return program(*n.inverse, frame, data, out);
    return {};
  }
  // An inverted {{^each x}} has no body for items, so it prints nothing when there are some.
  if (!n.program) return {};
  for (std::size_t i = 0; i < count; ++i) {
    Data d = data;
    d.in_loop = true;
    d.index = i;
    d.first = i == 0;
    d.last = i + 1 == count;
    const Value* item;
    if (v->is_array()) {
      item = &v->as_array()[i];
      // Cleared so that a list inside a loop over an object does not still see the outer @key.
      d.key = nullptr;
    } else {
      const json::Member& m = v->as_object()[i];
      item = &m.value;
      d.key = &m.key;
    }
    const Frame inner{item, &frame};
    SUPPORT_TRY(program(*n.program, inner, d, out));
  }
  return {};
}

// The four built-in names are tested first, so a helper registered as "if" is not reached from a
// block tag. Other registered helpers are refused, and what remains is a section over a value: a
// list loops, a false value runs the else body, and other values run the body once.
support::Status Renderer::block(const Node& n, const Frame& frame, const Data& data, std::string& out) {
  const Call& call = n.call;
  const bool named = call.head.kind == Expr::Kind::Path && call.head.path.simple;
  const std::string_view name = named ? std::string_view(call.head.path.parts[0]) : std::string_view();
  auto one_param = [&](std::string_view helper) -> support::Result<ValueRef> {
    if (call.params.size() != 1) return support::Error(fmt::format("#{} requires exactly one argument", helper));
    return eval(call.params[0], frame, data);
  };
  if (named && (name == "if" || name == "unless")) {
    auto v = one_param(name);
    if (!v.ok()) return std::move(v).error();
    bool taken = truthy(v->get());
    if (const auto* inc = [&]() -> const Expr* {
          for (const auto& [k, e] : call.hash)
            if (k == "includeZero") return &e;
          return nullptr;
        }()) {
      // With includeZero a number counts as true whatever its value, so 0 takes the body. This
      // comes before the reversal for "unless", which then treats 0 as true as well.
      auto z = eval(*inc, frame, data);
      const Value* value = v->get();
      if (z.ok() && truthy(z->get()) && value && value->is_number()) taken = true;
    }
    if (name == "unless") taken = !taken;
    const Program* p = taken ? n.program.get() : n.inverse.get();
    // The frame is passed on unchanged, so ../ means the same inside if and unless as outside.
    return p ? program(*p, frame, data, out) : support::Status{};
  }
  if (named && name == "each") {
    auto v = one_param(name);
    if (!v.ok()) return std::move(v).error();
    return iterate(v->get(), n, frame, data, out);
  }
  if (named && name == "with") {
    auto v = one_param(name);
    if (!v.ok()) return std::move(v).error();
    const Value* value = v->get();
    if (truthy(value) && n.program) {
      if (v->has_owned) return support::Error("#with over a data variable is not supported");
      const Frame inner{value, &frame};
      return program(*n.program, inner, data, out);
    }
    return n.inverse ? program(*n.inverse, frame, data, out) : support::Status{};
  }
  if (named && registry_.helpers_.count(std::string(name))) return not_implemented_error();
  if (!call.params.empty() || !call.hash.empty()) return support::Error(fmt::format("Helper not found: \"{}\"", name));

  // A section over a value.
  auto v = eval(call.head, frame, data);
  if (!v.ok()) return std::move(v).error();
  const Value* value = v->get();
  // Settled first, because the lines below rely on `program`. An empty list is false, so {{^list}}
  // prints its body for one.
  if (!n.program) return truthy(value) ? support::Status{} : program(*n.inverse, frame, data, out);
  // Comes before the truth test because iterate() deals with an empty list itself.
  if (value && value->is_array()) return iterate(value, n, frame, data, out);
  if (!truthy(value)) return n.inverse ? program(*n.inverse, frame, data, out) : support::Status{};
  // A true value only switches the body on; names inside are still read from the surrounding
  // context.
  if (value->is_bool()) return program(*n.program, frame, data, out);
  if (v->has_owned) return program(*n.program, frame, data, out);
  const Frame inner{value, &frame};
  return program(*n.program, inner, data, out);
}

// Chooses the context, adds the hash entries, renders, then indents. The name is looked up only
// now, so a partial may be registered after the templates that use it.
support::Status Renderer::partial(const Node& n, const Frame& frame, const Data& data, std::string& out) {
  auto it = registry_.templates_.find(n.partial_name);
  if (it == registry_.templates_.end()) {
    return support::Error(fmt::format("The partial {} could not be found", n.partial_name));
  }
  const Value* context = frame.context;
  // Declared out here because `context` may point into it until the body has been rendered.
  ValueRef ref;
  if (n.partial_context) {
    auto v = eval(*n.partial_context, frame, data);
    if (!v.ok()) return std::move(v).error();
    ref = std::move(*v);
    context = ref.get();
  }
  Value extended;
  // Entries are set on a copy, which leaves the caller's data unchanged; a context that is not an
  // object is replaced by a fresh one. Values are evaluated in the caller's frame, so one entry
  // cannot refer to another.
  if (!n.partial_hash.empty()) {
    json::Object obj = context && context->is_object() ? context->as_object() : json::Object();
    for (const auto& [key, e] : n.partial_hash) {
      auto v = eval(e, frame, data);
      if (!v.ok()) return std::move(v).error();
      const Value* p = v->get();
      obj.set(key, p ? *p : Value());
    }
    extended = Value(std::move(obj));
    context = &extended;
  }
  // Without a parent, ../ inside the partial cannot climb into the caller's contexts. `data` is
  // passed on, so @root and the loop variables remain available.
  const Frame inner{context, nullptr};
  if (n.indent.empty()) return program(it->second->root, inner, data, out);
  // Rendered aside, because the indent applies to the finished lines, including breaks that come
  // from printed values.
  std::string text;
  SUPPORT_TRY(program(it->second->root, inner, data, text));
  // Every line of the output, but an empty last one, takes the indent.
  std::size_t start = 0;
  while (start < text.size()) {
    // With an indent of two blanks, "a\nb\n" becomes "  a\n  b\n": after the last break `start`
    // equals the size and the loop ends without adding more blanks.
    const std::size_t nl = text.find('\n', start);
    out += n.indent;
    if (nl == std::string::npos) {
      out.append(text, start);
      break;
    }
    out.append(text, start, nl + 1 - start);
    start = nl + 1;
  }
  return {};
}

// Common entry for a template's root and for nested bodies. The first failing node ends the loop,
// and the text already appended stays in `out`.
support::Status Renderer::program(const Program& p, const Frame& frame, const Data& data, std::string& out) {
  if (++depth_ > kMaxRenderDepth) {
    // Undone on this path too, so that depth_ has its old value again however the method returns.
    --depth_;
    return support::Error(fmt::format("Template \"{}\": blocks and partials nested deeper than {} levels", name_,
                                      kMaxRenderDepth));
  }
  support::Status status;
  for (const Node& n : p.body) {
    switch (n.kind) {
      case Node::Kind::Content:
        out += n.value;
        break;
      case Node::Kind::Comment:
        break;
      case Node::Kind::Mustache:
        status = mustache(n, frame, data, out);
        break;
      case Node::Kind::Block:
        status = block(n, frame, data, out);
        break;
      case Node::Kind::Partial:
        status = partial(n, frame, data, out);
        break;
    }
    if (!status.ok()) break;
  }
  --depth_;
  return status;
}

// ---------------------------------------------------------------------------
// Registry

Registry::Registry() = default;
// Defined here because deleting the stored templates needs the complete Template type, which only
// this file has.
Registry::~Registry() = default;
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

void Registry::register_helper(std::string name, std::shared_ptr<const Helper> helper) {
  helpers_[std::move(name)] = std::move(helper);
}

// Parses and trims before touching templates_, so text that fails leaves an earlier template of
// that name in place. The tree holds copies, so `text` need not outlive the call.
support::Status Registry::register_template(std::string name, std::string_view text) {
  TemplateParser parser(name, text);
  auto program = parser.parse();
  if (!program.ok()) return std::move(program).error();
  control_program(*program, true);
  auto t = std::make_unique<Template>();
  // Copied, because the key below takes `name` by move.
  t->name = name;
  t->root = std::move(*program);
  templates_[std::move(name)] = std::move(t);
  return {};
}

bool Registry::has_template(std::string_view name) const { return templates_.find(name) != templates_.end(); }

// `data` must stay alive and unchanged during the call, as the frames point into it. After an
// error `out` keeps whatever had been appended.
support::Status Registry::render_to(std::string_view name, const Value& data, std::string& out) const {
  auto it = templates_.find(name);
  if (it == templates_.end()) return support::Error(fmt::format("Template not found: {}", name));
  // A new renderer for each call starts with depth_ at 0.
  Renderer renderer(*this, it->first);
  const Frame frame{&data, nullptr};
  Data d;
  d.root = &data;
  return renderer.program(it->second->root, frame, d, out);
}

// Here an error discards the unfinished text, since it was collected in a local string.
support::Result<std::string> Registry::render(std::string_view name, const Value& data) const {
  std::string out;
  SUPPORT_TRY(render_to(name, data, out));
  return out;
}

}  // namespace support::handlebars
