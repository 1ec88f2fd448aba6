/*
 * Turns tokens into single identifiers or dotted names, keeping the source range beside the text.
 * Each identifier is checked against its class, consumed, and then compared with the position of
 * the next token to see whether the code-insight marker touches it. The dotted reader builds on
 * that: it removes a touching marker and reads on, or stops for completion at the cursor.
 */
#include "korvex/parser/names.h"

#include <string>

#include "korvex/parser/parser.h"
#include "support/log/log.h"

namespace korvex::parser {

using TK = lexer::TokenKind;

namespace {

bool fits(TK::Kind k, IdentClass cls) {
  if (is_identifier(k)) return true;
  switch (cls) {
    case IdentClass::Plain: return false;
    // Relies on the order of TokenKind: the reserved words have to lie between `And` and `Xor`.
    case IdentClass::AnyWord: return k >= TK::And && k <= TK::Xor;
    case IdentClass::Label: return k == TK::IntegerLiteral;
    case IdentClass::OperatorName: return k == TK::In;
  }
  return false;
}

uint8_t expected_item(IdentClass cls) {
  switch (cls) {
    case IdentClass::Label: return syntax::Expected::kIdentifierOrNumber;
    case IdentClass::OperatorName: return syntax::Expected::kOperatorName;
    default: return syntax::Expected::kIdentifier;
  }
}

}  // namespace

Ident parse_ident(Parser& p, IdentClass cls) {
  const Token t = p.token();
  if (!fits(t.kind.kind, cls)) {
    p.error_expected(syntax::Expected::description(expected_item(cls)));
    // Here the flag means that the marker stands where the name should have been, not behind one.
    return Ident{wisp::WispText(), t.start, 0, p.at_kibitz()};
  }
  Ident id;
  id.start = t.start;
  id.len = t.len;
  if (t.is(TK::EscapedIdent)) {
    const std::string_view text = p.sema().range_view(t.start, t.len);
    // Drops the leading "&", while `start` and `len` still cover it: `&Type` gives the text `Type`
    // with length 5.
    id.text = wisp::WispText(text.substr(text.empty() ? 0 : 1));
  } else {
    // Must come before the bump, as it changes the kind of the current token.
    if (!t.is(TK::Ident)) p.set_token_kind(TK::Ident);
    id.text = wisp::WispText(p.sema().range_view(t.start, t.len));
  }
  p.bump();
  // A name at 10 with length 3 is flagged when the marker starts at 13, but not at 14.
  if (p.at_kibitz() && p.token().start == id.start + id.len) {
    id.kibitz = true;
    support::log::debug("korvex_parser", "Kibitz identifier: {}", id.text.view());
  }
  return id;
}

void skip_kibitz_marker(Parser& p) { p.restart_at(p.token().local_start); }

source::QualifiedIdent parse_qualified_ident(Parser& p, const CompletionKind& completion) {
  Checkpoint cp = p.start_node(syntax::NodeKind::QualifiedName);
  if (p.completion_at_cursor()) p.stop_for_completion(completion);
  source::QualifiedIdent q;
  const source::SourcePos first = p.token().start;
  Ident part = parse_ident(p, IdentClass::Plain);
  if (part.kibitz) {
    // The marker has to go before the test for a dot, or a name with the cursor in its middle
    // would end there.
    skip_kibitz_marker(p);
    q.kibitz = true;
  }
  if (!p.at(TK::Dot)) {
    p.finish_node(cp);
    q.value_text = part.text;
    q.range = {part.start, part.start + part.len};
    return q;
  }
  std::string joined(part.text.view());
  source::SourcePos end = part.start + part.len;
  while (p.at(TK::Dot)) {
    p.bump();
    joined += '.';
    if (p.completion_at_cursor()) {
      // Recorded before the stop and with its trailing dot, for example `System.`.
      p.sema().kibitz_context().qualified_ident_prefix = joined;
      p.stop_for_completion(completion);
    }
    part = parse_ident(p, IdentClass::Plain);
    if (part.kibitz) {
      skip_kibitz_marker(p);
      q.kibitz = true;
    }
    // If the part after a dot is missing, its length is 0 and the range reaches to the start of
    // the unexpected token.
    end = part.start + part.len;
    joined += part.text.view();
  }
  p.finish_node(cp);
  q.value_text = wisp::WispText(joined);
  q.range = {first, end};
  return q;
}

}  // namespace korvex::parser
