#include "korvex/parser/member.h"

#include "korvex/parser/attributes.h"
#include "korvex/parser/decl_common.h"
#include "korvex/parser/expr.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/type_expr.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;
using types::ObjectKind;

namespace {

bool is_field_start(const Parser& p) {
  const TK k = p.token().kind;
  if (k.kind == TK::Ident || k.kind == TK::EscapedIdent) return true;
  return k.kind == TK::Directive && !lexer::is_visibility_directive(k);
}

void call_member(Parser& p, MemberForm form, ObjectKind kind, Attrs& attrs, source::SourcePos class_pos,
                 uint8_t mode = field_mode::kPlain) {
  MemberRequest request{form, kind, &attrs, class_pos, mode};
  p.hooks().member(p, request);
}

// A field section: the hook reads one field declaration at a time.
void field_section(Parser& p, ObjectKind kind, Attrs& attrs, uint8_t mode) {
  Checkpoint cp = p.node_at(NodeKind::FieldSection, attrs.marker ? &*attrs.marker : nullptr);
  attrs.marker.reset();
  for (;;) {
    p.check_cancelled();
    if (!is_field_start(p)) break;
    const uint32_t before = p.token().local_start;
    const source::SourcePos before_pos = p.token().start;
    call_member(p, MemberForm::Fields, kind, attrs, 0, mode);
    if (p.token().start == before_pos && p.token().local_start == before) break;
    parse_attributes(p, attrs);
    if (attrs.marker) break;
  }
  p.finish_node(cp);
}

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

void parse_record_variant(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::RecordVariant);
  for (;;) {
    p.check_cancelled();
    if (p.at(TK::Colon)) break;
    parse_constant_expression(p);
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
    const source::SourcePos before = p.token().start;
    Checkpoint field = p.node_at(NodeKind::FieldSection, attrs.marker ? &*attrs.marker : nullptr);
    attrs.marker.reset();
    call_member(p, MemberForm::Fields, ObjectKind::Record, attrs, 0, field_mode::kVariant);
    p.finish_node(field);
    if (p.token().start == before) break;
  }
  attrs.close_as_error(p);
  if (p.at(TK::Case)) parse_variant_part(p);
  p.expect(TK::CloseParen);
  if (p.at(TK::Semicolon)) p.bump();
  p.finish_node(cp);
}

}  // namespace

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
        p.report_at_current(syntax::diag::PrivateOrProtectedExpected{});
        vis = types::Visibility::StrictPrivate;
      }
    } else {
      vis = *visibility_of(lexer::as_directive(t));
      p.bump();
    }
    p.finish_node(spec);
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
            call_member(p, MemberForm::Method, kind, attrs, class_pos);
            break;
          case TK::Property: call_member(p, MemberForm::Property, kind, attrs, class_pos); break;
          case TK::Var:
          case TK::ThreadVar: {
            const uint8_t mode = p.at(TK::Var) ? field_mode::kClassVar : field_mode::kClassThreadVar;
            p.bump();
            field_section(p, kind, attrs, mode);
            break;
          }
          default:
            if (lexer::is_directive(p.token().kind, DirectiveKind::Operator)) {
              call_member(p, MemberForm::Method, kind, attrs, class_pos);
              break;
            }
            if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::ClassMember);
            p.report_at_current(syntax::diag::ProcFuncPropertyOrVarExpected{});
            {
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
      case TK::Const: call_member(p, MemberForm::ConstSection, kind, attrs, 0); break;
      case TK::Type: call_member(p, MemberForm::TypeSection, kind, attrs, 0); break;
      case TK::Constructor:
      case TK::Destructor:
      case TK::Function:
      case TK::Procedure: call_member(p, MemberForm::Method, kind, attrs, 0); break;
      case TK::Property: call_member(p, MemberForm::Property, kind, attrs, 0); break;
      case TK::Var:
        p.bump();
        field_section(p, kind, attrs, field_mode::kVar);
        break;
      default:
        if (is_field_start(p)) {
          field_section(p, kind, attrs, field_mode::kPlain);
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

void parse_member_sections(Parser& p, ObjectKind kind, uint32_t* nonempty) {
  for (;;) {
    if (!parse_member_section(p, kind)) return;
    if (nonempty) ++*nonempty;
    p.check_cancelled();
  }
}

void parse_variant_part(Parser& p) {
  Parser::Nesting nesting(p);
  Checkpoint cp = p.start_node(NodeKind::VariantPart);
  p.expect(TK::Case);
  if (!nesting.ok()) {
    p.finish_node(cp);
    return;
  }
  Attrs attrs;
  parse_attributes(p, attrs);
  std::optional<Ident> tag;
  if (is_field_start(p) && p.peek().is(TK::Colon)) {
    tag = parse_ident(p, IdentClass::Plain);
    p.expect(TK::Colon);
  }
  const types::Ty tag_ty = parse_type(p, TypeContext{TypeContext::OrdinalType, {}, {}, {}});
  if (tag) {
    const types::Sym sym = p.sema().declare_symbol(attrs.take(), *tag, DeclKindCode::Field, 0);
    p.sema().set_sym_type(sym, tag_ty);
  }
  attrs.close_as_error(p);
  p.expect(TK::Of);
  for (;;) {
    p.check_cancelled();
    if (p.at(TK::CloseParen) || p.at(TK::End) || p.at(TK::EndOfFile) || p.at(TK::Kibitz)) break;
    const source::SourcePos before = p.token().start;
    parse_record_variant(p);
    if (p.token().start == before) break;
  }
  p.finish_node(cp);
}

// --- The stand-in member reader ---

namespace {

// Passes over tokens up to and including the ";" at bracket depth 0.
void skip_past_semicolon(Parser& p) {
  int depth = 0;
  for (;;) {
    const TK::Kind k = p.kind();
    if (k == TK::EndOfFile || k == TK::Kibitz) return;
    if (depth == 0 && k == TK::End) return;
    if (k == TK::OpenParen || k == TK::OpenBracket) ++depth;
    if ((k == TK::CloseParen || k == TK::CloseBracket) && depth > 0) --depth;
    p.bump();
    if (depth == 0 && k == TK::Semicolon) return;
  }
}

bool is_routine_directive(const Parser& p) {
  const TK t = p.token().kind;
  if (t.kind != TK::Directive || lexer::is_visibility_directive(t)) return false;
  switch (lexer::as_directive(t)) {
    case DirectiveKind::Abstract: case DirectiveKind::Cdecl: case DirectiveKind::Default:
    case DirectiveKind::Deprecated: case DirectiveKind::DispId: case DirectiveKind::Dynamic:
    case DirectiveKind::Experimental: case DirectiveKind::Final:
    case DirectiveKind::Message: case DirectiveKind::Overload: case DirectiveKind::Override:
    case DirectiveKind::Pascal: case DirectiveKind::Platform: case DirectiveKind::Register:
    case DirectiveKind::Reintroduce: case DirectiveKind::Safecall: case DirectiveKind::Static:
    case DirectiveKind::Stdcall: case DirectiveKind::VarArgs: case DirectiveKind::Virtual:
    case DirectiveKind::Winapi: case DirectiveKind::NoDefault:
      return true;
    default:
      return false;
  }
}

void standin_fields(Parser& p, MemberRequest& r) {
  std::vector<Ident> names;
  for (;;) {
    names.push_back(parse_ident(p, IdentClass::Plain));
    if (!p.at(TK::Comma)) break;
    p.bump();
  }
  const types::Ty ty = p.at(TK::Colon) ? parse_type_annotation(p, TypeContext{TypeContext::Type, {}, {}, {}})
                                       : types::Ty{};
  parse_hint_directives(p);
  for (const Ident& n : names) {
    if (n.text.empty()) continue;
    const types::Sym sym = p.sema().declare_symbol(r.attrs->take(), n, DeclKindCode::Field, r.field_mode);
    if (static_cast<bool>(ty)) p.sema().set_sym_type(sym, ty);
  }
  if (p.at(TK::Semicolon)) p.bump();
}

void standin_types(Parser& p, MemberRequest& r) {
  p.bump();  // type
  while (p.at(TK::Ident) || p.at(TK::EscapedIdent) || (p.at(TK::Directive) && !lexer::is_visibility_directive(p.token().kind))) {
    p.check_cancelled();
    const Ident name = parse_ident(p, IdentClass::Plain);
    if (p.at(TK::LessThan)) {
      int depth = 0;
      do {
        if (p.at(TK::LessThan)) ++depth;
        if (p.at(TK::GreaterThan)) --depth;
        p.bump();
      } while (depth > 0 && !p.at(TK::EndOfFile) && !p.at(TK::Kibitz));
    }
    if (!p.at(TK::Equal)) {
      skip_past_semicolon(p);
      continue;
    }
    p.bump();
    const types::Sym sym = p.sema().declare_symbol(r.attrs->take(), name, DeclKindCode::Type, 0);
    parse_type(p, TypeContext{TypeContext::TypeDecl, DeclContext{DeclContext::MemberDecl, r.kind}, sym, {}});
    skip_past_semicolon(p);
  }
}

}  // namespace

void read_member_standin(Parser& p, MemberRequest& r) {
  r.attrs->close_as_error(p);
  switch (r.form) {
    case MemberForm::Fields: standin_fields(p, r); return;
    case MemberForm::TypeSection: standin_types(p, r); return;
    case MemberForm::ConstSection:
      p.bump();
      while (is_field_start(p)) {
        const source::SourcePos before = p.token().start;
        skip_past_semicolon(p);
        if (p.token().start == before) return;
      }
      return;
    case MemberForm::Method:
    case MemberForm::Property:
      skip_past_semicolon(p);
      while (is_routine_directive(p)) skip_past_semicolon(p);
      return;
  }
}

}  // namespace korvex::parser
