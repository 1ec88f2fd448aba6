// Lexes the input in every mode: each call must move forward, and the whole
// input must be consumed (every byte belongs to exactly one token). A
// directive body is also decoded, as the parser does with a comment's text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvex/lexer/lexer.h"

namespace {

constexpr korvex::lexer::LexMode kModes[] = {
    korvex::lexer::LexMode::Normal, korvex::lexer::LexMode::TypeArguments, korvex::lexer::LexMode::ControlChar,
    korvex::lexer::LexMode::AsmBlock, korvex::lexer::LexMode::DirectiveBody};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto mode : kModes) {
    korvex::lexer::Lexer lx(text);
    for (;;) {
      const uint32_t before = lx.position().cursor;
      if (lx.lex_token(mode).kind == korvex::lexer::TokenKind::NoToken) break;
      if (lx.position().cursor <= before) __builtin_trap();
    }
    if (!lx.is_exhausted() || lx.position().cursor != size) __builtin_trap();
  }
  return 0;
}
