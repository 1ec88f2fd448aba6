// Stand-in for the declaration reader (see grammar_hooks.h): it keeps the
// token stream moving to the token that ends a declaration part and records
// no nodes of its own.

#include <algorithm>

#include "korvex/parser/grammar_hooks.h"
#include "korvex/parser/parser.h"

namespace korvex::parser {

using TK = lexer::TokenKind;

namespace {

// Nesting of the constructs that close with `end` (or `until`).
int nesting_change(TK::Kind k) {
  switch (k) {
    case TK::Begin:
    case TK::Asm:
    case TK::Try:
    case TK::Case:
    case TK::Record:
    case TK::Repeat:
      return 1;
    case TK::End:
    case TK::Until:
      return -1;
    default:
      return 0;
  }
}

}  // namespace

void skip_declarations(Parser& p, DeclContext context) {
  int depth = 0;
  for (;;) {
    const TK::Kind k = p.kind();
    if (k == TK::EndOfFile) return;
    if (k == TK::End && p.peek().is(TK::Dot)) return;
    if (depth == 0) {
      if (k == TK::Implementation || k == TK::Initialization || k == TK::Finalization) return;
      if ((k == TK::Begin || k == TK::Asm) && context.tag == DeclContext::ProgramBlock) return;
    }
    depth = std::max(0, depth + nesting_change(k));
    p.bump();
  }
}

}  // namespace korvex::parser
