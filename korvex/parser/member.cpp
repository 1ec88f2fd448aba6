/*
 * Reads the inside of a structured type: visibility sections, their members, and a record's
 * variant part. The outer loop asks for one section at a time and, when a section comes back
 * empty, either stops or skips text that starts no member. Within a section, attributes are
 * gathered first, then the next token picks the declaration reader that receives them. Variant
 * parts and single variants call each other, so nested `case` parts recurse under a nesting guard.
 * Loops that depend on another reader compare token positions before and after, so a reader that
 * consumes nothing cannot hang the parse.
 */
#include "korvex/parser/member.h"

#include "korvex/parser/attributes.h"
#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_data.h"
#include "korvex/parser/decl_sections.h"
#include "korvex/parser/expr.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/property.h"
#include "korvex/parser/routine.h"
#include "korvex/parser/type_expr.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;
using types::ObjectKind;

namespace {

// Directive words are accepted as field names, except the visibility ones: those have to end the
// current section so that the next one can begin with them.
bool is_field_start(const Parser& p) {
  const TK k = p.token().kind;
  if (k.kind == TK::Ident || k.kind == TK::EscapedIdent) return true;
  return k.kind == TK::Directive && !lexer::is_visibility_directive(k);
}

DeclContext member_context(ObjectKind kind) { return DeclContext{DeclContext::MemberDecl, kind}; }

// `class_pos` is the position of a leading `class`, or 0 without one. The checkpoint is moved into
// a local because the reader gets a pointer to it, which must stay valid for the whole call.
void method_member(Parser& p, ObjectKind kind, Attrs& attrs, source::SourcePos class_pos) {
  std::optional<Checkpoint> m = attrs.take_marker();
  parse_method_decl(p, kind, attrs.take(), m ? &*m : nullptr, class_pos);
}

void property_member(Parser& p, Attrs& attrs, source::SourcePos class_pos) {
  std::optional<Checkpoint> m = attrs.take_marker();
  parse_property_decl(p, attrs.take(), m ? &*m : nullptr, class_pos);
}

// A field section: the field list closes its node.
void read_field_section(Parser& p, ObjectKind kind, Attrs& attrs, uint8_t section_code) {
  // The node opens at the attribute marker when there is one, so the attributes end up inside the
  // section. The marker is then cleared so that no second node opens there.
  Checkpoint cp = p.node_at(NodeKind::FieldSection, attrs.marker ? &*attrs.marker : nullptr);
  attrs.marker.reset();
  parse_field_list(p, member_context(kind), attrs, cp, section_code);
}

// `Strict` has no value of its own here, since its meaning depends on the word after it;
// parse_member_section handles it before calling this.
std::optional<types::Visibility> visibility_of(DirectiveKind d) {
  switch (d) {
    case DirectiveKind::Private: return types::Visibility::Private;
    case DirectiveKind::Protected: return types::Visibility::Protected;
    case DirectiveKind::Public: return types::Visibility::Public;
    case DirectiveKind::Published: return types::Visibility::Published;
    case DirectiveKind::Automated: return types::Visibility::Automated;
    default: return std::nullopt;
  }
}

// Reads one variant, such as `1, 2: (A: Integer; B: Byte);`. The first loop reads 1, passes the
// comma, reads 2 and stops at the colon; the second loop reads A and B as variant fields.
void parse_record_variant(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::RecordVariant);
  for (;;) {
    p.check_cancelled();
    if (p.at(TK::Colon)) break;
    parse_constant_expression(p);
    // Once the nesting limit has cut an expression short, the label list ends too instead of
    // trying further constants.
    if (p.nesting_cut() || !p.at(TK::Comma)) break;
    p.bump();
  }
  p.expect(TK::Colon);
  p.expect(TK::OpenParen);
  Attrs attrs;
  for (;;) {
    p.check_cancelled();
    parse_attributes(p, attrs);
    if (!is_field_start(p)) break;
    // Taken after the attributes, so that attributes alone do not count as progress when the field
    // reader consumes nothing.
    const source::SourcePos before = p.token().start;
    std::optional<Checkpoint> m = attrs.take_marker();
    parse_field_decl(p, field_section::kVariant, attrs.take(), m ? &*m : nullptr);
    if (p.token().start == before) break;
  }
  // Attributes with no field behind them are closed here, before a nested `case` or the closing
  // parenthesis is read.
  attrs.close_as_error(p);
  if (p.at(TK::Case)) parse_variant_part(p);
  p.expect(TK::CloseParen);
  // The semicolon is optional, because the last variant may be written without one.
  if (p.at(TK::Semicolon)) p.bump();
  p.finish_node(cp);
}

}  // namespace

// The section node is finished on every return, also when nothing was read. A false result tells
// parse_member_sections that the current token starts neither a specifier nor a member.
bool parse_member_section(Parser& p, ObjectKind kind) {
  Checkpoint section = p.start_node(NodeKind::MemberSection);
  bool any = false;
  const TK t = p.token().kind;
  if (lexer::is_visibility_directive(t)) {
    Checkpoint spec = p.start_node(NodeKind::VisibilitySpecifier);
    types::Visibility vis = types::Visibility::Public;
    if (lexer::as_directive(t) == DirectiveKind::Strict) {
      p.bump();
      if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::PrivateOrProtected);
      if (lexer::is_directive(p.token().kind, DirectiveKind::Private)) {
        vis = types::Visibility::StrictPrivate;
        p.bump();
      } else if (lexer::is_directive(p.token().kind, DirectiveKind::Protected)) {
        vis = types::Visibility::StrictProtected;
        p.bump();
      } else {
        // A lone `strict` counts as strict private. The token after it is not consumed, so it can
        // still be read as the first member.
        p.report_at_current(syntax::diag::PrivateOrProtectedExpected{});
        vis = types::Visibility::StrictPrivate;
      }
    } else {
      // The dereference relies on is_visibility_directive accepting, besides `Strict`, just the
      // words that visibility_of maps.
      vis = *visibility_of(lexer::as_directive(t));
      p.bump();
    }
    p.finish_node(spec);
    // Set before the members are read, so that they are declared under it. A section without a
    // specifier leaves the analyser's current visibility as it was.
    p.sema().set_visibility(vis);
    any = true;
  }
  Attrs attrs;
  for (;;) {
    p.check_cancelled();
    parse_attributes(p, attrs);
    const source::SourcePos before = p.token().start;
    switch (p.kind()) {
      case TK::Class: {
        const source::SourcePos class_pos = p.token().start;
        p.bump();
        switch (p.kind()) {
          case TK::Constructor:
          case TK::Destructor:
          case TK::Function:
          case TK::Procedure:
            method_member(p, kind, attrs, class_pos);
            break;
          case TK::Property: property_member(p, attrs, class_pos); break;
          case TK::Var:
          case TK::ThreadVar: {
            // The mode has to be worked out before the bump, while the token still tells `var`
            // from `threadvar`.
            const uint8_t mode = p.at(TK::Var) ? field_section::kClassVar : field_section::kClassThreadVar;
            p.bump();
            read_field_section(p, kind, attrs, mode);
            break;
          }
          default:
            // `operator` arrives as a directive, not as a token kind of its own, so the case
            // labels above cannot catch it.
            if (lexer::is_directive(p.token().kind, DirectiveKind::Operator)) {
              method_member(p, kind, attrs, class_pos);
              break;
            }
            if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::ClassMember);
            p.report_at_current(syntax::diag::ProcFuncPropertyOrVarExpected{});
            {
              // The error node covers the pending attributes, which are then dropped so that they
              // do not attach to the next member. The offending token stays for the next round;
              // `continue` may bypass the progress check because `class` has already been
              // consumed.
              Checkpoint err = p.node_at(NodeKind::Error, attrs.marker ? &*attrs.marker : nullptr);
              attrs.marker.reset();
              p.finish_node(err);
              attrs.take();
            }
            any = true;
            continue;
        }
        break;
      }
      case TK::Const: parse_const_section(p, member_context(kind), attrs); break;
      case TK::Type: parse_type_section(p, member_context(kind), attrs); break;
      case TK::Constructor:
      case TK::Destructor:
      case TK::Function:
      case TK::Procedure: method_member(p, kind, attrs, 0); break;
      case TK::Property: property_member(p, attrs, 0); break;
      case TK::Var:
        p.bump();
        read_field_section(p, kind, attrs, field_section::kVar);
        break;
      default:
        // A visibility directive fails this test and ends the section; the next call then opens a
        // new one with it.
        if (is_field_start(p)) {
          read_field_section(p, kind, attrs, field_section::kPlain);
          break;
        }
        if (p.completion_at_cursor()) p.stop_for_completion(DeclContext{DeclContext::MemberDecl, kind});
        attrs.close_as_error(p);
        p.finish_node(section);
        return any;
    }
    any = true;
    // A member reader that consumed nothing would loop forever.
    if (p.token().start == before) {
      attrs.close_as_error(p);
      p.finish_node(section);
      return any;
    }
  }
}

namespace {

// Where a member list ends, or where the text shows that the type's `end`
// is missing: no recovery goes past these.
bool ends_member_list(TK::Kind k) {
  // `Case` is listed because it opens a record's variant part, which parse_variant_part reads
  // instead of the member loop.
  switch (k) {
    case TK::End: case TK::Case: case TK::EndOfFile: case TK::Kibitz: case TK::Implementation:
    case TK::Initialization: case TK::Finalization: case TK::Begin:
      return true;
    default:
      return false;
  }
}

bool starts_member(const Parser& p) {
  switch (p.kind()) {
    case TK::Class: case TK::Const: case TK::Type: case TK::Constructor: case TK::Destructor:
    case TK::Function: case TK::Procedure: case TK::Property: case TK::Var: case TK::ThreadVar:
    case TK::OpenBracket: case TK::Ident: case TK::EscapedIdent: case TK::Directive:
      return true;
    default:
      return false;
  }
}

// Text that starts no member (a typing slip, a modifier this reader does
// not know): it is reported once and skipped up to the next member, so the
// members after it are still declared. False when nothing may be skipped.
bool skip_to_next_member(Parser& p, bool read_any) {
  if (ends_member_list(p.kind())) return false;
  // `TFoo = class(TBase);` ends at its ";" without members.
  if (!read_any && p.at(TK::Semicolon)) return false;
  p.report_at_current(syntax::diag::ProcFuncPropertyOrVarExpected{});
  Checkpoint err = p.start_node(NodeKind::Error);
  // The first token is dropped without a test, since the section reader has just refused it. This
  // guarantees progress even for a token that starts_member accepts, such as `threadvar` without
  // `class`.
  do {
    p.check_cancelled();
    p.bump();
  } while (!ends_member_list(p.kind()) && !starts_member(p));
  p.finish_node(err);
  return true;
}

}  // namespace

// `nonempty`, when given, counts the sections that held something; skipped error text is not
// counted.
void parse_member_sections(Parser& p, ObjectKind kind, uint32_t* nonempty) {
  bool read_any = false;
  for (;;) {
    if (!parse_member_section(p, kind)) {
      if (!skip_to_next_member(p, read_any)) return;
      // After a skip the list is no longer empty, so a stray ";" is now reported and skipped
      // instead of ending the list.
      read_any = true;
      continue;
    }
    read_any = true;
    if (nonempty) ++*nonempty;
    p.check_cancelled();
  }
}

void parse_variant_part(Parser& p) {
  Parser::Nesting nesting(p);
  Checkpoint cp = p.start_node(NodeKind::VariantPart);
  p.expect(TK::Case);
  // Past the nesting limit just the `case` is consumed, and the rest is left to the callers.
  if (!nesting.ok()) {
    p.finish_node(cp);
    return;
  }
  Attrs attrs;
  parse_attributes(p, attrs);
  std::optional<Ident> tag;
  // The colon decides: in `case Kind: Integer of` the name is a tag, while in `case Integer of` it
  // is already the type.
  if (is_field_start(p) && p.peek().is(TK::Colon)) {
    tag = parse_ident(p, IdentClass::Plain);
    p.expect(TK::Colon);
  }
  const types::Ty tag_ty = parse_type(p, TypeContext{TypeContext::OrdinalType, {}, {}, {}});
  // Without a tag no field is declared; the type is still read to move past it.
  if (tag) {
    const types::Sym sym = p.sema().declare_symbol(attrs.take(), *tag, DeclKindCode::Field, 0);
    p.sema().set_sym_type(sym, tag_ty);
  }
  attrs.close_as_error(p);
  p.expect(TK::Of);
  for (;;) {
    p.check_cancelled();
    // A nested part ends at the ")" of its enclosing variant, an outermost one at the type's
    // `end`. Neither token is consumed here.
    if (p.at(TK::CloseParen) || p.at(TK::End) || p.at(TK::EndOfFile) || p.at(TK::Kibitz)) break;
    const source::SourcePos before = p.token().start;
    parse_record_variant(p);
    if (p.token().start == before) break;
  }
  p.finish_node(cp);
}

}  // namespace korvex::parser
