#pragma once
// The keyword table: 64 reserved words and 62 directive words, written as the
// kind names and matched ignoring ASCII case only.

#include <optional>
#include <span>
#include <string_view>

#include "korvex/lexer/token_kind.h"

namespace korvex::lexer {

// The kind of a reserved or directive word, or none for any other word.
std::optional<TokenKind> keyword_lookup(std::string_view word);

struct KeywordEntry {
  std::string_view word;
  TokenKind kind;
};
// All 126 entries, reserved words first (for tests and tools).
std::span<const KeywordEntry> keyword_entries();

}  // namespace korvex::lexer
