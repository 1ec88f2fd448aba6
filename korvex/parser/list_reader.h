#pragma once
// The shared loop of bracketed lists: `item (sep item)* close`, also empty.
// A missing separator or closer is reported once and ends the list, so
// half-typed editor text never loops.

#include "korvex/lexer/token_kind.h"
#include "korvex/parser/parser.h"
#include "korvex/syntax/diagnostic.h"

namespace korvex::parser {

// Reads items with `read_item` until `close`; the opening token is the
// caller's. Consumes the closer when present.
template <class ReadItem>
void read_delimited_list(Parser& p, lexer::TokenKind::Kind separator, lexer::TokenKind::Kind close,
                         ReadItem&& read_item) {
  for (;;) {
    p.check_cancelled();
    if (p.at(close)) {
      p.bump();
      return;
    }
    read_item();
    if (p.at(separator)) {
      p.bump();
      continue;
    }
    if (p.at(close)) {
      p.bump();
      return;
    }
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.error_expected(syntax::Expected(close));
    return;
  }
}

}  // namespace korvex::parser
