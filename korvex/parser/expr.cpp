/*
 * Expressions are read by precedence climbing. parse_expression reads a prefix operator or a
 * primary, parse_selectors extends it with calls, indexes, members and "^", and parse_binary_rhs
 * joins operators, going back to parse_expression for each right operand. The need for an outer
 * node shows only after its operand has been read, so the operand's start position is carried
 * along and expr_detail::wrap opens the node there afterwards. Values come from the analyser, and
 * eval_off decides where they can be left empty. Once nesting is cut, the loops return early and
 * the bracket readers skip their closing tokens, so the whole stack winds down.
 */
#include "korvex/parser/expr.h"

#include <utility>

#include "korvex/parser/decl_common.h"
#include "korvex/parser/expr_internal.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/routine.h"
#include "korvex/parser/type_expr.h"
#include "korvex/parser/type_ref.h"
#include "support/core/name_hash.h"
#include "support/error/error.h"
#include "support/log/log.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

namespace {

// `outer` is where the node of the whole selector chain begins (the
// MemberAccess node of a qualified name); kNoPos for an unqualified name.
ExprValue parse_name_expr(Parser& p, const ExprValue* qualifier, Checkpoint* member, bool inherited,
                          uint32_t outer = expr_detail::kNoPos);
ExprValue parse_call_suffix(Parser& p, ExprValue callee, uint32_t start);

// Values are worth asking the analyser for unless this is a tree-only parse
// of code: constants of declarations and directive conditions always count.
bool eval_off(Parser& p) {
  const ParseMode& m = p.mode();
  // A parse without a tree evaluates everything; only a normal parse that builds a tree can skip
  // the analyser.
  if (m.kind != ParseMode::Normal || !m.with_tree) return false;
  if (p.lex_mode() == lexer::LexMode::DirectiveBody) return false;
  // The completion kind is consulted in ordinary parses too: parse_constant_expression sets it to
  // Constant, and that is what keeps evaluation on for constants while a tree is built.
  const CompletionKind& k = p.sema().kibitz_context().completion_kind;
  return !(std::holds_alternative<ExprContext>(k) && std::get<ExprContext>(k) == ExprContext::Constant);
}

bool insight_flag(Parser& p) { return p.mode().is_kibitz() || p.mode().insight; }

// Gives up on the rest of a construct nested too deeply: inside a directive
// to its end, elsewhere up to the next ";" or `end`.
void skip_after_cut(Parser& p) {
  // The stopping token is left unread for the caller. The end-of-file test guarantees that the
  // loop ends, and a code-insight marker also stops it, so the cursor position is not swallowed.
  for (;;) {
    const TK::Kind k = p.kind();
    if (k == TK::EndOfDirective || k == TK::EndOfFile || k == TK::Kibitz) return;
    if (p.lex_mode() != lexer::LexMode::DirectiveBody && (k == TK::Semicolon || k == TK::End)) return;
    p.bump();
  }
}

ExprValue parse_literal_expr(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::LiteralExpr);
  // Copied before the bump, because the analyser is given the literal's own start and length after
  // the parser has moved on.
  const Token t = p.token();
  LiteralKind kind;
  switch (t.kind.kind) {
    case TK::IntegerLiteral: kind = LiteralKind::Integer; break;
    case TK::FloatLiteral: kind = LiteralKind::Real; break;
    case TK::StringLiteral: kind = LiteralKind::String; break;
    case TK::Nil: kind = LiteralKind::Nil; break;
    default:
      // The panic unwinds past the normal close below, so the node is closed first.
      p.finish_node(cp);
      support::panic("Unexpected token kind for literal expr: " + p.found_text());
  }
  p.bump();
  ExprValue v = eval_off(p) ? ExprValue::empty() : p.sema().literal_value(p, kind, t.start, t.len);
  p.finish_node(cp);
  return v;
}

ExprValue parse_caret_literal(Parser& p) {
  const lexer::LexMode saved = p.lex_mode();
  p.set_lex_mode(lexer::LexMode::ControlChar);
  p.reread_current();
  // The mode goes back before parse_literal_expr bumps, so only the current token is read as a
  // control character and the one after it is read in the caller's mode.
  p.set_lex_mode(saved);
  if (!p.at(TK::StringLiteral)) {
    // A lone "^" at the end of the text: nothing to read as a literal.
    Checkpoint cp = p.start_node(NodeKind::ErrorExpr);
    p.error_expected(syntax::Expected::description(syntax::Expected::kExpression));
    p.finish_node(cp);
    return ExprValue::empty();
  }
  return parse_literal_expr(p);
}

ExprValue parse_paren_expr(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::ParenExpr);
  p.expect(TK::OpenParen);
  ExprValue v = parse_expression(p, 0);
  // After a cut the parser stands wherever skip_after_cut stopped, so asking for ")" there would
  // only add a follow-up error.
  if (!p.nesting_cut()) p.expect(TK::CloseParen);
  p.finish_node(cp);
  return v;
}

ExprValue parse_set_constructor(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::SetConstructor);
  p.expect(TK::OpenBracket);
  std::vector<ExprValue> elements;
  for (;;) {
    p.check_cancelled();
    // Tested before each element, so "[]" gives an empty list and a comma directly before "]" is
    // accepted. "[1, 5..9]" hands the analyser the three values 1, 5 and 9.
    if (p.at(TK::CloseBracket)) break;
    elements.push_back(parse_expression(p, 0));
    if (p.at(TK::DotDot)) {
      p.bump();
      // The analyser sees a range as its two bounds in a row.
      elements.push_back(parse_expression(p, 0));
    }
    if (p.nesting_cut() || !p.at(TK::Comma)) break;
    p.bump();
  }
  if (!p.nesting_cut()) p.expect(TK::CloseBracket);
  ExprValue v = eval_off(p) ? ExprValue::empty() : p.sema().set_value(p, std::move(elements));
  p.finish_node(cp);
  return v;
}

ExprValue parse_if_expr(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::IfExpr);
  p.expect(TK::If);
  // Operator levels start at 2, so level 1 still takes in every binary operator. In "if c then 1
  // else 2 + 3" the else part is therefore "2 + 3", not 2.
  ExprValue cond = parse_expression(p, 1);
  auto expect_branch = [&](TK::Kind k) {
    // With the cursor where the keyword belongs, the stop names that keyword for completion; it
    // has to come before expect, which would treat the marker as a wrong token.
    if (p.completion_at_cursor()) p.stop_for_token(TK(k));
    p.expect(k);
  };
  expect_branch(TK::Then);
  ExprValue then_value = parse_expression(p, 1);
  expect_branch(TK::Else);
  ExprValue else_value = parse_expression(p, 1);
  ExprValue v = eval_off(p) ? ExprValue::empty()
                            : p.sema().conditional_value(p, std::move(cond), std::move(then_value),
                                                         std::move(else_value));
  p.finish_node(cp);
  return v;
}

ExprValue parse_inherited_expr(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::InheritedExpr);
  const Token keyword = p.token();
  p.bump();
  bool touched = false;
  // A marker that starts exactly where the keyword ends means that the cursor touches `inherited`
  // itself. It is stepped over so that the expression can still be read and given a value before
  // the parse stops.
  if (p.at_kibitz() && p.token().start == keyword.end()) {
    skip_kibitz_marker(p);
    touched = true;
  }
  ExprValue v;
  if (p.at_identifier()) {
    v = parse_name_expr(p, nullptr, nullptr, true);
  } else {
    v = eval_off(p) ? ExprValue::empty() : p.sema().inherited_value(p);
    if (touched && p.mode().is_kibitz() && p.sema().expr_value_type(p, v, p.mode().kibitz.mode))
      p.abort_at_kibitz();
  }
  p.finish_node(cp);
  return v;
}

ExprValue parse_anonymous_method(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::AnonymousMethod);
  if (!p.at(TK::Procedure) && !p.at(TK::Function)) {
    p.finish_node(cp);
    support::panic("Procedure or Function expected");
  }
  // The signature comes first because its type is needed both to read the body and to make the
  // value.
  const types::Ty ty = parse_procedural_signature_type(p, SignatureKind::AnonMethod, types::Sym{});
  parse_routine_body(p, ty);
  ExprValue v = eval_off(p) ? ExprValue::empty() : p.sema().anonymous_method_value(p, ty);
  p.finish_node(cp);
  return v;
}

// A routine named without parentheses still needs its overload chosen; this does for it what
// parse_call_suffix does for a call with an argument list.
ExprValue eval_call_without_args(Parser& p, ExprValue v) {
  if (eval_off(p)) return v;
  // A named symbol that is no routine reference may still be an overloaded
  // constructor, whose declaration the arguments (none here) choose.
  if (v.routine_ref || v.sym) return p.sema().resolve_overload(p, std::move(v));
  return v;
}

ExprValue parse_name_expr(Parser& p, const ExprValue* qualifier, Checkpoint* member, bool inherited,
                          uint32_t outer) {
  const uint32_t start = expr_detail::tree_pos(p);
  // The node is opened without a kind, since only the tokens after the name tell a plain name from
  // a generic one; node_at fills the kind in below.
  Checkpoint cp = p.start_node(NodeKind::None);
  const Ident name = parse_ident(p, qualifier ? IdentClass::AnyWord : IdentClass::Plain);
  // The marker is skipped rather than obeyed at once, so that type arguments and a call after the
  // name are still read. The stop at the end then sees the type of the whole, not of the bare
  // name.
  if (name.kibitz) skip_kibitz_marker(p);
  types::TypeArgs args;
  NodeKind kind = NodeKind::NameRef;
  // "<" may also be the comparison operator, so the look-ahead must confirm type arguments before
  // anything is consumed.
  if (p.at(TK::LessThan) && type_arguments_follow(p)) {
    args = parse_type_arguments(p);
    kind = NodeKind::GenericNameRef;
  }
  p.node_at(kind, &cp).defuse();
  p.finish_node(cp);
  // The MemberAccess node must be closed before a call suffix is read: in "a.b(1)" the CallExpr is
  // then wrapped from `outer`, around all of "a.b", and not around "b" alone.
  if (member) p.finish_node(*member);
  const bool conditional = p.expr_context() == ExprContext::Conditional;
  ExprValue v;
  // These names are special only when unqualified and inside a conditional directive. Elsewhere
  // they resolve like other names; here the mark replaces resolution and sends parse_call_suffix
  // to parse_intrinsic_call.
  if (conditional && !qualifier) {
    const std::string_view t = name.text.view();
    if (support::names_equal(t, "Defined")) v.intrinsic = IntrinsicKind::Defined;
    else if (support::names_equal(t, "Declared")) v.intrinsic = IntrinsicKind::Declared;
    else if (support::names_equal(t, "SizeOf")) v.intrinsic = IntrinsicKind::SizeOf;
  }
  if (v.intrinsic == IntrinsicKind::None && !eval_off(p))
    v = p.sema().resolve_name(p, qualifier, name, args, conditional, inherited, insight_flag(p));
  if (p.at(TK::OpenParen)) {
    v = parse_call_suffix(p, std::move(v), qualifier ? outer : start);
  } else {
    v = eval_call_without_args(p, std::move(v));
  }
  if (name.kibitz && p.mode().is_kibitz() && p.sema().expr_value_type(p, v, p.mode().kibitz.mode))
    p.abort_at_kibitz();
  return v;
}

ExprValue parse_intrinsic_call(Parser& p, IntrinsicKind kind) {
  // No eval_off test is needed here: a callee is marked as intrinsic only in a conditional
  // expression, where the value is wanted in every mode.
  p.expect(TK::OpenParen);
  ExprValue v;
  switch (kind) {
    case IntrinsicKind::Defined: {
      const Ident name = parse_ident(p, IdentClass::Plain);
      // The name is looked up among the defines and never resolved as a symbol; an empty name
      // counts as not defined.
      v = p.sema().boolean_constant(p, !name.text.empty() && p.defines().contains(name.text.view()));
      break;
    }
    case IntrinsicKind::Declared: {
      const source::QualifiedIdent name = parse_qualified_ident(p, ExprContext::Normal);
      const bool declared = p.sema().is_declared(p, name);
      support::log::trace("korvex_parser", "Declared({}) => {}", name.value_text.view(), declared);
      v = p.sema().boolean_constant(p, declared);
      break;
    }
    case IntrinsicKind::SizeOf:
      v = p.sema().sizeof_value(p, parse_expression(p, 0));
      break;
    case IntrinsicKind::None:
      break;
  }
  if (!p.nesting_cut()) p.expect(TK::CloseParen);
  return v;
}

// `start` is where the callee's node begins; kNoPos when the callee is a
// member name whose MemberAccess node already wraps it.
// An argument or index list in its node: `open`, expressions separated by
// ",", `close`. The list's own terminator is ")" for both, so that an empty
// index list is reported.
std::vector<ExprValue> parse_enclosed_list(Parser& p, NodeKind kind, TK::Kind open, TK::Kind close) {
  Checkpoint list = p.start_node(kind);
  p.expect(open);
  std::vector<ExprValue> args;
  parse_separated_list(p, TK(TK::Comma), TK(TK::CloseParen), args);
  if (!p.nesting_cut()) p.expect(close);
  p.finish_node(list);
  return args;
}

ExprValue parse_call_suffix(Parser& p, ExprValue callee, uint32_t start) {
  if (callee.intrinsic != IntrinsicKind::None) {
    Checkpoint cp = expr_detail::wrap(p, start, NodeKind::CallExpr);
    // Intrinsics read their own operand, as Defined and Declared take a name and not an
    // expression. That is why this path makes no ArgumentList node.
    ExprValue v = parse_intrinsic_call(p, callee.intrinsic);
    p.finish_node(cp);
    return v;
  }
  Checkpoint cp = expr_detail::wrap(p, start, NodeKind::CallExpr);
  std::vector<ExprValue> args = parse_enclosed_list(p, NodeKind::ArgumentList, TK::OpenParen, TK::CloseParen);
  ExprValue v = eval_off(p) ? ExprValue::empty() : p.sema().routine_call_value(p, std::move(callee), std::move(args));
  p.finish_node(cp);
  return v;
}

ExprValue parse_argument(Parser& p, size_t index) {
  // A named argument "Name := value" needs one token of look-ahead. Name and ":=" are consumed
  // without being recorded, so the value keeps only its position in the list.
  if (p.at_identifier() && p.peek().is(TK::Assign)) {
    p.bump();
    p.bump();
  }
  if (p.completion_at_cursor())
    p.stop_for_completion(completion::Argument{static_cast<uint8_t>(std::min<size_t>(index, 255))});
  ExprValue v = parse_expression(p, 0);
  // Width and decimals of Write arguments are read and dropped.
  for (int i = 0; i < 2 && p.at(TK::Colon) && !p.nesting_cut(); ++i) {
    p.bump();
    parse_expression(p, 0);
  }
  return v;
}

// Every wrap uses the same `start`, so each later selector encloses the earlier ones: "a.b[0]^"
// becomes a dereference around an index around a member access.
ExprValue parse_selectors(Parser& p, ExprValue v, uint32_t start) {
  for (;;) {
    if (p.nesting_cut()) return v;
    switch (p.kind()) {
      case TK::OpenParen:
        v = parse_call_suffix(p, std::move(v), start);
        break;
      case TK::OpenBracket: {
        Checkpoint cp = expr_detail::wrap(p, start, NodeKind::IndexExpr);
        std::vector<ExprValue> args = parse_index_suffix(p);
        v = eval_off(p) ? ExprValue::empty() : p.sema().index_value(p, std::move(v), std::move(args));
        p.finish_node(cp);
        break;
      }
      case TK::Dot: {
        Checkpoint cp = expr_detail::wrap(p, start, NodeKind::MemberAccess);
        p.expect(TK::Dot);
        // Member completion needs the value on the left of the dot, so this must run before `v` is
        // moved away.
        if (p.completion_at_cursor()) p.sema().stop_at_member(p, v);
        const ExprValue qualifier = std::move(v);
        // Passing `cp` hands over the closing of the MemberAccess node, and a "(" right after the
        // member name is consumed in that call too.
        v = parse_name_expr(p, &qualifier, &cp, false, start);
        break;
      }
      case TK::Caret: {
        Checkpoint cp = expr_detail::wrap(p, start, NodeKind::DerefExpr);
        p.expect(TK::Caret);
        v = eval_off(p) ? ExprValue::empty() : p.sema().deref_value(p, std::move(v));
        p.finish_node(cp);
        break;
      }
      default:
        return v;
    }
  }
}

ExprValue parse_binary_rhs(Parser& p, uint8_t min_level, ExprValue left, uint32_t start) {
  for (;;) {
    if (p.nesting_cut()) return left;
    const BinaryOpAt op = current_binary_op(p);
    // Stopping at an equal level makes operators group to the left. In "a - b - c" the right
    // operand is read at level 3 and stops at the second "-", so this loop wraps "a - b" first. In
    // "a + b * c" the "*" has level 4, above 3, and goes into the right operand.
    if (op.level == 0 || min_level >= op.level) return left;
    Checkpoint cp = expr_detail::wrap(p, start, NodeKind::BinaryExpr);
    p.bump();
    // "is not" and "not in" are two tokens, and the bump above took only the first.
    if (op.op == BinaryOp::IsNot || op.op == BinaryOp::NotIn) p.bump();
    ExprValue right = parse_expression(p, op.level);
    left = eval_off(p) ? ExprValue::empty() : p.sema().binary_value(p, op.op, std::move(left), std::move(right));
    p.finish_node(cp);
  }
}

}  // namespace

namespace expr_detail {

uint32_t tree_pos(Parser& p) { return p.has_tree() ? p.tree()->position() : kNoPos; }

Checkpoint wrap(Parser& p, uint32_t start, syntax::NodeKind kind) {
  // Checkpoint(-1) stands for no node, which lets callers pass the result to finish_node without
  // testing for a tree.
  if (!p.has_tree() || start == kNoPos) return Checkpoint(-1);
  p.tree()->start_node_at(start, kind);
  return Checkpoint(start);
}

ExprValue continue_expression(Parser& p, ExprValue operand, uint32_t start) {
  ExprValue v = parse_selectors(p, std::move(operand), start);
  return parse_binary_rhs(p, 0, std::move(v), start);
}

}  // namespace expr_detail

BinaryOpAt current_binary_op(Parser& p) {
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
    // `not` counts as a binary operator only when `in` follows; otherwise level 0 ends the
    // expression here.
    case TK::Not: return p.peek().is(TK::In) ? BinaryOpAt{BinaryOp::NotIn, 2} : BinaryOpAt{};
    // `and` binds like "*" and `or` like "+", both tighter than comparisons: "a = b and c" is read
    // as "a = (b and c)".
    case TK::And: return {BinaryOp::And, 4};
    case TK::Or: return {BinaryOp::Or, 3};
    case TK::Xor: return {BinaryOp::Xor, 3};
    case TK::Shl: return {BinaryOp::Shl, 4};
    case TK::Shr: return {BinaryOp::Shr, 4};
    default: return {};
  }
}

ExprValue parse_expression(Parser& p, uint8_t min_level) {
  // Each recursive step passes through this guard, which bounds the depth. On failure the tokens
  // are skipped and an empty value returned, and the callers see the cut through nesting_cut.
  Parser::Nesting nesting(p);
  if (!nesting.ok()) {
    skip_after_cut(p);
    return ExprValue::empty();
  }
  if (p.completion_at_cursor()) {
    // A completion kind that already belongs to expressions, set by an enclosing reader, is kept;
    // any other kind is replaced by a normal expression context.
    if (!is_expr_completion(p.sema().kibitz_context().completion_kind))
      p.stop_for_completion(ExprContext::Normal);
    p.abort_at_kibitz();
  }
  // Taken before any node is opened, so that selectors and binary operators can later wrap the
  // complete operand.
  const uint32_t start = expr_detail::tree_pos(p);
  ExprValue v;
  bool selectors = true;
  switch (p.kind()) {
    case TK::Plus:
    case TK::Minus:
    case TK::At:
    case TK::Not: {
      const UnaryOp op = p.at(TK::Plus) ? UnaryOp::Plus : p.at(TK::Minus) ? UnaryOp::Minus
                         : p.at(TK::At)  ? UnaryOp::AddressOf
                                         : UnaryOp::Not;
      Checkpoint cp = p.start_node(NodeKind::UnaryExpr);
      p.bump();
      // Level 5 is above every binary operator, so "-a * b" is read as "(-a) * b". Selectors are
      // taken inside this recursive call, so "-a.b" negates "a.b", and none are looked for again
      // afterwards.
      ExprValue operand = parse_expression(p, 5);
      v = eval_off(p) ? ExprValue::empty() : p.sema().unary_value(p, op, std::move(operand));
      p.finish_node(cp);
      selectors = false;
      break;
    }
    case TK::Ident:
    case TK::EscapedIdent:
    case TK::Directive:
      v = parse_name_expr(p, nullptr, nullptr, false);
      break;
    case TK::OpenParen: v = parse_paren_expr(p); break;
    case TK::OpenBracket: v = parse_set_constructor(p); break;
    case TK::Caret: v = parse_caret_literal(p); break;
    case TK::IntegerLiteral:
    case TK::FloatLiteral:
    case TK::StringLiteral:
    case TK::Nil: v = parse_literal_expr(p); break;
    case TK::String:
    case TK::File: {
      const bool is_string = p.at(TK::String);
      Checkpoint cp = p.start_file_node();
      p.bump();
      v = is_string ? p.sema().string_type_value(p) : p.sema().file_type_value(p);
      p.finish_node(cp);
      break;
    }
    case TK::If:
      v = parse_if_expr(p);
      selectors = false;
      break;
    case TK::Inherited: v = parse_inherited_expr(p); break;
    case TK::Procedure:
    case TK::Function:
      // A `$IF` expression is a constant one: no routine body may start
      // there (its parse would read ahead from inside a directive).
      if (p.sema().in_local_scope(p) && p.expr_context() != ExprContext::Conditional &&
          !at_routine_declaration(p)) {
        v = parse_anonymous_method(p);
        selectors = false;
        break;
      }
      [[fallthrough]];
    default: {
      Checkpoint cp = p.start_node(NodeKind::ErrorExpr);
      p.error_expected(syntax::Expected::description(syntax::Expected::kExpression));
      p.finish_node(cp);
      break;
    }
  }
  if (selectors) v = parse_selectors(p, std::move(v), start);
  // After a complete operand the cursor can only be asking for an operator, so operator keywords
  // are offered. This must precede parse_binary_rhs, which just returns when it sees no operator.
  if (current_binary_op(p).level == 0 && p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::BinOp);
  return parse_binary_rhs(p, min_level, std::move(v), start);
}

ExprValue read_expression(Parser& p) { return parse_expression(p, 0); }

std::vector<ExprValue> parse_index_suffix(Parser& p) {
  return parse_enclosed_list(p, NodeKind::IndexList, TK::OpenBracket, TK::CloseBracket);
}

ExprValue parse_constant_expression(Parser& p) {
  const std::optional<ExprContext> saved_context = p.expr_context();
  CompletionKind& slot = p.sema().kibitz_context().completion_kind;
  CompletionKind saved_kind = slot;
  p.set_expr_context(ExprContext::Constant);
  // Besides steering completion, this turns evaluation on in eval_off, so the constant gets its
  // value even in a parse that builds a tree.
  slot = ExprContext::Constant;
  ExprValue v = parse_expression(p, 0);
  p.set_expr_context(saved_context);
  // Both settings are restored only on a normal return. A code-insight stop that unwinds through
  // here leaves Constant in the slot.
  p.sema().kibitz_context().completion_kind = std::move(saved_kind);
  return v;
}

std::optional<std::string> expect_string_constant(Parser& p) {
  if (!p.at(TK::StringLiteral)) {
    // A marker in place of the string is a completion request, so it ends the parse instead of
    // being reported as an error.
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.error_expected(syntax::Expected::description(syntax::Expected::kStringConstant));
    return std::nullopt;
  }
  // The text has to be fetched before the bump, while the current token is still the literal.
  std::string text = p.sema().range_text(p.token().start, p.token().len);
  p.bump();
  return text;
}

void parse_separated_list(Parser& p, TK separator, TK terminator, std::vector<ExprValue>& list) {
  for (;;) {
    p.check_cancelled();
    // The test comes before each argument, so "()" yields an empty list and "(1,)" yields one
    // value. For "[]" the terminator is still ")", so an argument is tried and the missing
    // expression is reported.
    if (p.token().kind == terminator) return;
    // The number of values read so far is the zero-based index of the next one: with the cursor
    // after "f(a, " completion is told index 1.
    list.push_back(parse_argument(p, list.size()));
    // A token that is neither separator nor terminator also ends the list without an error here;
    // the caller's check for the closing token reports it.
    if (p.nesting_cut() || p.token().kind != separator) return;
    p.bump();
  }
}

}  // namespace korvex::parser
