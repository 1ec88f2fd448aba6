#pragma once
// The token record of the parser's stream, copied by value.

#include <cstdint>

#include "korvex/lexer/token_kind.h"
#include "korvex/source/source_pos.h"

namespace korvex::parser {

struct Token {
  source::SourcePos start = 1;  // in the unit's position space: file base + local_start
  uint32_t local_start = 0;     // byte offset in the text of the file being read
  uint32_t len = 0;
  lexer::TokenKind kind{lexer::TokenKind::EndOfFile};

  bool is(lexer::TokenKind::Kind k) const { return kind.kind == k; }
  source::SourcePos end() const { return start + len; }
  friend bool operator==(const Token&, const Token&) = default;
};

// Trivia waiting to be written into the syntax tree.
struct TriviaEntry {
  source::SourcePos start = 0;
  uint32_t len = 0;
  lexer::TokenKind kind;
  friend bool operator==(const TriviaEntry&, const TriviaEntry&) = default;
};

}  // namespace korvex::parser
