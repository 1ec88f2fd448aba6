// Stand-ins for the grammar readers that are not in place yet (see
// grammar_hooks.h). They keep the token stream moving and call the analyser
// where a directive condition needs it; they record no nodes of their own.

#include <string>

#include "korvex/parser/attributes.h"
#include "korvex/parser/name_segment.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"

namespace korvex::parser {

using TK = lexer::TokenKind;

namespace {

bool is_identifier(const Parser& p) {
  return p.at(TK::Ident) || p.at(TK::EscapedIdent) || p.at(TK::Directive);
}

// The binary operator at the current token and its level (0: none).
std::pair<BinaryOp, int> current_binary_op(Parser& p) {
  switch (p.kind()) {
    case TK::Plus: return {BinaryOp::Plus, 3};
    case TK::Minus: return {BinaryOp::Minus, 3};
    case TK::Multiply: return {BinaryOp::Multiply, 4};
    case TK::Divide: return {BinaryOp::Divide, 4};
    case TK::Div: return {BinaryOp::Div, 4};
    case TK::Mod: return {BinaryOp::Mod, 4};
    case TK::Equal: return {BinaryOp::Equal, 2};
    case TK::NotEqual: return {BinaryOp::NotEqual, 2};
    case TK::LessThan: return {BinaryOp::LessThan, 2};
    case TK::LessThanOrEqual: return {BinaryOp::LessThanOrEqual, 2};
    case TK::GreaterThan: return {BinaryOp::GreaterThan, 2};
    case TK::GreaterThanOrEqual: return {BinaryOp::GreaterThanOrEqual, 2};
    case TK::Is: return {p.peek().is(TK::Not) ? BinaryOp::IsNot : BinaryOp::Is, 2};
    case TK::As: return {BinaryOp::As, 4};
    case TK::In: return {BinaryOp::In, 2};
    case TK::Not: return p.peek().is(TK::In) ? std::pair{BinaryOp::NotIn, 2} : std::pair{BinaryOp::None, 0};
    case TK::And: return {BinaryOp::And, 4};
    case TK::Or: return {BinaryOp::Or, 3};
    case TK::Xor: return {BinaryOp::Xor, 3};
    case TK::Shl: return {BinaryOp::Shl, 4};
    case TK::Shr: return {BinaryOp::Shr, 4};
    default: return {BinaryOp::None, 0};
  }
}

ExprValue parse_binary(Parser& p, int min_level);

// Gives up on the rest of a directive condition nested too deeply.
void skip_rest_of_directive(Parser& p) {
  if (p.lex_mode() != lexer::LexMode::DirectiveBody) return;
  while (!p.at(TK::EndOfDirective) && !p.at(TK::Kibitz)) p.bump();
}

ExprValue parse_intrinsic(Parser& p, IntrinsicKind kind) {
  p.expect(TK::OpenParen);
  ExprValue result;
  switch (kind) {
    case IntrinsicKind::Defined: {
      const Ident name = parse_ident(p, IdentClass::Plain);
      result = p.sema().boolean_constant(p, !name.text.empty() && p.defines().contains(name.text.view()));
      break;
    }
    case IntrinsicKind::Declared: {
      const source::QualifiedIdent name = parse_qualified_ident(p, ExprContext::Normal);
      const bool declared = p.sema().is_declared(p, name);
      support::log::trace("korvex_parser", "Declared({}) => {}", name.value_text.view(), declared);
      result = p.sema().boolean_constant(p, declared);
      break;
    }
    case IntrinsicKind::SizeOf:
      result = p.sema().sizeof_value(p, parse_binary(p, 2));
      break;
    case IntrinsicKind::None:
      break;
  }
  if (!p.nesting_cut()) p.expect(TK::CloseParen);
  return result;
}

ExprValue parse_primary(Parser& p) {
  Parser::Nesting nesting(p);
  if (!nesting.ok()) {
    skip_rest_of_directive(p);
    return ExprValue::empty();
  }
  const Token t = p.token();
  switch (t.kind.kind) {
    case TK::IntegerLiteral:
    case TK::FloatLiteral:
    case TK::StringLiteral:
    case TK::Nil: {
      const LiteralKind k = t.is(TK::IntegerLiteral) ? LiteralKind::Integer
                            : t.is(TK::FloatLiteral) ? LiteralKind::Real
                            : t.is(TK::StringLiteral) ? LiteralKind::String
                                                      : LiteralKind::Nil;
      p.bump();
      return p.sema().literal_value(p, k, t.start, t.len);
    }
    case TK::Plus:
    case TK::Minus:
    case TK::At:
    case TK::Not: {
      const UnaryOp op = t.is(TK::Plus) ? UnaryOp::Plus : t.is(TK::Minus) ? UnaryOp::Minus
                         : t.is(TK::At) ? UnaryOp::AddressOf : UnaryOp::Not;
      p.bump();
      return p.sema().unary_value(p, op, parse_primary(p));
    }
    case TK::OpenParen: {
      p.bump();
      ExprValue v = parse_binary(p, 2);
      if (!p.nesting_cut()) p.expect(TK::CloseParen);
      return v;
    }
    default:
      break;
  }
  if (!is_identifier(p)) {
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.error_expected(syntax::Expected::description(syntax::Expected::kExpression));
    return ExprValue::empty();
  }
  const bool in_conditional = p.expr_context() == ExprContext::Conditional;
  const bool insight = p.mode().is_kibitz() || p.mode().insight;
  Ident name = parse_ident(p, IdentClass::Plain);
  if (name.kibitz) skip_kibitz_marker(p);
  ExprValue v = p.sema().resolve_name(p, nullptr, name, {}, in_conditional, false, insight);
  if (v.intrinsic != IntrinsicKind::None && p.at(TK::OpenParen)) return parse_intrinsic(p, v.intrinsic);
  for (;;) {
    if (p.at(TK::Dot)) {
      p.bump();
      Ident member = parse_ident(p, IdentClass::AnyWord);
      if (member.kibitz) skip_kibitz_marker(p);
      const ExprValue qualifier = v;
      v = p.sema().resolve_name(p, &qualifier, member, {}, in_conditional, false, insight);
    } else if (p.at(TK::OpenParen)) {
      p.bump();
      std::vector<ExprValue> args;
      while (!p.at(TK::CloseParen) && !p.at(TK::EndOfDirective) && !p.at(TK::EndOfFile)) {
        args.push_back(parse_binary(p, 2));
        if (!p.at(TK::Comma)) break;
        p.bump();
      }
      p.expect(TK::CloseParen);
      v = p.sema().routine_call_value(p, v, std::move(args));
    } else {
      return v;
    }
  }
}

ExprValue parse_binary(Parser& p, int min_level) {
  ExprValue left = parse_primary(p);
  for (;;) {
    const auto [op, level] = current_binary_op(p);
    if (level == 0 || level < min_level) return left;
    p.bump();
    if (op == BinaryOp::IsNot || op == BinaryOp::NotIn) p.bump();
    ExprValue right = parse_binary(p, level + 1);
    left = p.sema().binary_value(p, op, std::move(left), std::move(right));
  }
}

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

ExprValue read_condition_expression(Parser& p) { return parse_binary(p, 2); }

types::Ty read_attribute_type_name(Parser& p) {
  types::Ty ty;
  for (;;) {
    Checkpoint cp = p.start_node(syntax::NodeKind::NameRef);
    NameSegment seg{parse_ident(p, IdentClass::Plain), {}};
    p.finish_node(cp);
    if (seg.ident.kibitz) skip_kibitz_marker(p);
    if (seg.ident.text.empty()) return ty;
    ty = p.sema().resolve_type_name(ty, seg, true);
    if (!p.at(TK::Dot)) return ty;
    p.bump();
  }
}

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

void skip_statement(Parser& p) {
  int depth = 0;
  for (;;) {
    const TK::Kind k = p.kind();
    if (k == TK::EndOfFile) return;
    if (depth == 0 && (k == TK::Semicolon || k == TK::End || k == TK::Finalization || k == TK::Until)) return;
    depth = std::max(0, depth + nesting_change(k));
    p.bump();
  }
}

void skip_block(Parser& p) {
  int depth = 0;
  for (;;) {
    const TK::Kind k = p.kind();
    if (k == TK::EndOfFile) return;
    depth += nesting_change(k);
    p.bump();
    if (depth <= 0) return;
  }
}

}  // namespace korvex::parser
