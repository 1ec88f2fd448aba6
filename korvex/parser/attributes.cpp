/*
 * Reads bracketed attributes into an Attrs that waits for the declaration after them.
 * parse_attributes collects the pending documentation comment, opens one wrapper node and reads
 * section after section. The wrapper's checkpoint stays open in attrs.marker, so the holder must
 * take it or call close_as_error before the Attrs is destroyed.
 */
#include "korvex/parser/attributes.h"

#include "korvex/parser/list_reader.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "support/error/panic.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

namespace {

types::AttributeArg parse_attribute_arg(Parser& p, uint8_t position) {
  if (p.at_identifier() && p.peek().is(TK::Equal)) {
    (void)parse_ident(p, IdentClass::Plain);  // a named argument: only the value counts
    p.expect(TK::Equal);
  }
  if (p.completion_at_cursor()) p.stop_for_completion(completion::Argument{position});
  // The value is read as a constant expression. The parser's context and the completion kind are
  // both saved and put back, or the text after the argument would still be treated as Constant.
  const std::optional<ExprContext> saved_context = p.expr_context();
  KibitzContext& kc = p.sema().kibitz_context();
  CompletionKind saved_completion = kc.completion_kind;
  p.set_expr_context(ExprContext::Constant);
  kc.completion_kind = ExprContext::Constant;
  const ExprValue v = p.hooks().expression(p);
  p.set_expr_context(saved_context);
  p.sema().kibitz_context().completion_kind = std::move(saved_completion);
  return p.sema().make_attribute_arg(v);
}

std::vector<types::AttributeArg> parse_attribute_args(Parser& p) {
  std::vector<types::AttributeArg> args;
  p.expect(TK::OpenParen);
  read_delimited_list(p, TK::Comma, TK::CloseParen, [&] {
    // The position is one byte: arguments from index 255 on share 255, where a bare cast would
    // turn 256 into 0.
    args.push_back(parse_attribute_arg(p, static_cast<uint8_t>(std::min<size_t>(args.size(), 255))));
  });
  return args;
}

types::Attribute parse_attribute(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::Attribute);
  // Asked before the type is read, so a cursor at the start of an attribute completes a type name.
  if (p.completion_at_cursor())
    p.stop_for_completion(TypeContext{TypeContext::TypeRef, {}, {}, {TypeRefContext::Attribute, {}, {}}});
  const types::Ty ty = p.hooks().attribute_type(p);
  std::vector<types::AttributeArg> args;
  if (p.at(TK::OpenParen)) args = parse_attribute_args(p);
  p.finish_node(cp);
  return p.sema().make_attribute(ty, std::move(args));
}

}  // namespace

TakenAttrs Attrs::take() {
  TakenAttrs t{std::move(list), doc_start, doc_len, start};
  list.clear();
  doc_start = 0;
  doc_len = 0;
  start = 0;
  return t;
}

void Attrs::close_as_error(Parser& p) {
  if (!marker) return;
  Checkpoint cp = p.node_at(NodeKind::Error, &*marker);
  // Destroying a checkpoint that is not defused panics, so the marker is reset only after node_at
  // has had it.
  marker.reset();
  p.finish_node(cp);
  // Drops the attributes and the comment so that they do not reach a later declaration.
  take();
}

void parse_attributes(Parser& p, Attrs& attrs) {
  const Parser::DocBlock doc = p.take_doc_block();
  if (doc.start != 0) {
    attrs.doc_start = doc.start;
    attrs.doc_len = doc.len;
  }
  if (!p.at(TK::OpenBracket)) return;
  if (attrs.marker) support::panic("assertion failed: attrs.marker.is_none()");
  attrs.marker.emplace(p.start_node(NodeKind::None));
  while (p.at(TK::OpenBracket)) parse_attribute_section(p, attrs);
  // Half-typed text: attributes at the end of the file have nothing to
  // attach to.
  if (p.at(TK::EndOfFile)) attrs.close_as_error(p);
}

void parse_attribute_section(Parser& p, Attrs& attrs) {
  Checkpoint cp = p.start_node(NodeKind::AttributeSection);
  if (!p.at(TK::OpenBracket)) {
    p.error_expected(syntax::Expected(TK::OpenBracket));
    support::panic("Expect open bracket token");
  }
  // Only the first section of a run sets this; 0 means not set yet.
  if (attrs.start == 0) attrs.start = p.token().start;
  p.bump();
  // The token after the name decides: "[Result: NotNull]" has a target, "[Test('a', 3)]" has none.
  if (p.at_identifier() && p.peek().is(TK::Colon)) {
    Checkpoint target = p.start_node(NodeKind::AttributeTarget);
    (void)parse_ident(p, IdentClass::Plain);
    p.expect(TK::Colon);
    p.finish_node(target);
  }
  read_delimited_list(p, TK::Comma, TK::CloseBracket, [&] { attrs.list.push_back(parse_attribute(p)); });
  p.finish_node(cp);
}

}  // namespace korvex::parser
