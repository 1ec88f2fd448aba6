#pragma once
// The lexer: a cursor over one file's text with a movable window. Each call
// of lex_token classifies the bytes at the cursor as one token and moves past
// them. It keeps no token list, reports nothing and allocates nothing; the
// token's text is the range between the cursor before and after the call.

#include <cstdint>
#include <string_view>

#include "korvex/lexer/token_kind.h"

namespace korvex::lexer {

enum class LexMode : uint8_t {
  Normal,         // everywhere else
  TypeArguments,  // ">" is never joined with a following "="
  ControlChar,    // "^" followed by a character starts a string literal
  AsmBlock,       // "@" labels, double-quoted strings, assembler number suffixes
  DirectiveBody,  // no comments: "{" is Illegal, "(*" is "(" then "*", "//" two "/"
};

class Lexer {
 public:
  explicit Lexer(std::string_view text);

  // Moves the cursor to start and the window's end to end (byte offsets).
  // A range outside the text is a programming error and panics.
  void set_window(uint32_t start, uint32_t end);

  uint32_t source_length() const { return len_; }
  bool is_exhausted() const { return cur_ == end_; }

  struct Position {
    uint32_t cursor;
    uint32_t window_end;
  };
  Position position() const {
    return {static_cast<uint32_t>(cur_ - text_), static_cast<uint32_t>(end_ - text_)};
  }

  // The next token, or TokenKind::NoToken when the window is exhausted.
  TokenKind lex_token(LexMode mode = LexMode::Normal);

  std::string_view text() const { return {text_, len_}; }

  // The rest of the window and a way to consume from it, for the readers of
  // directive bodies, which work on the same cursor.
  std::string_view rest() const { return {cur_, static_cast<size_t>(end_ - cur_)}; }
  void consume(size_t n) { cur_ += n <= static_cast<size_t>(end_ - cur_) ? n : static_cast<size_t>(end_ - cur_); }

 private:
  const char* text_;
  uint32_t len_;
  const char* cur_;
  const char* end_;
};

}  // namespace korvex::lexer
