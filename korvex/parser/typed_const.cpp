/*
 * Reads the value of a typed constant by syntax alone, without knowing the declared type, so the
 * shape after "(" decides between empty, record, array and parenthesised expression. The functions
 * call each other for nested values. The node is opened without a kind and named once the shape is
 * known.
 */
#include "korvex/parser/typed_const.h"

#include "korvex/parser/expr.h"
#include "korvex/parser/expr_internal.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

namespace {

// Whether the dotted name at the current token is followed by ":" (a
// qualified field label). A scan of the text; the parser does not move.
bool is_field_label(Parser& p) {
  // `A.B: 1` is a label; `A.B := 1` and `A..B` are not. Comments are not skipped, so one inside
  // the name gives false.
  const std::string_view text = p.sema().source_text(p.file());
  size_t i = p.token().local_start;
  auto blank = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  };
  auto word = [&] {
    const size_t from = i;
    if (i < text.size() && text[i] == '&') ++i;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z') ||
                               (text[i] >= '0' && text[i] <= '9') || text[i] == '_' ||
                               static_cast<unsigned char>(text[i]) >= 0x80))
      ++i;
    return i > from;
  };
  if (!word()) return false;
  for (;;) {
    blank();
    if (i >= text.size()) return false;
    if (text[i] == ':') return i + 1 >= text.size() || text[i + 1] != '=';
    if (text[i] != '.' || (i + 1 < text.size() && text[i + 1] == '.')) return false;
    ++i;
    blank();
    if (!word()) return false;
  }
}

void close_paren(Parser& p) {
  if (p.at(TK::CloseParen)) {
    p.bump();
    return;
  }
  p.expect(TK::CloseParen);
}

void parse_record_constant_field(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::RecordConstantField);
  parse_qualified_ident(p, MemberContext{MemberContext::FieldName, {}});
  p.expect(TK::Colon);
  parse_typed_constant(p);
  // Before these tokens the last field needs no semicolon.
  switch (p.kind()) {
    case TK::CloseParen: case TK::Else: case TK::End: case TK::Except: case TK::Finalization:
    case TK::Finally: case TK::Until:
      break;
    default:
      p.expect(TK::Semicolon);
  }
  p.finish_node(cp);
}

void parse_record_constant_fields(Parser& p) {
  while (p.at_identifier()) {
    const source::SourcePos before = p.token().start;
    parse_record_constant_field(p);
    p.check_cancelled();
    // Stops when a field consumed nothing, which would otherwise loop forever.
    if (p.token().start == before) return;
  }
}

}  // namespace

// True means a plain expression was read, false a structured constant. The recursive call depends
// on this to tell `(1)` from `((1, 2))`.
bool parse_typed_constant(Parser& p) {
  if (!p.at(TK::OpenParen)) {
    parse_constant_expression(p);
    return true;
  }
  Parser::Nesting nesting(p);
  const uint32_t start = expr_detail::tree_pos(p);
  Checkpoint cp = p.start_node(NodeKind::None);
  p.bump();
  // Too deep to recurse, so the rest is skipped up to a semicolon, the end of the file or the
  // kibitz token.
  if (!nesting.ok()) {
    while (!p.at(TK::Semicolon) && !p.at(TK::EndOfFile) && !p.at(TK::Kibitz)) p.bump();
    p.node_at(NodeKind::ArrayConstant, &cp).defuse();
    p.finish_node(cp);
    return false;
  }
  if (p.at(TK::CloseParen)) {
    p.bump();
    p.node_at(NodeKind::EmptyConstant, &cp).defuse();
    p.finish_node(cp);
    return false;
  }
  bool record = p.at(TK::Colon);
  if (p.at_identifier()) {
    const Token& next = p.peek();
    record = next.is(TK::Colon) || (next.is(TK::Dot) && is_field_label(p));
  }
  if (record) {
    parse_record_constant_fields(p);
    close_paren(p);
    p.node_at(NodeKind::RecordConstant, &cp).defuse();
    p.finish_node(cp);
    return false;
  }
  const bool plain = parse_typed_constant(p);
  // A single plain value in parentheses may be just the first operand: in `(1 + 2) * 3` the
  // expression goes on after ")", from the position where it began. `(1, 2)` falls through to the
  // array below.
  if (plain && p.at(TK::CloseParen)) {
    p.bump();
    p.node_at(NodeKind::ParenExpr, &cp).defuse();
    p.finish_node(cp);
    // The continuation must run in constant context, and the caller's context is put back
    // afterwards.
    const std::optional<ExprContext> saved = p.expr_context();
    p.set_expr_context(ExprContext::Constant);
    expr_detail::continue_expression(p, ExprValue::empty(), start);
    p.set_expr_context(saved);
    return true;
  }
  while (p.at(TK::Comma)) {
    p.bump();
    p.check_cancelled();
    parse_typed_constant(p);
  }
  close_paren(p);
  p.node_at(NodeKind::ArrayConstant, &cp).defuse();
  p.finish_node(cp);
  return false;
}

}  // namespace korvex::parser
