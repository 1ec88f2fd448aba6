/*
 * Turns the text of a cross-reference into a syntax tree by recursive descent with one token of
 * lookahead. Both the cursor and the whole-text passes get their tokens from read_token. The
 * cursor has no way to report a bad token, so parse_cref_text checks the whole text before it
 * builds one. Each rule peeks, advances past what it accepts and returns the first error; nothing
 * backtracks, so after a failure the cursor stays where the rule stopped. Tokens are views into
 * the caller's text, which must outlive them and the cursor.
 */
#include "korvex/xmldoc/cref.h"

#include <fmt/format.h>

#include "korvex/utils/quoted_text.h"
#include "support/core/name_hash.h"

namespace korvex::xmldoc {

namespace {

constexpr bool is_ascii_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
constexpr bool is_ascii_digit(unsigned char b) { return b >= '0' && b <= '9'; }
// Bytes from 128 up count as identifier bytes, so a UTF-8 character inside a word passes whole
// without being decoded.
constexpr bool starts_ident(unsigned char b) { return is_ascii_letter(b) || b == '_' || b >= 128; }
constexpr bool continues_ident(unsigned char b) { return starts_ident(b) || is_ascii_digit(b); }
// Tab, line feed, form feed, carriage return and space. Vertical tab is not among them and ends in
// `Invalid token: 11`.
constexpr bool is_cref_space(unsigned char b) { return b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

std::optional<CrefTokenKind> punctuation(unsigned char b) {
  switch (b) {
    case '.': return CrefTokenKind::Dot;
    case '|': return CrefTokenKind::Bar;
    case ',': return CrefTokenKind::Comma;
    case '(': return CrefTokenKind::LParen;
    case ')': return CrefTokenKind::RParen;
    case '<': return CrefTokenKind::LAngle;
    case '>': return CrefTokenKind::RAngle;
    case '{': return CrefTokenKind::LBrace;
    case '}': return CrefTokenKind::RBrace;
    case '~': return CrefTokenKind::Tilde;
    default: return std::nullopt;
  }
}

// Sees bare words only; read_token makes an escaped word an Ident without asking here.
CrefTokenKind keyword_or_ident(std::string_view word) {
  if (word.size() == 2 && support::names_equal(word, "of")) return CrefTokenKind::Of;
  if (word.size() == 5 && support::names_equal(word, "array")) return CrefTokenKind::Array;
  if (word.size() == 5 && support::names_equal(word, "const")) return CrefTokenKind::Const;
  return CrefTokenKind::Ident;
}

support::Error expected_identifier(const CrefToken& got) {
  return support::Error("Expected identifier, got " + debug_string(got));
}

// Requires an identifier and returns its text.
support::Result<std::string_view> take_ident(CrefCursor& cursor) {
  CrefToken t = cursor.peek();
  if (t.kind != CrefTokenKind::Ident) return expected_identifier(t);
  cursor.advance();
  return t.text;
}

// Reads `A.B|` and returns "A.B"; the Bar is consumed but not stored. Type parameters have no
// place in a unit name, so `Foo<T>|Bar` fails with `Expected Bar, got LAngle`.
support::Result<std::string> parse_unit_qualifier(CrefCursor& cursor) {
  auto first = take_ident(cursor);
  if (!first) return std::move(first).error();
  std::string unit(*first);
  while (cursor.peek().kind == CrefTokenKind::Dot) {
    cursor.advance();
    auto next = take_ident(cursor);
    if (!next) return std::move(next).error();
    unit += '.';
    unit += *next;
  }
  SUPPORT_TRY(expect_token(cursor, CrefTokenKind::Bar));
  return unit;
}

support::Result<Signature> parse_signature(CrefCursor& cursor) {
  SUPPORT_TRY(expect_token(cursor, CrefTokenKind::LParen));
  Signature sig;
  // `()` skips the loop and gives an empty list. After a comma the loop needs another type, so
  // `(A,)` fails with `Expected identifier, got RParen`.
  if (cursor.peek().kind != CrefTokenKind::RParen) {
    while (true) {
      auto p = parse_param_type(cursor);
      if (!p) return std::move(p).error();
      sig.param_types.push_back(std::move(*p));
      if (cursor.peek().kind != CrefTokenKind::Comma) break;
      cursor.advance();
    }
  }
  SUPPORT_TRY(expect_token(cursor, CrefTokenKind::RParen));
  // A result type is looked for only after a closed parameter list. `Foo~Bar` never gets here and
  // fails at the Eof check in parse_cref.
  if (cursor.peek().kind == CrefTokenKind::Tilde) {
    cursor.advance();
    auto r = parse_type_name(cursor);
    if (!r) return std::move(r).error();
    sig.result_type = std::move(*r);
  }
  return sig;
}

}  // namespace

// These names also go into the parser's error messages through debug_string, so renaming one
// changes those texts.
std::string_view cref_token_kind_name(CrefTokenKind kind) {
  switch (kind) {
    case CrefTokenKind::Dot: return "Dot";
    case CrefTokenKind::Bar: return "Bar";
    case CrefTokenKind::Comma: return "Comma";
    case CrefTokenKind::LParen: return "LParen";
    case CrefTokenKind::RParen: return "RParen";
    case CrefTokenKind::LAngle: return "LAngle";
    case CrefTokenKind::RAngle: return "RAngle";
    case CrefTokenKind::LBrace: return "LBrace";
    case CrefTokenKind::RBrace: return "RBrace";
    case CrefTokenKind::Tilde: return "Tilde";
    case CrefTokenKind::Array: return "Array";
    case CrefTokenKind::Of: return "Of";
    case CrefTokenKind::Const: return "Const";
    case CrefTokenKind::Ident: return "Ident";
    case CrefTokenKind::Eof: return "Eof";
  }
  // Reached only by a value outside the enum, since each case above returns.
  return "Eof";
}

std::string debug_string(const CrefToken& token) {
  std::string out(cref_token_kind_name(token.kind));
  if (token.kind == CrefTokenKind::Ident) {
    out += '(';
    korvex::utils::write_quoted_text(out, token.text);
    out += ')';
  }
  return out;
}

namespace {

// The token at or after `i` (blanks skipped), `i` moved past it; Eof at
// the end of the text.
support::Result<CrefToken> read_token(std::string_view text, size_t& i) {
  const size_t n = text.size();
  // The cast keeps bytes from 128 up positive where char is signed; the range tests and the
  // numbers in the error texts rely on that.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n && is_cref_space(byte(i))) ++i;
  if (i == n) return CrefToken{CrefTokenKind::Eof, text.substr(n)};
  const unsigned char b = byte(i);
  // The postfix step hands substr the old position and leaves `i` just past the mark.
  if (auto p = punctuation(b)) return CrefToken{*p, text.substr(i++, 1)};
  if (is_ascii_letter(b) || b == '_') {
    const size_t start = i++;
    while (i < n && continues_ident(byte(i))) ++i;
    const std::string_view word = text.substr(start, i - start);
    return CrefToken{keyword_or_ident(word), word};
  }
  if (b == '&') {
    // A run of ampersands counts as one escape and is left out of the text: `&&array` gives
    // Ident("array").
    const size_t amp = i;
    while (i < n && byte(i) == '&') ++i;
    // An ampersand at the end of the text or before a byte such as `1` is an error. The number
    // reported is that of the ampersand itself, 38.
    if (i == n || !starts_ident(byte(i))) return support::Error(fmt::format("Invalid identifier: {}", byte(amp)));
    const size_t start = i++;
    while (i < n && continues_ident(byte(i))) ++i;
    // An escaped word is never a keyword: "&array" names something.
    return CrefToken{CrefTokenKind::Ident, text.substr(start, i - start)};
  }
  return support::Error(fmt::format("Invalid token: {}", b));
}

}  // namespace

// Loads the first token at once, so peek is valid as soon as the cursor exists.
CrefCursor::CrefCursor(std::string_view text) : text_(text) { advance(); }

void CrefCursor::advance() {
  support::Result<CrefToken> t = read_token(text_, next_);
  current_ = t ? *t : CrefToken{CrefTokenKind::Eof, {}};
  // Makes the Eof final. In `&.a` the failed read stops at the dot, and without this line the next
  // advance would show a Dot after Eof.
  if (!t) next_ = text_.size();
}

support::Result<std::vector<CrefToken>> tokenize_cref(std::string_view text) {
  std::vector<CrefToken> tokens;
  for (size_t i = 0;;) {
    support::Result<CrefToken> t = read_token(text, i);
    if (!t) return std::move(t).error();
    // Stored before the test for Eof, so a successful list ends with an Eof token and an empty
    // text gives exactly one.
    tokens.push_back(*t);
    if (t->kind == CrefTokenKind::Eof) return tokens;
  }
}

support::Status check_cref_tokens(std::string_view text) {
  for (size_t i = 0;;) {
    support::Result<CrefToken> t = read_token(text, i);
    if (!t) return std::move(t).error();
    if (t->kind == CrefTokenKind::Eof) return {};
  }
}

// Moves the cursor only on a match; after an error the unexpected token is still the current one.
support::Status expect_token(CrefCursor& cursor, CrefTokenKind kind) {
  CrefToken t = cursor.peek();
  if (t.kind != kind) {
    return support::Error(
        fmt::format("Expected {}, got {}", debug_string(CrefToken{kind, {}}), debug_string(t)));
  }
  cursor.advance();
  return {};
}

// Needs at least one name and stops in front of the closing bracket, which is left to the caller
// because only the caller knows which kind was opened.
support::Result<std::vector<wisp::WispText>> parse_type_param_names(CrefCursor& cursor) {
  std::vector<wisp::WispText> names;
  while (true) {
    auto id = take_ident(cursor);
    if (!id) return std::move(id).error();
    names.emplace_back(*id);
    if (cursor.peek().kind != CrefTokenKind::Comma) break;
    cursor.advance();
  }
  return names;
}

// Brackets must pair up: `Foo<T}` fails with `Expected RAngle, got RBrace`. Type parameters are
// bare identifiers, so the nested `Foo<Bar<T>>` is rejected at the second `<`.
support::Result<SimpleName> parse_simple_name(CrefCursor& cursor) {
  auto id = take_ident(cursor);
  if (!id) return std::move(id).error();
  SimpleName name{wisp::WispText(*id), std::nullopt};
  // Kept in a variable because the cursor moves on, while the closing bracket and the stored style
  // still depend on it.
  CrefTokenKind open = cursor.peek().kind;
  if (open == CrefTokenKind::LAngle || open == CrefTokenKind::LBrace) {
    cursor.advance();
    auto params = parse_type_param_names(cursor);
    if (!params) return std::move(params).error();
    bool angle = open == CrefTokenKind::LAngle;
    SUPPORT_TRY(expect_token(cursor, angle ? CrefTokenKind::RAngle : CrefTokenKind::RBrace));
    name.type_param_list =
        TypeParamList{angle ? TypeParamStyle::Angle : TypeParamStyle::Brace, std::move(*params)};
  }
  return name;
}

support::Result<TypeName> parse_type_name(CrefCursor& cursor) {
  std::vector<SimpleName> names;
  while (true) {
    auto n = parse_simple_name(cursor);
    if (!n) return std::move(n).error();
    names.push_back(std::move(*n));
    if (cursor.peek().kind != CrefTokenKind::Dot) break;
    cursor.advance();
  }
  // A single name becomes Simple, so Qualified holds at least two: `A.B<T>` gives Qualified with A
  // and B<T>.
  if (names.size() == 1) return TypeName{TypeName::Simple{std::move(names[0])}};
  return TypeName{TypeName::Qualified{std::move(names)}};
}

support::Result<ParamType> parse_param_type(CrefCursor& cursor) {
  CrefToken t = cursor.peek();
  if (t.kind == CrefTokenKind::Array) {
    cursor.advance();
    SUPPORT_TRY(expect_token(cursor, CrefTokenKind::Of));
    if (cursor.peek().kind == CrefTokenKind::Const) {
      cursor.advance();
      return ParamType{ParamType::VariantOpenArray{}};
    }
    // The element is a type name, not another parameter type, so `array of array of X` fails with
    // `Expected identifier, got Array`.
    auto element = parse_type_name(cursor);
    if (!element) return std::move(element).error();
    return ParamType{ParamType::OpenArray{std::move(*element)}};
  }
  // The scanner has no kind for `void`, so the word is recognised here, for parameters only; in
  // the path of a cref it is an ordinary name.
  if (t.kind == CrefTokenKind::Ident && t.text.size() == 4 && support::names_equal(t.text, "void")) {
    cursor.advance();
    return ParamType{ParamType::Void{}};
  }
  auto type = parse_type_name(cursor);
  if (!type) return std::move(type).error();
  return ParamType{ParamType::Type{std::move(*type)}};
}

support::Result<Cref> parse_cref(CrefCursor& cursor) {
  Cref cref;
  // The whole text is searched first: a "|" anywhere, even inside the
  // parameters, makes the leading identifiers a unit qualifier.
  if (cursor.has_bar()) {
    // With a Bar inside the parameters, as in `Foo(A|B)`, this reads Foo and fails with `Expected
    // Bar, got LParen`. The search covers the cursor's whole text, not just what is left, so the
    // cursor should be a fresh one.
    auto unit = parse_unit_qualifier(cursor);
    if (!unit) return std::move(unit).error();
    cref.unit = std::move(*unit);
  }
  while (true) {
    auto n = parse_simple_name(cursor);
    if (!n) return std::move(n).error();
    cref.names.push_back(std::move(*n));
    if (cursor.peek().kind != CrefTokenKind::Dot) break;
    cursor.advance();
  }
  if (cursor.peek().kind == CrefTokenKind::LParen) {
    auto sig = parse_signature(cursor);
    if (!sig) return std::move(sig).error();
    cref.signature = std::move(*sig);
  }
  // Text left over after a complete reference is an error: `Foo Bar` fails with `Expected Eof, got
  // Ident("Bar")`.
  SUPPORT_TRY(expect_token(cursor, CrefTokenKind::Eof));
  return cref;
}

support::Result<Cref> parse_cref_text(std::string_view text) {
  // Has to come before the parse. The cursor shows a bad token as Eof, so without this check `Foo
  // #` would be accepted as plain `Foo`.
  SUPPORT_TRY(check_cref_tokens(text));
  CrefCursor cursor(text);
  return parse_cref(cursor);
}

}  // namespace korvex::xmldoc
