/*
 * Reads types and constant values for declarations mostly by moving past their tokens: the type
 * readers resolve nothing and answer the untyped type of `sema`. `skip_type` does the work for
 * annotations, definitions and plain type names, and decides from brackets, blocks and
 * neighbouring words where a type ends. Dotted generic names have a recursive reader of their own,
 * which also switches the lexer's mode between the angle brackets. Typed constants are skipped by
 * bracket depth alone, while constant expressions are really parsed, through the expression hook.
 */
#include "korvex/parser/decl_standins.h"

#include <vector>

#include "korvex/parser/decl_common.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;

namespace {

// `library` arrives as a token kind of its own, so it is tested apart from the three directive
// words.
bool at_hint(const Parser& p) {
  const lexer::TokenKind k = p.token().kind;
  return k.kind == TK::Library || lexer::is_directive(k, DirectiveKind::Deprecated) ||
         lexer::is_directive(k, DirectiveKind::Experimental) || lexer::is_directive(k, DirectiveKind::Platform);
}

// Skips one type: stops at depth 0 before ";", "=", ")", "]", ",", a hint
// directive or `absolute`. `definition` also lets the end-terminated blocks
// of class, record, interface and object types open.
void skip_type(Parser& p, bool definition) {
  // The closing tokens still awaited, innermost last. The tests for the end of the type apply only
  // while this is empty, so a ";" between record fields does not end the type.
  std::vector<TK::Kind> closers;
  bool first = true;
  bool after_word = false;
  for (;;) {
    const TK::Kind k = p.kind();
    // Stops at any depth, so an unclosed bracket or block cannot keep the loop running past the
    // end of the text.
    if (k == TK::EndOfFile || k == TK::Kibitz) return;
    const bool word = k == TK::Ident || k == TK::EscapedIdent || k == TK::Directive;
    if (closers.empty()) {
      // A section keyword, or a name right after a name, starts the next
      // declaration.
      if (k == TK::Const || k == TK::Var || k == TK::ThreadVar || k == TK::ResourceString || k == TK::Type ||
          k == TK::Label || k == TK::Exports || k == TK::Implementation || k == TK::Begin ||
          (word && after_word))
        return;
    }
    // `string` counts as a word here: in `A: string B: Byte` the skip stops in front of `B`. A dot
    // resets the flag, so `Unit1.TName` is read as one type.
    after_word = word || k == TK::String;
    if (closers.empty() && !first) {
      if (k == TK::Semicolon || k == TK::Equal || k == TK::CloseParen || k == TK::CloseBracket ||
          k == TK::Comma || at_hint(p) || lexer::is_directive(p.token().kind, DirectiveKind::Absolute))
        return;
    }
    // An empty type consumes nothing. A hint word in first place is not tested, so it is taken as
    // part of the type.
    if (closers.empty() && first && (k == TK::Semicolon || k == TK::CloseParen || k == TK::Equal)) return;
    first = false;
    if (k == TK::OpenParen) {
      closers.push_back(TK::CloseParen);
    } else if (k == TK::OpenBracket) {
      closers.push_back(TK::CloseBracket);
    } else if (!closers.empty() && k == closers.back()) {
      closers.pop_back();
    } else if (definition && (k == TK::Record || k == TK::Class || k == TK::Interface || k == TK::DispInterface ||
                              k == TK::Object)) {
      p.bump();
      // The ancestor list is passed here, before a body is assumed, because only the token after
      // its ")" tells whether one follows.
      if (k != TK::Record && k != TK::Object && p.at(TK::OpenParen)) {
        int depth = 0;
        do {
          if (p.at(TK::OpenParen)) ++depth;
          if (p.at(TK::CloseParen)) --depth;
          p.bump();
        } while (depth > 0 && !p.at(TK::EndOfFile) && !p.at(TK::Kibitz));
      }
      // `class;`, `class(TBase);` and `class of T` have no body.
      if (k != TK::Record && (p.at(TK::Semicolon) || p.at(TK::Of))) continue;
      // In `record A: record B: Byte; end; end;` two `end` entries are pushed and popped, and the
      // last ";" stops the skip. The `object` of `procedure of object;` does not get here, as a
      // ";" follows it.
      closers.push_back(TK::End);
      continue;
    } else if (closers.empty() && k == TK::End) {
      return;
    }
    p.bump();
  }
}

}  // namespace

types::Ty decl_type_annotation(Parser& p) {
  p.expect(TK::Colon);
  skip_type(p, false);
  return p.sema().untyped_type();
}

types::Ty decl_type_definition(Parser& p, types::Sym) {
  skip_type(p, true);
  return p.sema().untyped_type();
}

types::Ty decl_type_name(Parser& p) {
  skip_type(p, false);
  return p.sema().untyped_type();
}

// Each type argument is read by a recursive call, so `TMap<TKey, TList<TItem>>` needs no extra
// code; the nesting guard bounds that recursion.
types::Ty decl_type_reference(Parser& p) {
  Parser::Nesting nest(p);
  if (!nest.ok()) return p.sema().untyped_type();
  parse_ident(p, IdentClass::Plain);
  while (p.at(TK::Dot)) {
    p.bump();
    parse_ident(p, IdentClass::Plain);
  }
  if (!p.at(TK::LessThan)) return p.sema().untyped_type();
  // Set before the bump, so that the lexer is already in this mode when it moves past "<".
  p.set_lex_mode(lexer::LexMode::TypeArguments);
  p.set_type_arg_depth(static_cast<uint8_t>(p.type_arg_depth() + 1));
  p.bump();
  for (;;) {
    decl_type_reference(p);
    if (!p.at(TK::Comma)) break;
    p.bump();
  }
  if (p.at(TK::GreaterThan)) p.bump();
  else if (!p.nesting_cut()) p.error_expected(syntax::Expected(TK::GreaterThan));
  p.set_type_arg_depth(static_cast<uint8_t>(p.type_arg_depth() - 1));
  // Only the outermost list restores the normal mode: for `TA<TB<TC>>` the depth goes 1, 2, 1, 0.
  if (p.type_arg_depth() == 0) p.set_lex_mode(lexer::LexMode::Normal);
  return p.sema().untyped_type();
}

void decl_typed_constant(Parser& p) {
  int depth = 0;
  for (;;) {
    const TK::Kind k = p.kind();
    if (k == TK::EndOfFile || k == TK::Kibitz) return;
    // In `((1, 2), (3, 4));` the inner parentheses only move the depth, and the ";" ends the
    // value. A ")" at depth 0 belongs to an enclosing construct and is left for the caller.
    if (depth == 0 && (k == TK::Semicolon || k == TK::CloseParen || at_hint(p))) return;
    if (k == TK::OpenParen || k == TK::OpenBracket) ++depth;
    if (k == TK::CloseParen || k == TK::CloseBracket) --depth;
    p.bump();
  }
}

ExprValue decl_constant_expression(Parser& p) {
  const std::optional<ExprContext> saved_context = p.expr_context();
  CompletionKind saved_completion = p.sema().kibitz_context().completion_kind;
  p.set_expr_context(ExprContext::Constant);
  p.sema().kibitz_context().completion_kind = ExprContext::Constant;
  ExprValue v = p.hooks().expression(p);
  p.set_expr_context(saved_context);
  p.sema().kibitz_context().completion_kind = std::move(saved_completion);
  return v;
}

}  // namespace korvex::parser
