#include "korvex/xmldoc/cref.h"

#include <fmt/format.h>

#include "korvex/utils/quoted_text.h"
#include "support/core/name_hash.h"

namespace korvex::xmldoc {

namespace {

constexpr bool is_ascii_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
constexpr bool is_ascii_digit(unsigned char b) { return b >= '0' && b <= '9'; }
constexpr bool starts_ident(unsigned char b) { return is_ascii_letter(b) || b == '_' || b >= 128; }
constexpr bool continues_ident(unsigned char b) { return starts_ident(b) || is_ascii_digit(b); }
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

bool has_bar(const CrefCursor& cursor) {
  if (cursor.tokens == nullptr) return false;
  for (size_t i = 0; i < cursor.tokens->size(); ++i)
    if ((*cursor.tokens)[i].kind == CrefTokenKind::Bar) return true;
  return false;
}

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
  if (cursor.peek().kind == CrefTokenKind::Tilde) {
    cursor.advance();
    auto r = parse_type_name(cursor);
    if (!r) return std::move(r).error();
    sig.result_type = std::move(*r);
  }
  return sig;
}

}  // namespace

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

CrefToken CrefCursor::peek() const {
  if (tokens == nullptr || position >= tokens->size()) return CrefToken{CrefTokenKind::Eof, {}};
  return (*tokens)[position];
}

support::Result<std::vector<CrefToken>> tokenize_cref(std::string_view text) {
  std::vector<CrefToken> tokens;
  size_t i = 0;
  const size_t n = text.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (is_cref_space(b)) {
      ++i;
      continue;
    }
    if (auto p = punctuation(b)) {
      tokens.push_back({*p, text.substr(i, 1)});
      ++i;
      continue;
    }
    if (is_ascii_letter(b) || b == '_') {
      size_t start = i++;
      while (i < n && continues_ident(byte(i))) ++i;
      std::string_view word = text.substr(start, i - start);
      tokens.push_back({keyword_or_ident(word), word});
      continue;
    }
    if (b == '&') {
      size_t amp = i;
      while (i < n && byte(i) == '&') ++i;
      if (i == n || !starts_ident(byte(i))) return support::Error(fmt::format("Invalid identifier: {}", byte(amp)));
      size_t start = i++;
      while (i < n && continues_ident(byte(i))) ++i;
      // An escaped word is never a keyword: "&array" names something.
      tokens.push_back({CrefTokenKind::Ident, text.substr(start, i - start)});
      continue;
    }
    return support::Error(fmt::format("Invalid token: {}", b));
  }
  tokens.push_back({CrefTokenKind::Eof, text.substr(n)});
  return tokens;
}

support::Status expect_token(CrefCursor& cursor, CrefTokenKind kind) {
  CrefToken t = cursor.peek();
  if (t.kind != kind) {
    return support::Error(
        fmt::format("Expected {}, got {}", debug_string(CrefToken{kind, {}}), debug_string(t)));
  }
  cursor.advance();
  return {};
}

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

support::Result<SimpleName> parse_simple_name(CrefCursor& cursor) {
  auto id = take_ident(cursor);
  if (!id) return std::move(id).error();
  SimpleName name{wisp::WispText(*id), std::nullopt};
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
    auto element = parse_type_name(cursor);
    if (!element) return std::move(element).error();
    return ParamType{ParamType::OpenArray{std::move(*element)}};
  }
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
  // The whole list is searched first: a "|" anywhere, even inside the
  // parameters, makes the leading identifiers a unit qualifier.
  if (has_bar(cursor)) {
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
  SUPPORT_TRY(expect_token(cursor, CrefTokenKind::Eof));
  return cref;
}

support::Result<Cref> parse_cref_text(std::string_view text) {
  auto tokens = tokenize_cref(text);
  if (!tokens) return std::move(tokens).error();
  CrefCursor cursor{&*tokens, 0};
  return parse_cref(cursor);
}

}  // namespace korvex::xmldoc
