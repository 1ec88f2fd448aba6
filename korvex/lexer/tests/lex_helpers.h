/*
 * Runs a Lexer over a text until it returns NoToken, keeps each token with its exact source slice,
 * and flattens such a list into one string that a test can compare in a single check.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "korvex/lexer/lexer.h"

namespace korvex::lexer::testing {

struct Tok {
  TokenKind kind;
  std::string text;
  bool operator==(const Tok&) const = default;
};

inline std::vector<Tok> lex_all(std::string_view text, LexMode mode = LexMode::Normal) {
  Lexer lx(text);
  std::vector<Tok> out;
  for (;;) {
    const uint32_t start = lx.position().cursor;
    TokenKind k = lx.lex_token(mode);
    if (k.kind == TokenKind::NoToken) break;
    out.push_back({k, std::string(text.substr(start, lx.position().cursor - start))});
  }
  return out;
}

// Kinds and texts in the compact form "Kind:text Kind:text".
inline std::string render(const std::vector<Tok>& toks) {
  std::string s;
  for (const Tok& t : toks) {
    // The separator goes between tokens only, so a one-blank whitespace token shows as two spaces
    // before the next token.
    if (!s.empty()) s += ' ';
    s += debug_text(t.kind);
    s += ':';
    s += t.text;
  }
  return s;
}

}  // namespace korvex::lexer::testing
