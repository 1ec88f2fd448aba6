#include "korvex/parser/decl_sections.h"

#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_data.h"
#include "korvex/parser/decl_readers.h"
#include "korvex/parser/decl_type.h"
#include "korvex/parser/params.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/routine.h"
#include "korvex/parser/routine_signature.h"
#include "support/error/panic.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

namespace {

// The loop over the declarations of one section. `read` is called with the
// attributes and the marker of each declaration.
template <typename Read>
void parse_decl_list(Parser& p, DeclContext context, Attrs& attrs, Checkpoint& section, Read read) {
  for (;;) {
    parse_attributes(p, attrs);
    if (p.at_kibitz()) {
      if (p.mode().is_completion()) p.stop_for_completion(context);
      break;
    }
    if (!p.at(TK::Ident) && !p.at(TK::EscapedIdent) && !p.at(TK::Directive)) break;
    if (context.tag == DeclContext::MemberDecl && lexer::is_visibility_directive(p.token().kind)) break;
    std::optional<Checkpoint> marker = attrs.take_marker();
    read(attrs.take(), marker ? &*marker : nullptr);
  }
  if (attrs.marker) {
    // Attributes that no declaration of this section took belong to the
    // next declaration. Their node cannot stay open across the end of the
    // section, so it is closed here as an Error node; the attributes and
    // their start travel on in the collector.
    TakenAttrs kept = attrs.take();
    attrs.close_as_error(p);
    attrs.list = std::move(kept.list);
    attrs.doc_start = kept.doc_start;
    attrs.doc_len = kept.doc_len;
    attrs.start = kept.start;
  }
  p.finish_node(section);
}

void keyword_section(Parser& p, DeclContext context, Attrs& attrs, NodeKind kind, TK::Kind keyword,
                     DeclKindCode var_code) {
  Checkpoint section = p.node_at(kind, attrs.marker ? &*attrs.marker : nullptr);
  attrs.marker.reset();
  p.expect(keyword);
  switch (keyword) {
    case TK::Const:
      parse_decl_list(p, context, attrs, section,
                      [&](TakenAttrs a, Checkpoint* m) { parse_const_decl(p, std::move(a), m); });
      break;
    case TK::ResourceString:
      parse_decl_list(p, context, attrs, section,
                      [&](TakenAttrs a, Checkpoint* m) { parse_resourcestring_decl(p, std::move(a), m); });
      break;
    default:
      parse_decl_list(p, context, attrs, section,
                      [&](TakenAttrs a, Checkpoint* m) { parse_var_decl(p, var_code, std::move(a), m); });
  }
}

// The items of a `label` or `exports` list up to its ";".
template <typename Item>
void parse_item_list(Parser& p, Item item) {
  bool any = false;
  for (;;) {
    p.check_cancelled();
    if (any && p.at(TK::Semicolon)) {
      p.bump();
      return;
    }
    item();
    any = true;
    if (p.at(TK::Comma)) {
      p.bump();
      continue;
    }
    if (p.at(TK::Semicolon)) {
      p.bump();
      return;
    }
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.error_expected(syntax::Expected(TK::Semicolon));
    return;
  }
}

bool starts_declaration(TK::Kind k) {
  switch (k) {
    case TK::Class: case TK::Constructor: case TK::Destructor: case TK::Function: case TK::Procedure:
    case TK::Const: case TK::ResourceString: case TK::Var: case TK::ThreadVar: case TK::Type:
    case TK::Exports: case TK::Label: case TK::OpenBracket:
      return true;
    default:
      return false;
  }
}

// Where the declarations of a unit part or a block end.
bool ends_declarations(Parser& p, DeclContext context) {
  switch (p.kind()) {
    case TK::Begin: case TK::Asm: case TK::Implementation: case TK::Initialization: case TK::Finalization:
    case TK::EndOfFile: case TK::Kibitz:
      return true;
    case TK::End:
      // A unit part ends at `end.`; a stray `end` there (one too many after
      // a body) is skipped like any other stray text.
      return !(context.tag == DeclContext::Interface || context.tag == DeclContext::Implementation) ||
             p.peek().is(TK::Dot);
    default:
      return false;
  }
}

// Text that starts no declaration in a unit part (what is left of a
// half-typed declaration, one `end` too many): reported once and skipped up
// to the next declaration or section, so what follows is still declared.
// False where the declarations end.
bool skip_to_next_declaration(Parser& p, DeclContext context) {
  if (ends_declarations(p, context) || context.tag == DeclContext::LocalDecl ||
      context.tag == DeclContext::MemberDecl)
    return false;
  p.error_expected(syntax::Expected(context.tag == DeclContext::Interface        ? TK::Implementation
                                    : context.tag == DeclContext::Implementation ? TK::End
                                                                                 : TK::Begin));
  Checkpoint err = p.start_node(NodeKind::Error);
  do {
    p.check_cancelled();
    p.bump();
  } while (!ends_declarations(p, context) && !starts_declaration(p.kind()));
  p.finish_node(err);
  return true;
}

}  // namespace

void parse_const_section(Parser& p, DeclContext context, Attrs& attrs) {
  keyword_section(p, context, attrs, NodeKind::ConstSection, TK::Const, DeclKindCode::Constant);
}
void parse_var_section(Parser& p, DeclContext context, Attrs& attrs) {
  keyword_section(p, context, attrs, NodeKind::VarSection, TK::Var, DeclKindCode::Var);
}
void parse_threadvar_section(Parser& p, DeclContext context, Attrs& attrs) {
  keyword_section(p, context, attrs, NodeKind::ThreadVarSection, TK::ThreadVar, DeclKindCode::ThreadVar);
}
void parse_resourcestring_section(Parser& p, DeclContext context, Attrs& attrs) {
  keyword_section(p, context, attrs, NodeKind::ResourceStringSection, TK::ResourceString,
                  DeclKindCode::ResourceString);
}

void parse_type_section(Parser& p, DeclContext context, Attrs& attrs) {
  Checkpoint section = p.node_at(NodeKind::TypeSection, attrs.marker ? &*attrs.marker : nullptr);
  attrs.marker.reset();
  if (!p.at(TK::Type)) {
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.error_expected(syntax::Expected(TK::Type));
    support::panic("Expect `type` keyword");
  }
  const source::SourcePos keyword = p.token().start;
  p.bump();
  p.sema().begin_type_section(keyword);
  parse_decl_list(p, context, attrs, section,
                  [&](TakenAttrs a, Checkpoint* m) { parse_type_decl(p, context, std::move(a), m); });
  if (p.sema().end_type_section() && p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover)
    p.abort_at_kibitz();
}

void parse_field_list(Parser& p, DeclContext context, Attrs& attrs, Checkpoint& section, uint8_t section_code) {
  parse_decl_list(p, context, attrs, section, [&](TakenAttrs a, Checkpoint* m) {
    parse_field_decl(p, section_code, std::move(a), m);
  });
}

void parse_label_decl(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::LabelDecl);
  const source::SourcePos start = p.token().start;
  const Ident name = parse_ident(p, IdentClass::Label);
  const types::Sym sym = p.sema().declare_symbol(TakenAttrs{}, name, DeclKindCode::Label, 0);
  if (p.at_kibitz() && p.mode().is_kibitz() && p.mode().kibitz.mode == KibitzMode::Definition) {
    p.sema().kibitz_context().sym = sym;
    p.abort_at_kibitz();
  }
  // The range ends one byte after the name: the name's end is passed as the
  // terminator.
  finish_decl(p, &cp, sym, start, name.start + name.len, name.start, name.len);
}

void parse_exports_item(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::ExportsItem);
  parse_ident(p, IdentClass::Plain);
  if (p.at(TK::OpenParen)) parse_formal_params(p);  // read and dropped
  parse_routine_clauses(p);
  if (lexer::is_directive(p.token().kind, lexer::DirectiveKind::Resident)) p.bump();
  p.finish_node(cp);
}

void parse_declarations(Parser& p, DeclContext context) {
  if (context.tag == DeclContext::MemberDecl) support::panic("assertion failed: !context.is_member_decl()");
  Attrs attrs;
  for (;;) {
    parse_attributes(p, attrs);
    switch (p.kind()) {
      case TK::Class: case TK::Constructor: case TK::Destructor: case TK::Function: case TK::Procedure: {
        std::optional<Checkpoint> marker = attrs.take_marker();
        parse_routine_decl(p, context, attrs.take(), marker ? &*marker : nullptr);
        break;
      }
      case TK::Const: parse_const_section(p, context, attrs); break;
      case TK::ResourceString: parse_resourcestring_section(p, context, attrs); break;
      case TK::Var: parse_var_section(p, context, attrs); break;
      case TK::ThreadVar: parse_threadvar_section(p, context, attrs); break;
      case TK::Type: parse_type_section(p, context, attrs); break;
      case TK::Exports: {
        // Neither exports nor labels take attributes: stray ones are an
        // error here, not carried to the next declaration.
        attrs.close_as_error(p);
        Checkpoint cp = p.start_node(NodeKind::ExportsClause);
        p.expect(TK::Exports);
        parse_item_list(p, [&] { parse_exports_item(p); });
        p.finish_node(cp);
        break;
      }
      case TK::Label: {
        attrs.close_as_error(p);
        Checkpoint cp = p.start_node(NodeKind::LabelSection);
        p.expect(TK::Label);
        parse_item_list(p, [&] { parse_label_decl(p); });
        p.finish_node(cp);
        break;
      }
      case TK::Kibitz:
        if (p.mode().is_completion()) p.stop_for_completion(context);
        attrs.close_as_error(p);
        return;
      default:
        // Stray attributes in front of something that takes none.
        attrs.close_as_error(p);
        if (!skip_to_next_declaration(p, context)) return;
    }
  }
}

}  // namespace korvex::parser
