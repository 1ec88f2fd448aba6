/*
 * Parses statements by recursive descent: parse_statement looks at the current token and hands
 * over to the function for that construct, which calls back into it or into parse_statement_list
 * for nested bodies. Constructs open a syntax node through a Checkpoint and finish it after their
 * last token; where the kind depends on later tokens, the node starts as None and node_at sets the
 * kind just before the finish. Scopes are pushed and popped on the parser's sema along the way, so
 * names are declared while the text is read. A `begin` body may be skimmed, and then no statement
 * inside it is parsed.
 */
#include "korvex/parser/statement.h"

#include "korvex/parser/attributes.h"
#include "korvex/parser/decl_common.h"
#include "korvex/parser/expr.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/type_expr.h"
#include "korvex/parser/type_ref.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;

namespace {

bool ends_statement(TK::Kind k) {
  switch (k) {
    case TK::Semicolon: case TK::Else: case TK::End: case TK::Except: case TK::Finalization:
    case TK::Finally: case TK::Until: case TK::EndOfFile:
      return true;
    default:
      return false;
  }
}

// After a case arm or an exception handler.
void statement_follower(Parser& p) {
  switch (p.kind()) {
    case TK::CloseParen: case TK::Else: case TK::End: case TK::Except: case TK::Finalization:
    case TK::Finally: case TK::Until:
      return;
    default:
      p.expect(TK::Semicolon);
  }
}

// Keeps one Block scope open for the lifetime of the object, so the C++ braces around an instance
// mark the extent of the scope. Scopes nest, so instances must go away in reverse order of
// creation, as locals do.
struct BlockLevel {
  explicit BlockLevel(Parser& p) : p_(p) { p_.sema().push_scope(ScopeKind::Block); }
  ~BlockLevel() {
    // While an exception unwinds the stack the scope is left as it is; end_scope runs on normal
    // exits, early returns included.
    if (std::uncaught_exceptions() == 0) p_.sema().end_scope();
  }
  BlockLevel(const BlockLevel&) = delete;
  BlockLevel& operator=(const BlockLevel&) = delete;
  Parser& p_;
};

void parse_body(Parser& p) {
  if (p.at(TK::Begin)) {
    BlockLevel level(p);
    parse_statement(p);
  } else {
    parse_statement(p);
  }
}

// Passes over a body from just after `begin` to (not including) its `end`:
// begin, case, record, try and asm open a level, end closes one; a word
// right after "." is a name. When the cursor or the end of the text comes
// first, the parser goes back to the token after `begin` and the body is
// parsed instead; false then.
bool skim_body(Parser& p) {
  // This saved state has to be settled on each way out: restored on the two failures, dropped on
  // success.
  p.save_reading_state();
  // Counts the open levels, the caller's `begin` being the first. For `x.end; case y of 1: z; end;
  // end` the first `end` is passed over as a name, `case` gives 2, the next `end` gives 1 and the
  // last gives 0.
  uint32_t depth = 1;
  bool after_dot = false;
  for (;;) {
    const TK::Kind k = p.kind();
    if (k == TK::EndOfFile || k == TK::Kibitz) {
      p.restore_reading_state();
      return false;
    }
    // A routine declaration inside a body: the body lacks its `end`, and
    // the parse that follows stops there.
    if (!after_dot && p.lex_mode() != lexer::LexMode::AsmBlock && at_routine_declaration(p)) {
      p.restore_reading_state();
      return false;
    }
    if (!after_dot) {
      if (k == TK::End) {
        if (p.lex_mode() == lexer::LexMode::AsmBlock) p.set_lex_mode(lexer::LexMode::Normal);
        // Returning before the bump leaves the cursor on the closing `end`, which the caller's
        // expect then consumes.
        if (--depth == 0) {
          p.drop_saved_state();
          return true;
        }
      } else if (k == TK::Begin || k == TK::Case || k == TK::Record || k == TK::Try) {
        ++depth;
      } else if (k == TK::Asm) {
        // The block's text up to its own end is read as assembler.
        ++depth;
        p.set_lex_mode(lexer::LexMode::AsmBlock);
      }
    }
    after_dot = k == TK::Dot;
    p.bump();
  }
}

void parse_labeled_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::LabeledStmt);
  parse_ident(p, IdentClass::Label);
  p.expect(TK::Colon);
  parse_statement(p);
  p.finish_node(cp);
}

void parse_simple_statement(Parser& p) {
  // Whether an assignment follows is known only after the left side has been read, so the node
  // starts without a kind. `x := 1` ends as AssignStmt, a lone `Run(x)` as ExprStmt.
  Checkpoint cp = p.start_node(NodeKind::None);
  parse_expression(p, 0);
  NodeKind kind = NodeKind::ExprStmt;
  if (p.at(TK::Assign)) {
    p.bump();
    parse_expression(p, 0);
    kind = NodeKind::AssignStmt;
  }
  p.node_at(kind, &cp).defuse();
  p.finish_node(cp);
}

void parse_if_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::IfStmt);
  p.expect(TK::If);
  parse_expression(p, 0);
  p.expect(TK::Then);
  parse_body(p);
  // An `else` goes to the innermost open `if`: in `if a then if b then x else y` the nested call
  // reaches this test first and takes it, leaving the outer `if` without one.
  if (p.at(TK::Else)) {
    Checkpoint e = p.start_node(NodeKind::ElseClause);
    p.bump();
    parse_body(p);
    p.finish_node(e);
  }
  p.finish_node(cp);
}

void parse_case_arm(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::CaseArm);
  bool after_comma = false;
  for (;;) {
    p.check_cancelled();
    // Lets a label list end in a comma, as in `1, 2,: x`. A colon with no comma before it still
    // goes to parse_expression, so an arm needs at least one label.
    if (p.at(TK::Colon) && after_comma) {
      p.bump();
      break;
    }
    parse_expression(p, 0);
    // An entry is a value or a range: in `1, 3..5: x` the first pass reads 1 and the comma, the
    // second reads 3, `..` and 5, then the colon.
    if (p.at(TK::DotDot)) {
      p.bump();
      parse_expression(p, 0);
    }
    if (p.at(TK::Comma)) {
      p.bump();
      after_comma = true;
      continue;
    }
    p.expect(TK::Colon);
    break;
  }
  parse_body(p);
  statement_follower(p);
  p.finish_node(cp);
}

void parse_else_statements(Parser& p, NodeKind kind) {
  Checkpoint cp = p.start_node(kind);
  p.expect(TK::Else);
  {
    BlockLevel level(p);
    parse_statement_list(p);
  }
  p.finish_node(cp);
}

void parse_case_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::CaseStmt);
  p.expect(TK::Case);
  parse_expression(p, 0);
  p.expect(TK::Of);
  // The first arm is parsed unconditionally, even when `end` directly follows `of`. Later arms
  // need a token that does not close the statement.
  for (bool first = true;
       first || (!p.at(TK::Else) && !p.at(TK::End) && !p.at(TK::EndOfFile) && !at_routine_declaration(p));
       first = false) {
    if (!first) p.check_cancelled();
    // An arm that leaves the cursor here would do the same on the next pass, so the loop ends when
    // the position has not moved.
    const source::SourcePos before = p.token().start;
    parse_case_arm(p);
    if (p.token().start == before && !first) break;
    if (p.token().start == before) break;
  }
  if (p.at(TK::Else)) parse_else_statements(p, NodeKind::CaseElse);
  p.expect(TK::End);
  p.finish_node(cp);
}

void parse_for_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::None);
  // Opened before the loop variable is declared, so an inline `for var i` is visible in the body
  // and gone after the loop.
  BlockLevel level(p);
  p.expect(TK::For);
  types::Sym loop_var;
  bool explicit_type = false;
  // Set when the cursor marker directly follows the loop variable's name; it is acted on after the
  // start value has been read.
  bool touched = false;
  if (p.at(TK::Var)) {
    Checkpoint decl = p.start_node(NodeKind::LoopVarDecl);
    const source::SourcePos start = p.token().start;
    p.bump();
    Attrs attrs;
    parse_attributes(p, attrs);
    attrs.close_as_error(p);
    const Ident name = parse_ident(p, IdentClass::Plain);
    if (name.kibitz) skip_kibitz_marker(p);
    touched = name.kibitz;
    types::Ty ty;
    if (p.at(TK::Colon)) {
      ty = parse_type_annotation(p, TypeContext{TypeContext::Type, {}, {}, {}});
      explicit_type = true;
    }
    loop_var = p.sema().declare_symbol(attrs.take(), name, DeclKindCode::Var, 0);
    if (explicit_type) p.sema().set_sym_type(loop_var, ty);
    finish_decl(p, &decl, loop_var, start, 0, name.start, name.len);
  } else {
    touched = p.at(TK::Ident) && p.peek().is(TK::Kibitz);
    // Level 2 leaves `in` (and `=`) to the for statement.
    parse_expression(p, 2);
  }
  NodeKind kind;
  if (p.at(TK::In)) {
    p.bump();
    const ExprValue collection = parse_expression(p, 0);
    if (static_cast<bool>(loop_var) && !explicit_type)
      p.sema().set_sym_type(loop_var, p.sema().for_in_element_type(p, collection));
    p.expect(TK::Do);
    parse_statement(p);
    kind = NodeKind::ForInStmt;
  } else {
    p.expect(TK::Assign);
    ExprValue start = parse_expression(p, 0);
    if (static_cast<bool>(loop_var) && !explicit_type) {
      const ExprValue checked = p.sema().expr_type_checked(p, std::move(start));
      p.sema().set_sym_type(loop_var, checked.ty);
    }
    // With the marker on the loop variable, modes other than Hover stop here, after an inline
    // variable has received its type from the start value. Hover goes on to the limit and the
    // body.
    if (touched && p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover) p.abort_at_kibitz();
    if (p.at(TK::To) || p.at(TK::DownTo)) p.bump();
    parse_expression(p, 0);
    p.expect(TK::Do);
    parse_statement(p);
    kind = NodeKind::ForToStmt;
  }
  p.node_at(kind, &cp).defuse();
  p.finish_node(cp);
}

void parse_with_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::WithStmt);
  p.expect(TK::With);
  uint32_t levels = 0;
  for (;;) {
    p.check_cancelled();
    if (p.at(TK::Do) && levels > 0) break;
    const ExprValue item = parse_expression(p, 0);
    // Pushed before the next item is read, so in `with a, b do` the item b is parsed with a's
    // scope already open. The count in levels, here 2, tells how many scopes to end after the
    // body.
    p.sema().push_scope(ScopeKind::With, p.sema().expr_type_or_error(p, item));
    ++levels;
    if (!p.at(TK::Comma)) break;
    p.bump();
  }
  p.expect(TK::Do);
  parse_statement(p);
  for (uint32_t i = 0; i < levels; ++i) p.sema().end_scope();
  p.finish_node(cp);
}

// Answers false without consuming anything when there is no `on`, which is what ends the caller's
// loop. `on E: EFoo do` and `on EFoo do` are told apart by the colon after the identifier.
bool parse_exception_handler(Parser& p) {
  if (!lexer::is_directive(p.token().kind, DirectiveKind::On)) return false;
  p.bump();
  std::optional<Ident> var;
  if (p.at_identifier() && p.peek().is(TK::Colon)) {
    var = parse_ident(p, IdentClass::Plain);
    p.expect(TK::Colon);
  }
  const types::Ty ty = parse_type_reference(p, TypeRefContext{TypeRefContext::Exception, {}, {}});
  // The type has been read by now, so the handler's variable is in scope for the statement but not
  // while its own type is resolved.
  BlockLevel level(p);
  if (var) {
    const types::Sym sym = p.sema().declare_symbol(TakenAttrs{}, *var, DeclKindCode::Var, 0);
    p.sema().set_sym_type(sym, ty);
  }
  p.expect(TK::Do);
  parse_statement(p);
  statement_follower(p);
  return true;
}

void parse_try_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::None);
  p.expect(TK::Try);
  {
    BlockLevel level(p);
    parse_statement_list(p);
  }
  NodeKind kind;
  if (p.at(TK::Except)) {
    Checkpoint block = p.start_node(NodeKind::ExceptBlock);
    p.bump();
    if (!p.at(TK::End)) {
      // A leading `on` or `else` selects the handler form; otherwise the block is a plain
      // statement list with a scope of its own.
      if (p.at(TK::Else) || lexer::is_directive(p.token().kind, DirectiveKind::On)) {
        while (parse_exception_handler(p)) p.check_cancelled();
        if (p.at(TK::Else)) parse_else_statements(p, NodeKind::ExceptElse);
      } else {
        BlockLevel level(p);
        parse_statement_list(p);
      }
    }
    p.finish_node(block);
    p.expect(TK::End);
    kind = NodeKind::TryExceptStmt;
  } else {
    Checkpoint block = p.start_node(NodeKind::FinallyBlock);
    p.expect(TK::Finally);
    {
      BlockLevel level(p);
      parse_statement_list(p);
    }
    p.finish_node(block);
    p.expect(TK::End);
    kind = NodeKind::TryFinallyStmt;
  }
  p.node_at(kind, &cp).defuse();
  p.finish_node(cp);
}

void parse_raise_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::None);
  p.expect(TK::Raise);
  NodeKind kind = NodeKind::ReraiseStmt;
  if (p.at_identifier()) {
    parse_expression(p, 0);
    if (lexer::is_directive(p.token().kind, DirectiveKind::At)) {
      Checkpoint at = p.start_node(NodeKind::RaiseAt);
      p.bump();
      parse_expression(p, 0);
      p.finish_node(at);
    }
    kind = NodeKind::RaiseStmt;
  }
  p.node_at(kind, &cp).defuse();
  p.finish_node(cp);
}

void parse_inline_var(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::InlineVarStmt);
  const source::SourcePos start = p.token().start;
  p.expect(TK::Var);
  Attrs attrs;
  parse_attributes(p, attrs);
  attrs.close_as_error(p);
  std::vector<Ident> names;
  for (;;) {
    Ident n = parse_ident(p, IdentClass::Plain);
    if (n.kibitz) skip_kibitz_marker(p);
    names.push_back(std::move(n));
    if (!p.at(TK::Comma)) break;
    p.bump();
  }
  std::vector<types::Sym> syms;
  TakenAttrs taken = attrs.take();
  // In `var a, b := 5` both names are declared with the same attributes before the type and the
  // value are read, and below both receive the one resulting type.
  for (const Ident& n : names) syms.push_back(p.sema().declare_symbol(taken, n, DeclKindCode::Var, 0));
  types::Ty ty;
  if (p.at(TK::Colon)) ty = parse_type_annotation(p, TypeContext{TypeContext::TypeRef, {}, {}, {}});
  if (p.at(TK::Assign)) {
    p.bump();
    const ExprValue v = p.sema().expr_type_checked(p, parse_expression(p, 0));
    if (!static_cast<bool>(ty)) ty = v.ty;
  }
  for (types::Sym s : syms)
    if (static_cast<bool>(ty)) p.sema().set_sym_type(s, ty);
  // The name loop pushes before it tests for a comma, so names has at least one entry and front()
  // is valid. A list of several names is finished under its first.
  finish_decl(p, &cp, syms.empty() ? types::Sym{} : syms.front(), start, 0, names.front().start,
              names.front().len);
}

void parse_inline_const(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::InlineConstStmt);
  const source::SourcePos start = p.token().start;
  p.expect(TK::Const);
  Attrs attrs;
  parse_attributes(p, attrs);
  attrs.close_as_error(p);
  const Ident name = parse_ident(p, IdentClass::Plain);
  if (name.kibitz) skip_kibitz_marker(p);
  types::Ty ty;
  if (p.at(TK::Colon)) ty = parse_type_annotation(p, TypeContext{TypeContext::Type, {}, {}, {}});
  p.expect(TK::Equal);
  const ExprValue v = p.sema().expr_type_checked(p, parse_expression(p, 0));
  // Declared after the value has been read, unlike an inline variable, so the constant is not yet
  // declared while its own value is parsed.
  const types::Sym sym = p.sema().declare_symbol(attrs.take(), name, DeclKindCode::Constant, 0);
  p.sema().set_sym_type(sym, static_cast<bool>(ty) ? ty : v.ty);
  finish_decl(p, &cp, sym, start, 0, name.start, name.len);
}

}  // namespace

void parse_statement(Parser& p) {
  Parser::Nesting nesting(p);
  // When the nesting limit is reached, tokens are skipped up to the next statement end or the
  // cursor marker, and the callers carry on from there.
  if (!nesting.ok()) {
    while (!ends_statement(p.kind()) && !p.at(TK::Kibitz)) p.bump();
    return;
  }
  if (p.completion_at_cursor()) p.stop_for_completion(completion::Statement{});
  // The enclosing blocks end here, each reporting its missing `end`.
  if (at_routine_declaration(p)) return;
  // Tested before the switch, since a label such as `10:` or `again:` would otherwise be taken for
  // the start of an expression.
  if ((p.at_identifier() || p.at(TK::IntegerLiteral)) && p.peek().is(TK::Colon)) return parse_labeled_statement(p);
  switch (p.kind()) {
    case TK::Semicolon: case TK::Else: case TK::End: case TK::Except: case TK::Finalization:
    case TK::Finally: case TK::Until: case TK::EndOfFile:
      return;
    case TK::Begin: return parse_compound_statement(p);
    case TK::If: return parse_if_statement(p);
    case TK::Case: return parse_case_statement(p);
    case TK::For: return parse_for_statement(p);
    case TK::While: {
      Checkpoint cp = p.start_node(NodeKind::WhileStmt);
      p.bump();
      parse_expression(p, 0);
      p.expect(TK::Do);
      parse_body(p);
      p.finish_node(cp);
      return;
    }
    case TK::Repeat: {
      Checkpoint cp = p.start_node(NodeKind::RepeatStmt);
      p.bump();
      {
        BlockLevel level(p);
        parse_statement_list(p);
      }
      p.expect(TK::Until);
      parse_expression(p, 0);
      p.finish_node(cp);
      return;
    }
    case TK::With: return parse_with_statement(p);
    case TK::Try: return parse_try_statement(p);
    case TK::Raise: return parse_raise_statement(p);
    case TK::Goto: {
      Checkpoint cp = p.start_node(NodeKind::GotoStmt);
      p.bump();
      if (p.completion_at_cursor()) p.stop_for_completion(completion::Label{});
      parse_ident(p, IdentClass::Label);
      p.finish_node(cp);
      return;
    }
    case TK::Asm: return parse_asm_block(p);
    case TK::Var: return parse_inline_var(p);
    case TK::Const: return parse_inline_const(p);
    default: return parse_simple_statement(p);
  }
}

// Progress comes from the semicolon: in `a;;b` the middle statement consumes nothing and the bump
// moves on. The token that ended the list is not checked here, so callers expect their own closer.
void parse_statement_list(Parser& p) {
  for (;;) {
    p.check_cancelled();
    if (p.at(TK::EndOfFile)) return;
    parse_statement(p);
    if (!p.at(TK::Semicolon)) return;
    p.bump();
  }
}

void parse_compound_statement(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::CompoundStmt);
  p.expect(TK::Begin);
  {
    BlockLevel level(p);
    // A body holding the cursor fails the skim and is parsed.
    const bool skim = p.mode().is_kibitz() || p.mode().skim_bodies;
    if (!skim || !skim_body(p)) {
      for (;;) {
        p.check_cancelled();
        if (p.at(TK::End)) break;
        parse_statement(p);
        if (!p.at(TK::Semicolon)) break;
        p.bump();
      }
    }
  }
  p.expect(TK::End);
  p.finish_node(cp);
}

void parse_asm_block(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::AsmStmt);
  const lexer::LexMode outer = p.lex_mode();
  // Set before `asm` is consumed so that the text after it is read as assembler. The outer mode
  // comes back before `end` is consumed, for the same reason on the way out.
  p.set_lex_mode(lexer::LexMode::AsmBlock);
  p.expect(TK::Asm);
  while (!p.at(TK::End) && !p.at(TK::EndOfFile) && !p.at(TK::Kibitz)) p.bump();
  p.set_lex_mode(outer);
  p.expect(TK::End);
  p.finish_node(cp);
}

void parse_main_block(Parser& p) {
  if (p.at(TK::Asm)) return parse_asm_block(p);
  parse_compound_statement(p);
}

}  // namespace korvex::parser
